// Programs started without waiting for them (no shell), for tests and
// benchmarks that run many at once or end one at a moment of their
// choosing. POSIX only; the caller waits for and reaps the child.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// Where a background child's output goes; its standard output always goes
// to the null device and its standard input is this process's.
struct BackgroundOutput {
  std::string error_file;   // standard error, created or emptied; empty: the null device
  std::string report_file;  // descriptor 3, appended to; empty: not opened
};

// Starts argv[0] with the given arguments; -1 when it cannot be started.
pid_t StartInBackground(const std::vector<std::string>& argv, const BackgroundOutput& output = {});

}  // namespace testing_support
