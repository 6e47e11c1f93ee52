/*
 * Opens a file and reads it in pieces, with one version for Windows and one for POSIX. A failed
 * open leaves m_file empty; Read returns the bytes read, 0 at the end of a file, or -1 on failure.
 */
#include "file_reader.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#ifdef _WIN32

CFileReader::CFileReader(const std::string& strPath) {
  HANDLE h = CreateFileA(strPath.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h != INVALID_HANDLE_VALUE) m_file = CFileHandle(h);
}

long long CFileReader::Read(char* pBuffer, std::size_t nSize) {
  DWORD nRead = 0;
  // ReadFile takes a 32-bit count, so a 3 GiB request is cut to 1 GiB and the caller must read on.
  const DWORD nAsk = static_cast<DWORD>(std::min<std::size_t>(nSize, 1u << 30));
  if (!ReadFile(m_file.Get(), pBuffer, nAsk, &nRead, nullptr)) return -1;
  return nRead;
}

#else

// Non-blocking, so that a FIFO never holds the console up; a file reads
// the same.
CFileReader::CFileReader(const std::string& strPath)
    : m_file(open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}

long long CFileReader::Read(char* pBuffer, std::size_t nSize) {
  for (;;) {
    const ssize_t n = read(m_file.Get(), pBuffer, nSize);
    if (n >= 0 || errno != EINTR) return n;
  }
}

#endif
