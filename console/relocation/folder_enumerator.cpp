#include "folder_enumerator.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

#include <memory>

namespace {

bool IsDots(const std::string& strName) { return strName == "." || strName == ".."; }

#ifdef _WIN32

// The longest pattern the enumeration accepts.
constexpr std::size_t kMaxPattern = MAX_PATH - 1;

struct FindCloser {
  void operator()(HANDLE h) const { FindClose(h); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

// The absolute folder of a pattern, with backslashes and a trailing one.
bool PatternFolder(const std::string& strPattern, std::string& strFolder) {
  char szFull[MAX_PATH * 2];
  char* pFilePart = nullptr;
  const DWORD nLength = GetFullPathNameA(strPattern.c_str(), sizeof szFull, szFull, &pFilePart);
  if (nLength == 0 || nLength >= sizeof szFull || !pFilePart) return false;
  strFolder.assign(szFull, pFilePart);
  return true;
}

FolderEntry MakeEntry(const std::string& strFolder, const WIN32_FIND_DATAA& data) {
  FolderEntry entry;
  entry.strName = data.cFileName;
  entry.strPath = strFolder + entry.strName;
  entry.bDots = IsDots(entry.strName);
  entry.bFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry.bHidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  entry.bSystem = (data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0;
  return entry;
}

}  // namespace

bool EnumerateFolder(const std::string& strFolder, const FolderVisitor& visit) {
  const std::string strPattern = strFolder + "\\*.*";
  std::string strFull;
  if (strPattern.size() > kMaxPattern || !PatternFolder(strPattern, strFull)) return false;

  WIN32_FIND_DATAA data;
  FindHandle find(FindFirstFileA(strPattern.c_str(), &data));
  if (find.get() == INVALID_HANDLE_VALUE) {
    find.release();
    return false;
  }
  do {
    visit(MakeEntry(strFull, data));
  } while (FindNextFileA(find.get(), &data));
  return true;
}

#else

struct DirCloser {
  void operator()(DIR* pDir) const { closedir(pDir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::string WithoutTrailingSlashes(std::string strFolder) {
  while (strFolder.size() > 1 && strFolder.back() == '/') strFolder.pop_back();
  return strFolder;
}

FolderEntry MakeEntry(const std::string& strFolder, const dirent& entryRead) {
  FolderEntry entry;
  entry.strName = entryRead.d_name;
  entry.strPath = strFolder == "/" ? "/" + entry.strName : strFolder + "/" + entry.strName;
  entry.bDots = IsDots(entry.strName);
  entry.bHidden = entry.strName[0] == '.';
  // The listing names the kind of most entries; links and file systems
  // that do not say are asked, following the link.
  if (entryRead.d_type == DT_REG || entryRead.d_type == DT_DIR) {
    entry.bFolder = entryRead.d_type == DT_DIR;
    return entry;
  }
  struct stat st;
  if (stat(entry.strPath.c_str(), &st) != 0) {
    entry.bSystem = true;  // a dangling link or a vanished entry: not ours to touch
    return entry;
  }
  entry.bFolder = S_ISDIR(st.st_mode);
  entry.bSystem = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
  return entry;
}

}  // namespace

bool EnumerateFolder(const std::string& strFolder, const FolderVisitor& visit) {
  const std::string strBase = WithoutTrailingSlashes(strFolder);
  DirHandle dir(opendir(strBase.c_str()));
  if (!dir) return false;
  while (const dirent* pEntry = readdir(dir.get())) visit(MakeEntry(strBase, *pEntry));
  return true;
}

#endif
