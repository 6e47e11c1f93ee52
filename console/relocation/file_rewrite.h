#pragma once

#include <string>

#include "rewrite_batch.h"

// Replaces the contents of an existing file with strBytes without ever
// leaving it half-written: the bytes go to a temporary file in the same
// folder, reach the disk, and commit swaps it in. A file that cannot be
// written (read-only, locked) is not touched. On any failure the original
// stays, the temporary file is removed, and the result is false.
bool RewriteFile(const std::string& strPath, const std::string& strBytes,
                 const CommitFn& commit = CommitReplacement);

// Removes from strFolder (not its sub-folders) the temporary files that a
// killed rewrite left, known by the names only the rewriting makes.
// Nothing else is touched.
void RemoveLeftoverTemporaries(const std::string& strFolder);
