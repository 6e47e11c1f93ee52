#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dova {

// A small file a run reads or writes straight through the system's own
// calls: the settings files, the message file and the rejection file. The
// C library's streams would page in their code, buffers and locks for a
// few hundred bytes. Text mode where the system has one (Windows), as a
// C stream opened with "r" or "w" would be.
class PlainFile {
 public:
  PlainFile() = default;
  ~PlainFile();
  PlainFile(PlainFile&& other) noexcept;
  PlainFile& operator=(PlainFile&& other) noexcept;
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;

  // Not open on failure, with errno telling why.
  static PlainFile OpenForReading(const std::string& path);
  // Created, or emptied if it exists.
  static PlainFile CreateForWriting(const std::string& path);

  explicit operator bool() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Closes now; false (errno set) when the system reports a failure,
  // which for a written file may be the first word of a failed write.
  bool Close();

 private:
  explicit PlainFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Closes `fd`; false (errno set) when the system reports a failure.
bool CloseFile(int fd);
// Up to `size` bytes from `fd`; 0 at the end, -1 (errno set) on failure.
long ReadSome(int fd, char* buffer, std::size_t size);
// All of `text` to `fd`; false (errno set) when any of it could not be
// written.
bool WriteAll(int fd, std::string_view text);

// Read buffer for a file a run reads once: settings files are a few lines
// and only the head of a message file is read. On the caller's stack it
// spares each run a heap block.
using ReadBuffer = char[4096];

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

}  // namespace dova
