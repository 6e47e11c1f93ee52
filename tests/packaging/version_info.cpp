// version_info VERSION PROGRAM.exe...: checks that each program's file
// properties show the product, this version, a description and its own
// file name, as Windows reads them from the version resource. Prints what
// it read; exit code 1 if any program falls short.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kProduct[] = "Qelmo mail-server companions";

// The version resource of `path`, or nothing.
std::vector<char> ReadVersionInfo(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  std::vector<char> data(size);
  if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, data.data())) data.clear();
  return data;
}

std::string StringValue(std::vector<char>& info, const char* name) {
  const std::string query = std::string("\\StringFileInfo\\040904b0\\") + name;
  char* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) ||
      length == 0)
    return {};
  return std::string(value);
}

// "1.2.3" from the numeric file version, the way Explorer's details show it
// without the fourth part.
std::string FixedVersion(std::vector<char>& info) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
    return {};
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS));
}

// A Linux path, as CTest and the scripts give it, is reached through Wine's
// drive Z:.
std::string WindowsPath(std::string path) {
  if (path.empty() || path[0] != '/') return path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Check(const std::string& path, const std::string& version) {
  std::vector<char> info = ReadVersionInfo(path);
  if (info.empty()) {
    std::printf("%s: no version resource\n", path.c_str());
    return false;
  }
  struct Expected {
    std::string read;
    std::string want;  // empty: any text but the empty one
    const char* what;
  };
  const Expected fields[] = {
      {StringValue(info, "ProductName"), kProduct, "ProductName"},
      {StringValue(info, "ProductVersion"), version, "ProductVersion"},
      {StringValue(info, "FileVersion"), version, "FileVersion"},
      {FixedVersion(info), version, "numeric file version"},
      {StringValue(info, "OriginalFilename"), BaseName(path), "OriginalFilename"},
      {StringValue(info, "FileDescription"), "", "FileDescription"},
  };
  bool good = true;
  for (const Expected& field : fields) {
    const bool ok = field.want.empty() ? !field.read.empty() : field.read == field.want;
    std::printf("%s: %s '%s'%s\n", BaseName(path).c_str(), field.what, field.read.c_str(),
                ok ? "" : " (wrong)");
    good = good && ok;
  }
  return good;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "use: %s VERSION PROGRAM.exe...\n", argv[0]);
    return 2;
  }
  bool good = true;
  for (int i = 2; i < argc; ++i) good = Check(WindowsPath(argv[i]), argv[1]) && good;
  return good ? 0 : 1;
}
