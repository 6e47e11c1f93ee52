#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "standard_streams.h"

namespace dova {
namespace {

// The C library's mark for a descriptor that it keeps open without a handle.
const HANDLE kNoHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

bool IsUsable(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || handle == kNoHandle) return false;
  // A handle value the parent passed on that means nothing here could
  // later name a file this run opens.
  SetLastError(NO_ERROR);
  return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

HANDLE OpenNullDevice(DWORD access) {
  return CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

// The system's standard handle: the null device when it has none.
bool MendStandardHandle(DWORD which, DWORD access) {
  if (IsUsable(GetStdHandle(which))) return true;
  HANDLE null = OpenNullDevice(access);
  if (null == INVALID_HANDLE_VALUE) return false;
  if (SetStdHandle(which, null)) return true;
  CloseHandle(null);
  return false;
}

// The C library's descriptor `fd`, which its streams write through: the
// null device when it has no usable handle.
bool MendDescriptor(int fd, DWORD access) {
  if (IsUsable(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) return true;
  HANDLE null = OpenNullDevice(access);
  if (null == INVALID_HANDLE_VALUE) return false;
  const int opened =
      _open_osfhandle(reinterpret_cast<intptr_t>(null), fd == 0 ? _O_RDONLY | _O_TEXT : _O_TEXT);
  if (opened < 0) {
    CloseHandle(null);
    return false;
  }
  const bool moved = opened == fd || _dup2(opened, fd) == 0;
  if (opened != fd) _close(opened);
  return moved;
}

}  // namespace

bool OpenMissingStandardStreams() {
  struct Stream {
    int fd;
    DWORD which;
    DWORD access;
  };
  const Stream streams[] = {{0, STD_INPUT_HANDLE, GENERIC_READ},
                            {1, STD_OUTPUT_HANDLE, GENERIC_WRITE},
                            {2, STD_ERROR_HANDLE, GENERIC_WRITE}};
  for (const Stream& stream : streams) {
    if (!MendStandardHandle(stream.which, stream.access)) return false;
    if (!MendDescriptor(stream.fd, stream.access)) return false;
  }
  return true;
}

}  // namespace dova
