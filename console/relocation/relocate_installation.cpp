#include "relocate_installation.h"

#include "code_page.h"
#include "file_reader.h"
#include "file_rewrite.h"
#include "line_end.h"
#include "text_replacer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

const char kMissingConf[] = "qelmoMail.conf文件丢失，请联系Dorvane公司以获取帮助！！";
const char kConfFolder[] = "/bin/";
const char kConfPath[] = "/bin/qelmoMail.conf";
// The longest recorded root taken from the configuration file.
constexpr std::size_t kMaxRecordedRoot = 259;

// Folders whose own files hold the installation root, in the order they
// are rewritten; each is appended to the root as it stands.
const char* const kRewrittenFolders[] = {
    "/Apache2.2/htdocs/QelmoWA/cgi/",
    "/Apache2.2/htdocs/QelmoWM/cgi/",
    "/Apache2.2/htdocs/QelmoML/cgi/",
    "/filters/",
    "",
};

// Cuts strText at its last backslash, dropping the backslash and what
// follows. False when it holds none.
bool CutAtLastBackslash(std::string& strText) {
  const std::size_t nCut = FindLastSeparator(strText, "\\");
  if (nCut == std::string::npos) return false;
  strText.resize(nCut);
  return true;
}

// The first line of the configuration file: up to the first LF, less a
// CR just before it, at most kMaxRecordedRoot bytes. Empty when the file
// cannot be read.
std::string ReadRecordedRoot(const std::string& strConf) {
  CFileReader file(strConf);
  if (!file.IsOpen()) return {};
  // Past the limit and a CR the rest cannot matter: stop reading there.
  std::string strHead;
  std::size_t nLf = std::string::npos;
  char buffer[kMaxRecordedRoot + 2];
  while (nLf == std::string::npos && strHead.size() <= kMaxRecordedRoot + 1) {
    const long long nRead = file.Read(buffer, sizeof buffer - strHead.size());
    if (nRead < 0) return {};
    if (nRead == 0) break;
    strHead.append(buffer, static_cast<std::size_t>(nRead));
    nLf = strHead.find('\n');
  }
  const bool bEndedByLf = nLf != std::string::npos;
  std::string strLine = strHead.substr(0, nLf);
  if (bEndedByLf && !strLine.empty() && strLine.back() == '\r') strLine.pop_back();
  if (strLine.size() > kMaxRecordedRoot) strLine.resize(kMaxRecordedRoot);
  return strLine;
}

}  // namespace

std::string CurrentProgramPath() {
#ifdef _WIN32
  char szPath[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, szPath, MAX_PATH);
  return szPath;
#else
  char szPath[4096];
  const ssize_t n = readlink("/proc/self/exe", szPath, sizeof szPath - 1);
  if (n <= 0) return {};
  std::string strPath(szPath, static_cast<std::size_t>(n));
  for (char& c : strPath)
    if (c == '/') c = '\\';
  return strPath;
#endif
}

std::string InstallationRoot(const std::string& strProgramPath) {
  std::string strRoot = strProgramPath;
  if (!CutAtLastBackslash(strRoot) || !CutAtLastBackslash(strRoot)) return {};
  for (std::size_t i = 0; i < strRoot.size(); i = NextCharOffset(strRoot, i))
    if (strRoot[i] == '\\') strRoot[i] = '/';
  return strRoot;
}

void RelocateInstallation(const RelocationHooks& hooks) {
  // A program that does not lie at least two folders deep is outside any
  // installation: there is nothing to check.
  const std::string strRoot =
      InstallationRoot(hooks.programPath ? hooks.programPath() : CurrentProgramPath());
  if (strRoot.empty()) return;

  const std::string strConf = strRoot + kConfPath;
  const std::string strRecorded = ReadRecordedRoot(strConf);
  if (strRecorded.empty()) {
    if (hooks.showMessage) hooks.showMessage(kMissingConf);
    return;
  }
  if (strRecorded == strRoot) return;

  // A killed run may have left temporary files where it was writing.
  RemoveLeftoverTemporaries(strRoot + kConfFolder);
  CTextReplacer replacer(1);
  for (const char* pszFolder : kRewrittenFolders) {
    RemoveLeftoverTemporaries(strRoot + pszFolder);
    replacer.SearchFolder(strRoot + pszFolder, strRecorded);
    replacer.ReplaceInFoundFiles(strRecorded, strRoot);
  }
  // Recorded last: an interrupted run leaves the old root, and the next
  // start finishes the job.
  RewriteFile(strConf, strRoot + kLineEnd);
}
