#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "temporary_file.h"
#include "temporary_name.h"

namespace {

// Writes never ask for more than this at once.
constexpr std::size_t kWritePiece = 1 << 20;

}  // namespace

std::unique_ptr<CTemporaryFile> CTemporaryFile::CreateBeside(const std::string& strTarget) {
  struct stat st;
  if (stat(strTarget.c_str(), &st) != 0) return nullptr;
  const std::string strFolder = FolderOf(strTarget);
  for (int nTry = 0; nTry < 16; ++nTry) {
    std::unique_ptr<CTemporaryFile> temp(
        new CTemporaryFile(strFolder, strFolder + MakeTemporaryName()));
    temp->m_file =
        CFileHandle(open(temp->m_strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!temp->m_file) {
      temp->Release();  // not created: nothing of ours to remove
      if (errno == EEXIST) continue;
      return nullptr;
    }
    if (fchmod(temp->m_file.Get(), st.st_mode & 07777) != 0) return nullptr;
    // Keeps the owner and group where this process may; where it may not,
    // the new file is ours, its content still right.
    (void)!fchown(temp->m_file.Get(), st.st_uid, st.st_gid);
    return temp;
  }
  return nullptr;
}

bool CTemporaryFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(m_file.Get(), bytes.data(), std::min(bytes.size(), kWritePiece));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    m_nSize += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool CTemporaryFile::EndWriting() { return m_file.Close(); }

bool CTemporaryFile::Flush() { return FlushTemporaries({this}); }

// One sync of each file system that holds any of the files: a single
// journal commit for the whole set, where a sync per file costs one each.
bool FlushTemporaries(const std::vector<CTemporaryFile*>& files) {
  std::set<dev_t> synced;
  std::set<std::string> seen;
  for (const CTemporaryFile* pFile : files) {
    if (!seen.insert(pFile->Folder()).second) continue;
    const CFileHandle folder(open(pFile->Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!folder || fstat(folder.Get(), &st) != 0) return false;
    if (synced.count(st.st_dev)) continue;
    if (syncfs(folder.Get()) != 0) return false;
    synced.insert(st.st_dev);
  }
  return true;
}

bool CanReplace(const std::string& strTarget) {
  struct stat st;
  // No write permission at all is a read-only file, even for root.
  if (stat(strTarget.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return false;
  return static_cast<bool>(CFileHandle(open(strTarget.c_str(), O_WRONLY | O_CLOEXEC)));
}

bool CommitReplacement(const std::string& strTemp, const std::string& strTarget) {
  return rename(strTemp.c_str(), strTarget.c_str()) == 0;
}

bool MakeRenamesDurable(const std::vector<std::string>& folders) {
  bool bOk = true;
  for (const std::string& strFolder : std::set<std::string>(folders.begin(), folders.end())) {
    const CFileHandle folder(open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bOk = folder && fsync(folder.Get()) == 0 && bOk;
  }
  return bOk;
}

void RemoveTemporary(const std::string& strPath) { unlink(strPath.c_str()); }
