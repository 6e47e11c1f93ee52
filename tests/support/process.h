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
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const ProcessOptions& options = {});

// A path of this build tree as the programs under test name it: unchanged
// on Linux, the Z: drive form under Wine.
std::string NativePath(const std::string& build_path);

}  // namespace testing_support
