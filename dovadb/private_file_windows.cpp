#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "private_file.h"

namespace dovadb {

int OpenForReading(const std::string& path) {
  return _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int OpenPrivateFile(const std::string& folder) {
  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = folder + "\\dovadb-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(attempt++) + ".tmp";
    // Deleted by the system when its last handle closes, also when the
    // process is ended from outside.
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      errno = GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
      return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR);
    if (fd < 0) {
      CloseHandle(file);
      return -1;
    }
    // gdbm reads the copy through the C library: binary, or it would turn
    // bytes of the file into line ends.
    _setmode(fd, _O_BINARY);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

std::int64_t CopyWholeFile(int from, int to) { return CopyByReading(from, to); }

}  // namespace dovadb
