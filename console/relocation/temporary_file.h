#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_handle.h"

// A new file written beside a target whose place it is to take. Its name
// is one that only the rewriting makes (temporary_name.h), so that a run
// killed before the swap leaves nothing the next run cannot recognise.
// The file is removed when the object goes, unless Release says it has
// taken the target's place.
class CTemporaryFile {
 public:
  // Creates it, empty, in strTarget's folder; null when it cannot be.
  // Natively it takes the target's permissions and, where this process
  // may give them, its owner and group. Its name fits wherever the
  // target's fits: on Windows it is reached by the form of path that has
  // no length limit.
  static std::unique_ptr<CTemporaryFile> CreateBeside(const std::string& strTarget);
  ~CTemporaryFile();
  CTemporaryFile(const CTemporaryFile&) = delete;
  CTemporaryFile& operator=(const CTemporaryFile&) = delete;

  // Appends all of bytes, in pieces the platform's calls can take.
  bool Write(std::string_view bytes);
  // All bytes are written: natively the file is closed; on Windows its
  // handle stays open for the flush.
  bool EndWriting();
  // Puts the file's bytes on the disk for good and closes it.
  bool Flush();

  const std::string& Path() const { return m_strPath; }
  const std::string& Folder() const { return m_strFolder; }
  std::uint64_t Size() const { return m_nSize; }
  // The file now stands under its target's name: no longer ours to remove.
  void Release() { m_bOwned = false; }

 private:
  CTemporaryFile(std::string strFolder, std::string strPath);

  std::string m_strFolder;  // with its closing separator
  std::string m_strPath;
  std::uint64_t m_nSize = 0;
  bool m_bOwned = true;
  CFileHandle m_file;
};

// Brings the bytes of all these files to the disk with as few flushes as
// the platform allows, and closes them. False when any failed.
bool FlushTemporaries(const std::vector<CTemporaryFile*>& files);

// Whether strTarget may be replaced now: it exists, is not read-only and
// can be opened for writing (not locked).
bool CanReplace(const std::string& strTarget);

// Puts a flushed temporary file in the target's place in one rename, after
// giving it what of the target must survive: on Windows its attributes,
// creation time and permissions. At every moment the target's name holds
// the whole old or the whole new file. False leaves the target as it was.
bool CommitReplacement(const std::string& strTemp, const std::string& strTarget);

// Makes the renames done in these folders survive a power loss.
bool MakeRenamesDurable(const std::vector<std::string>& folders);

// Removes a temporary file left by an earlier, killed run.
void RemoveTemporary(const std::string& strPath);

// The folder part of a path with its closing separator ("C:\\" stays the
// drive's root, not its current folder), scanned character by character.
std::string FolderOf(const std::string& strPath);
