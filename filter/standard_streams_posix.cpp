#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "standard_streams.h"

namespace dova {
namespace {

// One call asks after all three: poll marks a number that names no open
// file, and with no wait it never blocks on the ones that do.
bool ClosedStreams(bool (&closed)[3]) {
  pollfd streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  int ready;
  do {
    ready = ::poll(streams, 3, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return false;
  for (int fd = 0; fd <= 2; ++fd) closed[fd] = (streams[fd].revents & POLLNVAL) != 0;
  return true;
}

bool IsClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

bool OpenMissingStandardStreams() {
  bool closed[3];
  if (!ClosedStreams(closed))
    for (int fd = 0; fd <= 2; ++fd) closed[fd] = IsClosed(fd);
  for (int fd = 0; fd <= 2; ++fd) {
    if (!closed[fd]) continue;
    // The lowest free number is taken, and every lower stream is open by
    // now, so the null device lands on this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened == fd) continue;
    if (opened >= 0) ::close(opened);
    return false;
  }
  return true;
}

}  // namespace dova
