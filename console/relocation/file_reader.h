#pragma once

#include <cstddef>
#include <string>

#include "file_handle.h"

// Reads a file from start to end in pieces, while other programs may have
// it open too. Sizes never pass through a 32-bit value, whatever the
// file's length.
class CFileReader {
 public:
  explicit CFileReader(const std::string& strPath);

  bool IsOpen() const { return static_cast<bool>(m_file); }
  // Fills up to nSize bytes of pBuffer: the count read, 0 at the end of
  // the file, -1 on a read error.
  long long Read(char* pBuffer, std::size_t nSize);

 private:
  CFileHandle m_file;
};
