#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exit_code = -1;  // -1 when the process could not be started or waited for
  std::string out;     // standard output, byte for byte
  std::string err;     // standard error, byte for byte
  // With ProcessOptions::hold_input_ms: whether the child ended while its
  // standard input was still open.
  bool ended_with_input_open = false;
};

struct ProcessOptions {
  std::string input;        // written to standard input, which is then closed
  std::string working_dir;  // empty: the caller's
  std::string program;      // file to run; empty: argv[0]. Lets argv[0] name
                            // another folder, as a program started by path would.
  // Standard streams (0 input, 1 output, 2 error) the child starts
  // without: closed on Linux, an invalid handle on Windows.
  std::vector<int> missing_streams;
  // Keeps standard input open after `input` until the child ends, but at
  // most this long, as a writer with more to come would.
  int hold_input_ms = 0;
};

// Starts argv[0] with the given arguments the way a parent program would
// (no shell), feeds `input`, collects both streams and waits for the end.
// Safe to call from many threads at once.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A program started without waiting for it, its standard streams on the
// null device: for tests that end a program abruptly at a moment of their
// choosing, as a user's kill or a power cut would. A child still running
// when the object goes is killed and reaped.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  bool started() const { return started_; }
  // Waits up to `milliseconds` for it to end by itself; true once it has.
  bool WaitFor(int milliseconds);
  // Ends it at once, leaving it no chance to clean up (SIGKILL,
  // TerminateProcess), and reaps it. True if it was still running.
  bool Kill();
  // Its exit code once ended; -1 before, or when killed.
  int exit_code() const { return exit_code_; }

 private:
  bool started_ = false;
  bool ended_ = false;
  int exit_code_ = -1;
#ifdef _WIN32
  void* process_ = nullptr;
#else
  int pid_ = -1;
#endif
};

// A path of this build tree as the programs under test name it: unchanged
// on Linux, the Z: drive form under Wine.
std::string NativePath(const std::string& build_path);

}  // namespace testing_support
