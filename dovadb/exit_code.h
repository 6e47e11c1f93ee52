#pragma once

namespace dovadb {

// What the program's exit code tells a script.
enum ExitCode : int {
  kDone = 0,
  kBadUsage = 1,
  kNothingMatched = 2,
  kDatabaseError = 3,
};

}  // namespace dovadb
