#include "temporary_file.h"

#include "code_page.h"

std::string FolderOf(const std::string& strPath) {
  std::size_t nCut = std::string::npos;
  for (std::size_t i = 0; i < strPath.size(); i = NextCharOffset(strPath, i))
    if (strPath[i] == '\\' || strPath[i] == '/') nCut = i;
  return nCut == std::string::npos ? std::string("./") : strPath.substr(0, nCut + 1);
}

CTemporaryFile::CTemporaryFile(std::string strFolder, std::string strPath)
    : m_strFolder(std::move(strFolder)), m_strPath(std::move(strPath)) {}

CTemporaryFile::~CTemporaryFile() {
  Close();
  if (m_bOwned) RemoveTemporary(m_strPath);
}
