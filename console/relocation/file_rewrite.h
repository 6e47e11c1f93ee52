#pragma once

#include <functional>
#include <string>

// Puts a finished temporary file in place of the target in one step,
// keeping the target's attributes. False leaves the target as it was.
using CommitFn = std::function<bool(const std::string& strTemp, const std::string& strTarget)>;
bool CommitReplacement(const std::string& strTemp, const std::string& strTarget);

// Replaces the contents of an existing file with strBytes without ever
// leaving it half-written: the bytes go to a temporary file in the same
// folder, are flushed, and commit swaps it in. A file that cannot be
// opened for writing (read-only, locked) is not touched. On any failure
// the original stays and the temporary file is removed.
bool RewriteFile(const std::string& strPath, const std::string& strBytes,
                 const CommitFn& commit = CommitReplacement);

// Whole contents of a file read as bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& strPath, std::string& strBytes);
