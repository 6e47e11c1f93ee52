#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "db_file.h"
#include "kill_point.h"

namespace dova {
namespace {

HANDLE Handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// gdbm's own lock in its Windows build covers every byte of the file; this
// one covers all below the byte that a lock on the database itself takes
// (db_lock_windows.cpp), so that it keeps other gdbm programs out without
// standing in the way of that lock.
constexpr DWORD kGdbmRangeLow = 0;
constexpr DWORD kGdbmRangeHigh = 0x40000000;

// Windows identifies a file by its volume and its index on the volume.
bool FileIdentity(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
  return file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
}

// Six letters or digits that no other run is likely to pick at the same
// moment; the file is created exclusively anyway.
std::string RandomSuffix(unsigned attempt) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  unsigned long long seed = static_cast<unsigned long long>(now.QuadPart) ^
                            (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                            (attempt * 0x9E3779B97F4A7C15ull);
  std::string suffix;
  for (std::size_t i = 0; i < kTempSuffixLength; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    suffix += kTempSuffixLetters[(seed >> 33) % kTempSuffixLetters.size()];
  }
  return suffix;
}

ReadResult ReadAtMoving(int fd, std::int64_t offset, void* buffer, std::size_t size) {
  auto* at = static_cast<char*>(buffer);
  while (size > 0) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!ReadFile(Handle(fd), at, want, &got, &where) && GetLastError() != ERROR_HANDLE_EOF) {
      errno = EIO;
      return ReadResult::kFailed;
    }
    if (got == 0) {
      errno = 0;
      return ReadResult::kShort;
    }
    at += got;
    offset += got;
    size -= got;
  }
  return ReadResult::kRead;
}

}  // namespace

int OpenDatabaseDescriptor(const std::string& path) {
  DOVA_KILL_POINT();  // may create the file
  // Binary: in text mode the C library would turn bytes of the file into
  // line ends. Not inherited by child processes.
  const int fd =
      _open(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return -1;
  // A device name (NUL, COM1) opens too; only a file on a disk is a database.
  if (GetFileType(Handle(fd)) != FILE_TYPE_DISK) {
    _close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

void CloseDescriptor(int fd) {
  if (fd >= 0) _close(fd);
}

bool LockDatabaseDescriptor(int fd, int wait_ms) {
  const ULONGLONG give_up = GetTickCount64() + static_cast<ULONGLONG>(wait_ms);
  for (;;) {
    OVERLAPPED from_start{};
    if (LockFileEx(Handle(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   kGdbmRangeLow, kGdbmRangeHigh, &from_start))
      return true;
    if (GetLastError() != ERROR_LOCK_VIOLATION) {
      errno = EIO;
      return false;
    }
    if (GetTickCount64() >= give_up) {
      errno = EWOULDBLOCK;
      return false;
    }
    Sleep(5);
  }
}

void UnlockDatabaseDescriptor(int fd) {
  // Unlocked before the close: Windows may release a lock left to the
  // close only some time later, keeping the next run waiting.
  if (fd < 0) return;
  OVERLAPPED from_start{};
  UnlockFileEx(Handle(fd), 0, kGdbmRangeLow, kGdbmRangeHigh, &from_start);
}

bool NamesSameFile(int fd, const std::string& path, std::int64_t* open_size) {
  HANDLE named =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  BY_HANDLE_FILE_INFORMATION open_file{}, named_file{};
  const bool same = FileIdentity(Handle(fd), open_file) && FileIdentity(named, named_file) &&
                    open_file.dwVolumeSerialNumber == named_file.dwVolumeSerialNumber &&
                    open_file.nFileIndexHigh == named_file.nFileIndexHigh &&
                    open_file.nFileIndexLow == named_file.nFileIndexLow;
  if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
  if (same && open_size != nullptr)
    *open_size = static_cast<std::int64_t>(open_file.nFileSizeHigh) << 32 | open_file.nFileSizeLow;
  return same;
}

// Reads at an offset like pread: ReadFile at an offset also moves the
// handle's position, which gdbm relies on, so it is put back.
ReadResult ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t size) {
  LARGE_INTEGER position{}, here{};
  SetFilePointerEx(Handle(fd), here, &position, FILE_CURRENT);
  const ReadResult result = ReadAtMoving(fd, offset, buffer, size);
  SetFilePointerEx(Handle(fd), position, nullptr, FILE_BEGIN);
  return result;
}

bool WriteAt(int fd, std::int64_t offset, const void* data, std::size_t size) {
  DOVA_KILL_POINT();
  LARGE_INTEGER position{}, here{};
  SetFilePointerEx(Handle(fd), here, &position, FILE_CURRENT);
  const auto* at = static_cast<const char*>(data);
  bool written = true;
  while (written && size > 0) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD put = 0;
    const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    written = WriteFile(Handle(fd), at, want, &put, &where) && put > 0;
    if (!written) errno = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
    at += put;
    offset += put;
    size -= put;
  }
  SetFilePointerEx(Handle(fd), position, nullptr, FILE_BEGIN);
  return written;
}

std::int64_t FileSize(int fd) { return _filelengthi64(fd); }

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(entry.cFileName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return names;
}

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t last = path.find_last_of("\\/");
  if (last == std::string::npos) return {".", path};
  return {path.substr(0, last), path.substr(last + 1)};
}

int CreateTempBeside(const std::string& target, std::string& temp_path) {
  DOVA_KILL_POINT();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp_path = target + std::string(kTempMark) + RandomSuffix(attempt);
    const int fd = _open(temp_path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  DOVA_KILL_POINT();
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int put = _write(fd, at, chunk);
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool SetFileSize(int fd, std::int64_t size) {
  DOVA_KILL_POINT();
  const errno_t rc = _chsize_s(fd, size);
  if (rc != 0) errno = rc;
  return rc == 0;
}

bool SyncFile(int fd) { return _commit(fd) == 0; }

// Windows keeps no owner or permission bits that this program sets.
void CopyOwnerAndMode(int, int) {}

bool PutInPlace(const std::string& temp_path, const std::string& target) {
  DOVA_KILL_POINT();
  if (MoveFileExA(temp_path.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  errno = EACCES;
  return false;
}

bool KeepCopy(const std::string& target, const std::string& copy_path) {
  DOVA_KILL_POINT();
  if (CreateHardLinkA(copy_path.c_str(), target.c_str(), nullptr)) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS) {
    errno = EEXIST;
    return false;
  }
  if (CopyFileA(target.c_str(), copy_path.c_str(), TRUE)) return true;
  errno = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EIO;
  return false;
}

bool RemoveFile(const std::string& path) {
  DOVA_KILL_POINT();
  return DeleteFileA(path.c_str()) != 0;
}

// Links to files are rare on Windows and the C library does not resolve
// them; the path is used as it is.
std::string FinalPath(const std::string& path) { return path; }

}  // namespace dova
