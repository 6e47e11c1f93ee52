/*
 * Gives the console tests one set of file operations on both platforms. Contents go through stdio,
 * while folders, attributes and listings have two implementations, chosen by _WIN32. Both listings
 * end in JoinSorted and both separator conversions in Swap. A file that cannot be opened for
 * writing, or a folder that cannot be made, throws.
 */
#include "file_helpers.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace console_test {

void PutFile(const std::string& strPath, const std::string& strBytes) {
  // Binary mode keeps line ends as given on Windows, and an existing file is emptied first.
  std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
  if (!pFile) throw std::runtime_error("cannot write " + strPath);
  std::fwrite(strBytes.data(), 1, strBytes.size(), pFile);
  std::fclose(pFile);
}

std::string GetFile(const std::string& strPath) {
  std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
  if (!pFile) return "<missing>";
  std::string strBytes;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pFile)) > 0) strBytes.append(buffer, n);
  std::fclose(pFile);
  return strBytes;
}

bool Exists(const std::string& strPath) {
  std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
  if (pFile) std::fclose(pFile);
  return pFile != nullptr;
}

// The names sorted, each followed by a blank.
static std::string JoinSorted(std::vector<std::string> names) {
  // Directory order is not guaranteed, so sorting lets a test compare the whole string: entries b
  // and a give "a b ", no entries an empty string.
  std::sort(names.begin(), names.end());
  std::string strOut;
  for (const auto& strName : names) strOut += strName + " ";
  return strOut;
}

// Swaps separators outside double-byte characters (code page 936: a lead
// byte 0x81..0xFE takes the next byte with it).
static std::string Swap(std::string strPath, char cFrom, char cTo) {
  for (std::size_t i = 0; i < strPath.size(); ++i) {
    const auto c = static_cast<unsigned char>(strPath[i]);
    // Stepping over the trail byte keeps a 0x5C there from being taken for a backslash: in 0x81
    // 0x5C 0x5C only the last byte is swapped. A lead byte at the very end just ends the loop.
    if (c >= 0x81 && c <= 0xFE) ++i;
    else if (strPath[i] == cFrom) strPath[i] = cTo;
  }
  return strPath;
}

void RemoveFile(const std::string& strPath) { std::remove(strPath.c_str()); }

std::string BackslashForm(std::string strPath) { return Swap(strPath, '/', '\\'); }

std::string SlashForm(std::string strPath) { return Swap(strPath, '\\', '/'); }

#ifdef _WIN32

void MakeFolder(const std::string& strPath) {
  // A folder left by an earlier call is accepted, but the parent must already exist.
  if (!CreateDirectoryA(strPath.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    throw std::runtime_error("cannot create " + strPath);
}

static void AddAttribute(const std::string& strPath, DWORD dwAttribute) {
  const DWORD dw = GetFileAttributesA(strPath.c_str());
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is taken out before another attribute
  // joins it. The other attributes are kept.
  SetFileAttributesA(strPath.c_str(), (dw & ~FILE_ATTRIBUTE_NORMAL) | dwAttribute);
}

void MakeReadOnly(const std::string& strPath) { AddAttribute(strPath, FILE_ATTRIBUTE_READONLY); }

void MakeWritable(const std::string& strPath) {
  const DWORD dw = GetFileAttributesA(strPath.c_str());
  SetFileAttributesA(strPath.c_str(), dw & ~FILE_ATTRIBUTE_READONLY);
}

void MakeHidden(const std::string& strPath) { AddAttribute(strPath, FILE_ATTRIBUTE_HIDDEN); }

void MakeSystemFile(const std::string& strPath, const std::string& strBytes) {
  // The file has to exist before it can be given an attribute.
  PutFile(strPath, strBytes);
  AddAttribute(strPath, FILE_ATTRIBUTE_SYSTEM);
}

std::string ListFolder(const std::string& strPath) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((strPath + "\\*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    // FindFirstFileA has already filled in the first entry, so it is handled before the next is
    // asked for.
    do {
      const std::string strName = data.cFileName;
      if (strName != "." && strName != "..") names.push_back(strName);
    } while (FindNextFileA(h, &data));
    FindClose(h);
  }
  return JoinSorted(names);
}

#else

void MakeFolder(const std::string& strPath) {
  // The umask may take bits away from 0755. As on Windows, an existing name is no error.
  if (mkdir(strPath.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create " + strPath);
}

void MakeReadOnly(const std::string& strPath) { chmod(strPath.c_str(), 0444); }

void MakeWritable(const std::string& strPath) { chmod(strPath.c_str(), 0644); }

void MakeHidden(const std::string&) {}

void MakeSystemFile(const std::string& strPath, const std::string&) {
  mkfifo(strPath.c_str(), 0644);
}

std::string ListFolder(const std::string& strPath) {
  std::vector<std::string> names;
  // A folder that cannot be opened lists as an empty one.
  if (DIR* pDir = opendir(strPath.c_str())) {
    while (const dirent* pEntry = readdir(pDir)) {
      const std::string strName = pEntry->d_name;
      if (strName != "." && strName != "..") names.push_back(strName);
    }
    closedir(pDir);
  }
  return JoinSorted(names);
}

#endif

}  // namespace console_test
