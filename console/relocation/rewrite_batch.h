#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "temporary_file.h"

// Puts a finished temporary file in place of its target; false leaves the
// target as it was. Tests stand in for it to fail the swap.
using CommitFn = std::function<bool(const std::string& strTemp, const std::string& strTarget)>;

// Replaces files by their rewritten temporaries a set at a time: every
// temporary of the set is written, then the whole set is flushed to the
// disk at once, then each one takes its target's place in one rename.
// A file's name thus holds its whole old or its whole new content at every
// moment, and a set costs one flush instead of one per file. Temporaries
// not put in place, whatever the reason, are removed.
class CRewriteBatch {
 public:
  explicit CRewriteBatch(CommitFn commit);
  ~CRewriteBatch();
  CRewriteBatch(const CRewriteBatch&) = delete;
  CRewriteBatch& operator=(const CRewriteBatch&) = delete;

  // Takes a temporary whose bytes are all written, to replace strTarget.
  // A full set is finished at once.
  void Add(std::unique_ptr<CTemporaryFile> temp, std::string strTarget);
  // Flushes the set, swaps each file in and makes the renames durable.
  // True when every file of the set took its target's place.
  bool Finish();

  // A set grows to at most this many files or bytes.
  static constexpr std::size_t kMaxFiles = 128;
  static constexpr std::uint64_t kMaxBytes = 64u << 20;

 private:
  struct Replacement {
    std::unique_ptr<CTemporaryFile> temp;
    std::string strTarget;
  };
  CommitFn m_commit;
  std::vector<Replacement> m_set;
  std::uint64_t m_nBytes = 0;
};
