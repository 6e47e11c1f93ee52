/*
 * Runs programs as children through CreateProcess, building one quoted command line from the
 * argument list. RunProcess connects three pipes, reads both outputs on their own threads while
 * the calling thread writes the input, then waits for the exit code. ChildProcess starts a child
 * on the NUL device and keeps its process handle for WaitFor, Kill and the destructor. Both ways
 * of starting take the same lock, because inheritable handles exist for a short time in each.
 */
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

#include "process.h"

namespace testing_support {
namespace {

class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return h_; }
  // Gives an API call the place to store a new handle, which this object then owns. Whatever it
  // held before is closed first.
  HANDLE* out() {
    Close();
    return &h_;
  }
  void Close() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// Quotes one argument so the child's C runtime splits it back unchanged.
std::string Quote(const std::string& arg) {
  // An empty argument must still be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string q = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote, so they are counted until the next
    // character is known. One backslash before a quote becomes 1 * 2 + 1 = 3, which reads back as
    // a backslash and a literal quote; before other characters the count stays as it was.
    if (c == '"') q.append(backslashes * 2 + 1, '\\');
    else q.append(backslashes, '\\');
    backslashes = 0;
    q.push_back(c);
  }
  // Trailing backslashes stand before the closing quote and are doubled so they don't escape it:
  // one at the end of an argument with a space becomes two.
  q.append(backslashes * 2, '\\');
  q.push_back('"');
  return q;
}

// Thread body: reads until the pipe breaks, which happens once the last write end is closed, so
// the caller must already have closed its own copy.
void Drain(HANDLE h, std::string& sink) {
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) sink.append(buf, n);
}

// Child ends are inheritable only while one CreateProcess runs, so a child
// started by another thread never holds our pipes open.
std::mutex& SpawnLock() {
  static std::mutex m;
  return m;
}

// The child's end of one standard stream, or an invalid handle for a
// stream it is to start without.
HANDLE StreamHandle(const ProcessOptions& options, int stream, const Handle& child_end) {
  const auto& missing = options.missing_streams;
  if (std::find(missing.begin(), missing.end(), stream) != missing.end())
    return INVALID_HANDLE_VALUE;
  return child_end.get();
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) return result;
  std::string cmdline;
  for (const auto& a : argv) {
    if (!cmdline.empty()) cmdline += ' ';
    cmdline += Quote(a);
  }

  Handle in_r, in_w, out_r, out_w, err_r, err_w, process;
  {
    std::lock_guard<std::mutex> lock(SpawnLock());
    // This makes both ends of each pipe inheritable. The parent's ends lose the flag below; a
    // child that inherited in_w would hold its own input open and never see its end.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!::CreatePipe(in_r.out(), in_w.out(), &sa, 0) ||
        !::CreatePipe(out_r.out(), out_w.out(), &sa, 0) ||
        !::CreatePipe(err_r.out(), err_w.out(), &sa, 0))
      return result;
    ::SetHandleInformation(in_w.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(out_r.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_r.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = StreamHandle(options, 0, in_r);
    si.hStdOutput = StreamHandle(options, 1, out_w);
    si.hStdError = StreamHandle(options, 2, err_w);
    PROCESS_INFORMATION pi{};
    const char* cwd = options.working_dir.empty() ? nullptr : options.working_dir.c_str();
    // With a null program, CreateProcess takes the program from the first word of the command
    // line.
    const char* program = options.program.empty() ? nullptr : options.program.c_str();
    BOOL ok = ::CreateProcessA(program, cmdline.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd,
                               &si, &pi);
    // Read before the handles are closed, since those calls may overwrite the last error.
    const DWORD start_error = ok ? 0 : ::GetLastError();
    in_r.Close();
    out_w.Close();
    err_w.Close();
    if (!ok) {
      // Said where the child's own standard error would be, so a failed
      // start shows in the test's output instead of as a silent -1.
      result.err = "cannot start " + argv[0] + ": error " + std::to_string(start_error) + "\n";
      return result;
    }
    ::CloseHandle(pi.hThread);
    *process.out() = pi.hProcess;
  }

  // Both readers start before the input is written. Otherwise a child blocked on a full output
  // pipe would stop reading, and the write below would block as well.
  std::thread out_reader(Drain, out_r.get(), std::ref(result.out));
  std::thread err_reader(Drain, err_r.get(), std::ref(result.err));
  DWORD written = 0;
  if (!options.input.empty())
    ::WriteFile(in_w.get(), options.input.data(), static_cast<DWORD>(options.input.size()),
                &written, nullptr);
  // The wait returns early if the child exits, and only then is the flag true; on a timeout the
  // input is closed as usual.
  if (options.hold_input_ms > 0) {
    result.ended_with_input_open =
        ::WaitForSingleObject(process.get(), static_cast<DWORD>(options.hold_input_ms)) ==
        WAIT_OBJECT_0;
  }
  // Must come before the joins: a child that reads to the end of its input would not finish, and
  // its output pipes would stay open.
  in_w.Close();
  out_reader.join();
  err_reader.join();

  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process.get(), &code)) result.exit_code = static_cast<int>(code);
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) return;
  std::string cmdline;
  for (const auto& a : argv) {
    if (!cmdline.empty()) cmdline += ' ';
    cmdline += Quote(a);
  }
  // Declared before null_device, so the inheritable handle is closed while the lock is still held.
  std::lock_guard<std::mutex> lock(SpawnLock());
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle null_device;
  *null_device.out() =
      ::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                    OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = null_device.get();
  PROCESS_INFORMATION pi{};
  const char* cwd = options.working_dir.empty() ? nullptr : options.working_dir.c_str();
  const char* program = options.program.empty() ? nullptr : options.program.c_str();
  started_ =
      ::CreateProcessA(program, cmdline.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd, &si, &pi);
  if (!started_) return;
  ::CloseHandle(pi.hThread);
  process_ = pi.hProcess;
}

ChildProcess::~ChildProcess() {
  Kill();
  if (process_) ::CloseHandle(process_);
}

// True also for a child that never started; 0 milliseconds just checks the current state.
bool ChildProcess::WaitFor(int milliseconds) {
  if (!started_ || ended_) return true;
  if (::WaitForSingleObject(process_, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0)
    return false;
  ended_ = true;
  DWORD code = 0;
  if (::GetExitCodeProcess(process_, &code)) exit_code_ = static_cast<int>(code);
  return true;
}

// False if there was nothing to stop. TerminateProcess only begins the end, so the wait makes sure
// the process is gone on return.
bool ChildProcess::Kill() {
  if (!started_ || WaitFor(0)) return false;
  ::TerminateProcess(process_, 137);
  ::WaitForSingleObject(process_, INFINITE);
  ended_ = true;
  return true;
}

// Turns an absolute path such as /tmp/a into Z:\tmp\a. A path without a leading slash comes back
// unchanged, inner slashes included.
std::string NativePath(const std::string& build_path) {
  if (build_path.empty() || build_path[0] != '/') return build_path;
  std::string p = "Z:" + build_path;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

}  // namespace testing_support
