#pragma once

#include <cstdint>
#include <string>

namespace dovadb {

// Opens an existing file for reading only: binary, not inherited by child
// processes. -1 with errno set.
int OpenForReading(const std::string& path);

// A new, empty file in `folder` for reading and writing, which no other
// process can open and which is gone once it is closed or the process
// ends, however it ends. -1 with errno set.
int OpenPrivateFile(const std::string& folder);

// Copies the whole of `from` into `to` and rewinds `to`; the bytes copied,
// or -1 with errno set.
std::int64_t CopyWholeFile(int from, int to);

// The same through a buffer, where the system offers no faster copy.
std::int64_t CopyByReading(int from, int to);

// The folder part of a file path ("." when there is none).
std::string FolderOf(const std::string& path);

}  // namespace dovadb
