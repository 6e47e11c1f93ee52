/*
 * Collects finished temporaries up to a file or byte limit, then flushes them together and renames
 * them one by one over their targets.
 */
#include "rewrite_batch.h"

CRewriteBatch::CRewriteBatch(CommitFn commit) : m_commit(std::move(commit)) {}

CRewriteBatch::~CRewriteBatch() = default;

void CRewriteBatch::Add(std::unique_ptr<CTemporaryFile> temp, std::string strTarget) {
  m_nBytes += temp->Size();
  m_set.push_back({std::move(temp), std::move(strTarget)});
  if (m_set.size() >= kMaxFiles || m_nBytes >= kMaxBytes) Finish();
}

bool CRewriteBatch::Finish() {
  // Held locally, so that leaving by any return destroys the set and deletes the temporaries not
  // released.
  std::vector<Replacement> set = std::move(m_set);
  m_set.clear();
  m_nBytes = 0;
  if (set.empty()) return true;

  std::vector<CTemporaryFile*> temps;
  for (const Replacement& r : set) temps.push_back(r.temp.get());
  // Nothing is swapped in before all of it is on the disk.
  if (!FlushTemporaries(temps)) return false;

  bool bAll = true;
  std::vector<std::string> folders;
  for (Replacement& r : set) {
    if (m_commit(r.temp->Path(), r.strTarget)) {
      r.temp->Release();
      folders.push_back(r.temp->Folder());
    } else {
      bAll = false;
    }
  }
  // Called before bAll is looked at, so the renames that worked are made durable even when another
  // failed.
  return MakeRenamesDurable(folders) && bAll;
}
