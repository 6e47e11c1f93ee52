#include "temporary_file.h"

#include "code_page.h"

std::string FolderOf(const std::string& strPath) {
  const std::size_t nCut = FindLastSeparator(strPath, "\\/");
  return nCut == std::string::npos ? std::string("./") : strPath.substr(0, nCut + 1);
}

CTemporaryFile::CTemporaryFile(std::string strFolder, std::string strPath)
    : m_strFolder(std::move(strFolder)), m_strPath(std::move(strPath)) {}

CTemporaryFile::~CTemporaryFile() {
  // Closed first: Windows removes no file that is still open.
  m_file.Close();
  if (m_bOwned) RemoveTemporary(m_strPath);
}
