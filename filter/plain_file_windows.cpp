#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "plain_file.h"

namespace dova {

// Text mode, as fopen's "r" and "w": line ends are translated and a
// control-Z ends what is read, exactly as a C stream would see the file.
PlainFile PlainFile::OpenForReading(const std::string& path) {
  return PlainFile(::_open(path.c_str(), _O_RDONLY | _O_TEXT | _O_NOINHERIT));
}

PlainFile PlainFile::CreateForWriting(const std::string& path) {
  return PlainFile(::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE));
}

bool CloseFile(int fd) { return ::_close(fd) == 0; }

long ReadSome(int fd, char* buffer, std::size_t size) {
  const auto count = static_cast<unsigned>(size > INT_MAX ? INT_MAX : size);
  return ::_read(fd, buffer, count);
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto count = static_cast<unsigned>(text.size() > INT_MAX ? INT_MAX : text.size());
    const int n = ::_write(fd, text.data(), count);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace dova
