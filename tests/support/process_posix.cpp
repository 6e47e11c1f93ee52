/*
 * Runs programs as children through posix_spawn and reports how they ended. RunProcess gives the
 * child three pipes, Pump moves input and output through them in one poll loop, and waitpid then
 * yields the exit code. When input is held open and both outputs close first, EndsWhileHeld
 * watches for the exit during the time left. ChildProcess instead starts a child on the null
 * device and leaves it running; its WaitFor and Kill share the started and ended flags, so a child
 * already reaped is not waited for or signalled again.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "process.h"

extern char** environ;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor, with -1 for none. Copying is barred because two owners would close the same
// number twice, the second time perhaps hitting a descriptor opened since.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  void Close() { Reset(-1); }

 private:
  int fd_;
};

// Both ends close-on-exec, so a child started by another thread never
// inherits them and holds our pipe open.
bool MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.Reset(fds[0]);
  write_end.Reset(fds[1]);
  return true;
}

bool Missing(const ProcessOptions& options, int stream) {
  const auto& missing = options.missing_streams;
  return std::find(missing.begin(), missing.end(), stream) != missing.end();
}

// Pumps input into the child and both outputs out of it until both close.
// Input is closed once written, or held open until `hold_until`.
void Pump(Fd& in, Fd& out, Fd& err, const std::string& input, Clock::time_point hold_until,
          ProcessResult& result) {
  // A default time point means no hold; RunProcess sets a real one only for a positive
  // hold_input_ms.
  const bool hold = hold_until != Clock::time_point{};
  size_t written = 0;
  bool holding = false;
  auto input_done = [&] {
    if (hold) holding = true;
    else in.Close();
  };
  if (input.empty()) input_done();
  std::array<char, 65536> buf;
  // During a hold the input no longer keeps the loop going, so Pump can return with it still open
  // once both outputs have closed.
  while (out.get() >= 0 || err.get() >= 0 || (in.get() >= 0 && !holding)) {
    // poll skips negative descriptors. The held input is passed as -1 because a pipe with room is
    // writable at once and would make the loop spin.
    pollfd fds[3] = {
        {holding ? -1 : in.get(), POLLOUT, 0}, {out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    int timeout = -1;
    if (holding) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of spinning at 0. A deadline already past is
      // clamped to 0, since a negative timeout would wait forever.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(hold_until - Clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    const int ready = ::poll(fds, 3, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) {  // held long enough
      in.Close();
      holding = false;
      continue;
    }
    // Errors set revents too, not just room to write. If the child has closed its input, the write
    // fails and the input is closed here.
    if (fds[0].revents) {
      ssize_t n = ::write(in.get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0) in.Close();
      else if (written == input.size()) input_done();
    }
    Fd* streams[2] = {&out, &err};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      // A hang-up may come with data still in the pipe, so the stream is closed only when read
      // returns 0 or fails.
      if (!fds[i + 1].revents) continue;
      ssize_t n = ::read(streams[i]->get(), buf.data(), buf.size());
      if (n > 0) sinks[i]->append(buf.data(), static_cast<size_t>(n));
      else streams[i]->Close();
    }
  }
}

// Waits for the child while its input is held open, up to `hold_until`;
// true when it ended meanwhile.
bool EndsWhileHeld(pid_t pid, Clock::time_point hold_until, int& status) {
  for (;;) {
    // Checked before the clock, so a deadline already past still gets one look. A match reaps the
    // child, and the caller must not wait for it again.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return false;
    if (Clock::now() >= hold_until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) return result;
  // A child that closes its input early must not kill us with SIGPIPE.
  static const bool ignore_sigpipe = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignore_sigpipe;

  Fd in_r, in_w, out_r, out_w, err_r, err_w;
  if (!MakePipe(in_r, in_w) || !MakePipe(out_r, out_w) || !MakePipe(err_r, err_w)) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies at 0 to 2; the original pipe ends keep the flag and
  // disappear at exec.
  const int child_ends[3] = {in_r.get(), out_w.get(), err_w.get()};
  for (int stream = 0; stream < 3; ++stream) {
    if (Missing(options, stream)) posix_spawn_file_actions_addclose(&actions, stream);
    else posix_spawn_file_actions_adddup2(&actions, child_ends[stream], stream);
  }
  if (!options.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn takes this as a path and does not search PATH. With program set, the child still
  // sees argv[0] as its own name.
  const char* program = options.program.empty() ? args[0] : options.program.c_str();
  int rc = posix_spawn(&pid, program, &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here before Pump runs: while this process held out_w or err_w,
  // reading would never reach end of file.
  in_r.Close();
  out_w.Close();
  err_w.Close();
  if (rc != 0) {
    // Said where the child's own standard error would be, so a failed
    // start shows in the test's output instead of as a silent -1.
    result.err = "cannot start " + std::string(program) + ": " + std::strerror(rc) + "\n";
    return result;
  }

  Clock::time_point hold_until{};
  if (options.hold_input_ms > 0)
    hold_until = Clock::now() + std::chrono::milliseconds(options.hold_input_ms);
  Pump(in_w, out_r, err_r, options.input, hold_until, result);
  int status = 0;
  bool ended = false;
  if (in_w.get() >= 0) {
    ended = result.ended_with_input_open = EndsWhileHeld(pid, hold_until, status);
    in_w.Close();
  }
  while (!ended && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal is reported the way shells do it: SIGKILL is 9, so the code is 128 + 9 =
  // 137.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) return;
  // Opened for reading and writing so that one descriptor can serve all three standard streams.
  Fd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_adddup2(&actions, null_device.get(), fd);
  if (!options.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const char* program = options.program.empty() ? args[0] : options.program.c_str();
  pid_t pid = 0;
  started_ = posix_spawn(&pid, program, &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (started_) pid_ = pid;
}

ChildProcess::~ChildProcess() { Kill(); }

// True means there is nothing left to wait for, which includes a child that never started. With 0
// milliseconds it looks once and returns. Only a normal exit sets exit_code_.
bool ChildProcess::WaitFor(int milliseconds) {
  if (!started_ || ended_) return true;
  // By the clock: on a busy machine each pause lasts longer than asked.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int status = 0;
    const pid_t rc = ::waitpid(pid_, &status, WNOHANG);
    if (rc == pid_ || (rc < 0 && errno != EINTR)) {
      ended_ = true;
      if (rc == pid_ && WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
}

// True only if the child was still running. WaitFor(0) comes first to reap a child that has
// already ended, and the blocking wait after the signal leaves no zombie.
bool ChildProcess::Kill() {
  if (!started_ || WaitFor(0)) return false;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
  return true;
}

std::string NativePath(const std::string& build_path) { return build_path; }

}  // namespace testing_support
