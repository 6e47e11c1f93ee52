#include "text_replacer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "folder_enumerator.h"

namespace {

#ifdef _WIN32
const char kLineEnd[] = "\r\n";
#else
const char kLineEnd[] = "\n";
#endif

// Counts one SearchFolder call in progress for as long as it lives.
class DepthCount {
 public:
  explicit DepthCount(int& nDepth) : m_nDepth(nDepth) { ++m_nDepth; }
  ~DepthCount() { --m_nDepth; }
  DepthCount(const DepthCount&) = delete;
  DepthCount& operator=(const DepthCount&) = delete;

 private:
  int& m_nDepth;
};

// Calls fn(line) for every line of strBytes: the bytes up to an LF, less a
// CR just before it; a last line without LF counts too. Stops when fn
// returns false.
template <typename Fn>
void ForEachLine(const std::string& strBytes, Fn fn) {
  std::size_t nPos = 0;
  while (nPos < strBytes.size()) {
    std::size_t nEnd = strBytes.find('\n', nPos);
    std::size_t nNext = nEnd == std::string::npos ? strBytes.size() : nEnd + 1;
    if (nEnd == std::string::npos) {
      nEnd = strBytes.size();
    } else if (nEnd > nPos && strBytes[nEnd - 1] == '\r') {
      --nEnd;
    }
    if (!fn(std::string_view(strBytes).substr(nPos, nEnd - nPos))) return;
    nPos = nNext;
  }
}

// Not text: a NUL byte marks a file the line rules would damage.
bool IsBinary(const std::string& strBytes) {
  return std::memchr(strBytes.data(), '\0', strBytes.size()) != nullptr;
}

bool AnyLineHolds(const std::string& strBytes, const std::string& strOld) {
  bool bFound = false;
  ForEachLine(strBytes, [&](std::string_view line) {
    bFound = line.find(strOld) != std::string_view::npos;
    return !bFound;
  });
  return bFound;
}

// Whether a line of the file holds strOld. Reads only as far as the first
// hit, or the first NUL byte, which marks a file that is not text.
bool FileHoldsText(const std::string& strPath, const std::string& strOld) {
  struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
  };
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(strPath.c_str(), "rb"));
  if (!file) return false;
  std::string strPending;  // lines read so far whose end has not come yet
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    if (std::memchr(buffer, '\0', n)) return false;
    strPending.append(buffer, n);
    const std::size_t nLastLf = strPending.rfind('\n');
    if (nLastLf == std::string::npos) continue;
    if (AnyLineHolds(strPending.substr(0, nLastLf + 1), strOld)) return true;
    strPending.erase(0, nLastLf + 1);
  }
  return !std::ferror(file.get()) && AnyLineHolds(strPending, strOld);
}

}  // namespace

int CTextReplacer::s_nDepth = 0;

std::string ReplaceInLines(const std::string& strBytes, const std::string& strOld,
                           const std::string& strNew, const std::string& strEol,
                           std::size_t& nCount) {
  nCount = 0;
  std::string strOut;
  strOut.reserve(strBytes.size() + strBytes.size() / 16);
  ForEachLine(strBytes, [&](std::string_view line) {
    // Searching the line as read, never the text just put in, ends the
    // work even when the new text holds the old one.
    std::size_t nFrom = 0;
    for (std::size_t nHit; (nHit = line.find(strOld, nFrom)) != std::string_view::npos;
         nFrom = nHit + strOld.size()) {
      strOut.append(line.substr(nFrom, nHit - nFrom));
      strOut.append(strNew);
      ++nCount;
    }
    strOut.append(line.substr(nFrom));
    strOut.append(strEol);
    return true;
  });
  return strOut;
}

void CTextReplacer::SearchFolder(std::string strFolder, std::string strOld) {
  DepthCount depth(s_nDepth);
  EnumerateFolder(strFolder, [&](const FolderEntry& entry) {
    if (entry.bDots || entry.bHidden || entry.bSystem) return;
    if (entry.bFolder) {
      if (m_nMaxDepth == 0 || s_nDepth < m_nMaxDepth) SearchFolder(entry.strPath, strOld);
      return;
    }
    ProcessFile(entry.strPath, strOld, std::string(), MODE_SEARCH);
  });
}

void CTextReplacer::ReplaceInFoundFiles(std::string strOld, std::string strNew) {
  for (const std::string& strPath : m_foundFiles) ProcessFile(strPath, strOld, strNew, MODE_REPLACE);
  m_foundFiles.clear();
}

void CTextReplacer::ProcessFile(std::string strPath, std::string strOld, std::string strNew,
                                Mode mode) {
  if (strOld.empty()) return;
  if (mode == MODE_SEARCH) {
    if (FileHoldsText(strPath, strOld)) m_foundFiles.push_back(strPath);
    return;
  }

  std::string strBytes;
  if (!ReadWholeFile(strPath, strBytes) || IsBinary(strBytes)) return;

  std::size_t nCount = 0;
  const std::string strOut = ReplaceInLines(strBytes, strOld, strNew, kLineEnd, nCount);
  // Nothing left to replace (changed since the search): leave it be.
  if (nCount == 0) return;
  RewriteFile(strPath, strOut, m_commit);
}
