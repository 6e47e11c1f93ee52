#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dova {

// The platform's file operations on the database files. Descriptors are
// the C library's, as gdbm takes them over: binary, not inherited by
// child processes. Every operation that changes a file passes a kill
// point first (kill_point.h).

// Opens (creating with permissions 0664) the database file at `path` for
// reading and writing. Anything but a regular file is refused (EINVAL).
// -1 on failure, with errno set.
int OpenDatabaseDescriptor(const std::string& path);
void CloseDescriptor(int fd);

// Holds gdbm's own lock on the database, so that other gdbm writers stay
// out, waiting up to `wait_ms` for one that holds it. False when it is
// still held (EWOULDBLOCK) or cannot be taken.
bool LockDatabaseDescriptor(int fd, int wait_ms);
// Gives up that lock before the descriptor is closed.
void UnlockDatabaseDescriptor(int fd);

// True while `path` still names the file open as `fd`; then also gives
// that file's size in `open_size`, when asked.
bool NamesSameFile(int fd, const std::string& path, std::int64_t* open_size = nullptr);

enum class ReadResult { kRead, kShort, kFailed };
// Reads exactly `size` bytes at `offset`: kShort when the file ends
// first, kFailed (errno set) when the system fails.
ReadResult ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t size);
// Writes all `size` bytes at `offset`; false on failure (errno set).
bool WriteAt(int fd, std::int64_t offset, const void* data, std::size_t size);
// -1 on failure.
std::int64_t FileSize(int fd);

// Names of the entries of folder `dir` (empty when it cannot be read).
std::vector<std::string> FolderEntries(const std::string& dir);
// The folder part of `path` and its file name.
std::pair<std::string, std::string> SplitPath(const std::string& path);

// Block size of every database file dova creates, on each platform alike
// (gdbm for Windows finds none of its own), so either one's files open on
// the other. A file keeps the block size it was made with until a
// compaction writes it anew. A check run reads one directory entry and
// one bucket block (record_in_place.h); where it needs gdbm, gdbm reads
// the header block and the whole hash directory (at least one block, then
// growing with the records), each into fresh memory. Time a check run
// held the lock through gdbm, measured by block size:
//   records     4 KiB    8 KiB    16 KiB
//   100,000     216 us   259 us   356 us
//   1,000,000   441 us   345 us   361 us
// 8 KiB blocks halve the directory of a large database and cost a small
// one little.
inline constexpr int kNewDatabaseBlockSize = 8192;
inline int DatabaseBlockSize() { return kNewDatabaseBlockSize; }

// Temporary copies of a database carry this mark after the database's
// name, then six letters or digits; only dova makes such names, so only
// they are ever removed as leftovers.
inline constexpr std::string_view kTempMark = ".dova-tmp-";
inline constexpr std::size_t kTempSuffixLength = 6;
inline constexpr std::string_view kTempSuffixLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Whether `entry` names a temporary copy of the database file `name`.
inline bool IsTempCopyName(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + kTempMark.size() + kTempSuffixLength) return false;
  if (entry.substr(0, name.size()) != name) return false;
  if (entry.substr(name.size(), kTempMark.size()) != kTempMark) return false;
  return entry.substr(name.size() + kTempMark.size()).find_first_not_of(kTempSuffixLetters) ==
         std::string_view::npos;
}

// Creates "<target><kTempMark>XXXXXX" beside `target` for writing and
// names it in `temp_path`; -1 on failure.
int CreateTempBeside(const std::string& target, std::string& temp_path);
bool WriteAll(int fd, const void* data, std::size_t size);
// Sizes the file once, before it is written.
bool SetFileSize(int fd, std::int64_t size);
// Waits until the file's contents are on the disk.
bool SyncFile(int fd);
// Gives the file open as `to` the owner, group and permissions of `from`.
void CopyOwnerAndMode(int from, int to);

// Puts the closed, synced file `temp_path` in place of `target` in one
// step, and makes the change itself durable.
bool PutInPlace(const std::string& temp_path, const std::string& target);
// Keeps the present contents of `target` under `copy_path` as well: a
// second name for the file where the file system allows, else a copy.
bool KeepCopy(const std::string& target, const std::string& copy_path);
bool RemoveFile(const std::string& path);

// The file a database path finally names: through symbolic links, so
// that replacing it leaves a link a link.
std::string FinalPath(const std::string& path);

}  // namespace dova
