#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace dova {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// An open C stream, closed when the handle goes.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Read buffer for a file a run reads once: settings files are a few lines
// and only the head of a message file is read. On the caller's stack it
// spares each run a heap block, and the status call the C library would
// make to size one.
using ReadBuffer = char[4096];

// Opens `path` for reading through `buffer`, which must outlive the handle.
inline FileHandle OpenForReading(const std::string& path, ReadBuffer& buffer) {
  FileHandle file(std::fopen(path.c_str(), "r"));
  if (file) std::setvbuf(file.get(), buffer, _IOFBF, sizeof buffer);
  return file;
}

}  // namespace dova
