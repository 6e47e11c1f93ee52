#pragma once

#include <functional>
#include <string>

// One entry of a folder listing.
struct FolderEntry {
  std::string strName;  // the entry's own name
  std::string strPath;  // the folder's full path, a separator, the name
  bool bDots = false;   // "." or ".."
  bool bFolder = false;
  bool bHidden = false;  // Windows: hidden attribute; elsewhere: name begins with '.'
  bool bSystem = false;  // Windows: system attribute; elsewhere: neither file nor folder
};

using FolderVisitor = std::function<void(const FolderEntry& entry)>;

// Calls visit for every entry of strFolder (which may end with a
// separator), in the order the system lists them. False, with no call,
// when the folder cannot be listed. On Windows the paths are absolute,
// with backslashes, and a pattern longer than 259 characters is refused.
bool EnumerateFolder(const std::string& strFolder, const FolderVisitor& visit);
