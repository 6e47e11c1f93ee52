#include "file_rewrite.h"

#include <cstdio>
#include <memory>

#include "code_page.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

struct FileCloser {
  void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The folder part of a path with its closing separator ("C:\\" stays the
// drive's root, not its current folder), scanned character by character
// so that the trail byte of a double-byte character is never taken for a
// separator.
std::string FolderOf(const std::string& strPath) {
  std::size_t nCut = std::string::npos;
  for (std::size_t i = 0; i < strPath.size(); i = NextCharOffset(strPath, i))
    if (strPath[i] == '\\' || strPath[i] == '/') nCut = i;
  return nCut == std::string::npos ? std::string("./") : strPath.substr(0, nCut + 1);
}

#ifdef _WIN32

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

FileHandle OpenHandle(const std::string& strPath, DWORD dwAccess, DWORD dwCreation) {
  HANDLE h = CreateFileA(strPath.c_str(), dwAccess,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         dwCreation, FILE_ATTRIBUTE_NORMAL, nullptr);
  return FileHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// Whether the file may be written now: not read-only, not locked. The
// attribute is checked on its own too, since an administrator's rights
// may let the open through where Windows itself would refuse it.
bool CanWrite(const std::string& strPath) {
  const DWORD dwAttributes = GetFileAttributesA(strPath.c_str());
  if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_READONLY)) return false;
  return OpenHandle(strPath, GENERIC_WRITE, OPEN_EXISTING) != nullptr;
}

// Creates a uniquely named file in the target's folder holding strBytes,
// flushed to disk. Empty on failure, with nothing left behind.
std::string WriteTemporary(const std::string& strTarget, const std::string& strBytes) {
  char szTemp[MAX_PATH];
  if (!GetTempFileNameA(FolderOf(strTarget).c_str(), "qrw", 0, szTemp)) return {};
  const std::string strTemp = szTemp;
  bool bOk = false;
  if (FileHandle file = OpenHandle(strTemp, GENERIC_WRITE, TRUNCATE_EXISTING)) {
    DWORD dwWritten = 0;
    bOk = WriteFile(file.get(), strBytes.data(), static_cast<DWORD>(strBytes.size()), &dwWritten,
                    nullptr) &&
          dwWritten == strBytes.size() && FlushFileBuffers(file.get());
  }
  if (!bOk) {
    DeleteFileA(strTemp.c_str());
    return {};
  }
  return strTemp;
}

void RemoveTemporary(const std::string& strTemp) { DeleteFileA(strTemp.c_str()); }

#else

bool CanWrite(const std::string& strPath) {
  struct stat st;
  // No write permission at all is a read-only file, even for root.
  if (stat(strPath.c_str(), &st) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return false;
  const int fd = open(strPath.c_str(), O_WRONLY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool WriteAll(int fd, const std::string& strBytes) {
  std::size_t nDone = 0;
  while (nDone < strBytes.size()) {
    const ssize_t n = write(fd, strBytes.data() + nDone, strBytes.size() - nDone);
    if (n <= 0) return false;
    nDone += static_cast<std::size_t>(n);
  }
  return true;
}

std::string WriteTemporary(const std::string& strTarget, const std::string& strBytes) {
  std::string strTemp = FolderOf(strTarget) + ".qelmo-rewrite-XXXXXX";
  const int fd = mkstemp(strTemp.data());
  if (fd < 0) return {};
  struct stat st;
  const bool bOk = stat(strTarget.c_str(), &st) == 0 && fchmod(fd, st.st_mode & 07777) == 0 &&
                   WriteAll(fd, strBytes) && fsync(fd) == 0;
  // Keeps the owner and group where this process may; where it may not,
  // the new file is ours, its content still right.
  if (bOk) (void)!fchown(fd, st.st_uid, st.st_gid);
  if (close(fd) != 0 || !bOk) {
    unlink(strTemp.c_str());
    return {};
  }
  return strTemp;
}

void RemoveTemporary(const std::string& strTemp) { unlink(strTemp.c_str()); }

#endif

}  // namespace

bool CommitReplacement(const std::string& strTemp, const std::string& strTarget) {
#ifdef _WIN32
  // ReplaceFileA keeps the original's attributes; where the file system
  // does not offer it, a plain replacing move with the attributes copied.
  if (ReplaceFileA(strTarget.c_str(), strTemp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                   nullptr, nullptr))
    return true;
  const DWORD dwAttributes = GetFileAttributesA(strTarget.c_str());
  if (dwAttributes == INVALID_FILE_ATTRIBUTES) return false;
  SetFileAttributesA(strTemp.c_str(), dwAttributes);
  return MoveFileExA(strTemp.c_str(), strTarget.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
#else
  return std::rename(strTemp.c_str(), strTarget.c_str()) == 0;
#endif
}

bool RewriteFile(const std::string& strPath, const std::string& strBytes, const CommitFn& commit) {
  if (!CanWrite(strPath)) return false;
  const std::string strTemp = WriteTemporary(strPath, strBytes);
  if (strTemp.empty()) return false;
  if (commit(strTemp, strPath)) return true;
  RemoveTemporary(strTemp);
  return false;
}

bool ReadWholeFile(const std::string& strPath, std::string& strBytes) {
  FilePtr file(std::fopen(strPath.c_str(), "rb"));
  if (!file) return false;
  strBytes.clear();
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) strBytes.append(buffer, n);
  return !std::ferror(file.get());
}
