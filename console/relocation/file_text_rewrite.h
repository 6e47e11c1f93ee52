#pragma once

#include <string>

#include "rewrite_batch.h"

// Whether a line of the file holds strOld. Reads only as far as the first
// hit, or the first NUL byte, which marks a file that is not text. Linear
// in the bytes read, however long the lines.
bool FileHoldsText(const std::string& strPath, const std::string& strOld);

enum class RewriteOutcome {
  Queued,     // the rewritten file waits in the batch to take its place
  Unchanged,  // nothing to replace, not text, or not to be written (read-only, locked)
  Failed,     // it could not be read or its new bytes not written: the original stays
};

// Streams the file through the line rules into a temporary file beside it,
// every strOld replaced by strNew and every line ended by strEol, and
// hands the temporary to the batch. Any length of file is rewritten whole
// or not at all.
RewriteOutcome RewriteFileText(const std::string& strPath, const std::string& strOld,
                               const std::string& strNew, const std::string& strEol,
                               CRewriteBatch& batch);
