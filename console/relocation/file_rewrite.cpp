/*
 * Runs a whole-file replacement as a batch of one, and clears a folder of the temporaries that
 * killed runs left behind.
 */
#include "file_rewrite.h"

#include "folder_enumerator.h"
#include "temporary_file.h"
#include "temporary_name.h"

bool RewriteFile(const std::string& strPath, const std::string& strBytes, const CommitFn& commit) {
  if (!CanReplace(strPath)) return false;
  std::unique_ptr<CTemporaryFile> temp = CTemporaryFile::CreateBeside(strPath);
  // Each early return here destroys temp, whose destructor closes and deletes the unfinished file.
  if (!temp || !temp->Write(strBytes) || !temp->EndWriting()) return false;
  CRewriteBatch batch(commit);
  batch.Add(std::move(temp), strPath);
  return batch.Finish();
}

void RemoveLeftoverTemporaries(const std::string& strFolder) {
  EnumerateFolder(strFolder, [](const FolderEntry& entry) {
    if (!entry.bFolder && !entry.bSystem && IsTemporaryName(entry.strName))
      RemoveTemporary(entry.strPath);
  });
}
