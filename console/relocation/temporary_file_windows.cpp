#include <windows.h>

#include <algorithm>
#include <vector>

#include "temporary_file.h"
#include "temporary_name.h"

namespace {

// WriteFile takes a 32-bit size: writes never ask for more than this.
constexpr std::size_t kWritePiece = 1 << 20;

CFileHandle OpenHandle(const std::wstring& strPath, DWORD dwAccess) {
  HANDLE h =
      CreateFileW(strPath.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return CFileHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

std::wstring Widen(const std::string& strText) {
  if (strText.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_ACP, 0, strText.data(), static_cast<int>(strText.size()), nullptr, 0);
  std::wstring strWide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, strText.data(), static_cast<int>(strText.size()), strWide.data(),
                      n);
  return strWide;
}

// The path in the form that knows no length limit: absolute, with
// backslashes, behind "\\?\". A temporary name longer than the target's
// own then fits wherever the target's path fits.
std::wstring LongPath(const std::string& strPath) {
  const std::wstring strWide = Widen(strPath);
  DWORD n = GetFullPathNameW(strWide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return strWide;
  std::wstring strFull(n, L'\0');
  n = GetFullPathNameW(strWide.c_str(), n, strFull.data(), nullptr);
  strFull.resize(n);
  if (strFull.starts_with(L"\\\\?\\")) return strFull;
  if (strFull.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + strFull.substr(2);
  return L"\\\\?\\" + strFull;
}

// The attributes a file can be given; the rest belong to how it is stored.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE;

bool CopyCreationTime(const std::wstring& strFrom, const std::wstring& strTo) {
  const CFileHandle from = OpenHandle(strFrom, FILE_READ_ATTRIBUTES);
  const CFileHandle to = OpenHandle(strTo, FILE_WRITE_ATTRIBUTES);
  FILETIME created;
  return from && to && GetFileTime(from.Get(), &created, nullptr, nullptr) &&
         SetFileTime(to.Get(), &created, nullptr, nullptr);
}

// The original's access rules go with its content: a file the
// administrator closed to some users stays closed. A file system that
// keeps none has none to copy.
bool CopyPermissions(const std::wstring& strFrom, const std::wstring& strTo) {
  const SECURITY_INFORMATION info = DACL_SECURITY_INFORMATION;
  DWORD nNeeded = 0;
  if (GetFileSecurityW(strFrom.c_str(), info, nullptr, 0, &nNeeded) || nNeeded == 0) return true;
  std::vector<BYTE> descriptor(nNeeded);
  if (!GetFileSecurityW(strFrom.c_str(), info, descriptor.data(), nNeeded, &nNeeded)) return true;
  return SetFileSecurityW(strTo.c_str(), info, descriptor.data()) != FALSE;
}

}  // namespace

std::unique_ptr<CTemporaryFile> CTemporaryFile::CreateBeside(const std::string& strTarget) {
  const std::string strFolder = FolderOf(strTarget);
  for (int nTry = 0; nTry < 16; ++nTry) {
    std::unique_ptr<CTemporaryFile> temp(
        new CTemporaryFile(strFolder, strFolder + MakeTemporaryName()));
    // Hidden until it takes the target's attributes: a listing passes it
    // over, as it passes over the dotted name on Linux.
    HANDLE h = CreateFileW(LongPath(temp->m_strPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      temp->m_file = CFileHandle(h);
      return temp;
    }
    temp->Release();  // not created: nothing of ours to remove
    if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;
  }
  return nullptr;
}

bool CTemporaryFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD nPiece = static_cast<DWORD>(std::min(bytes.size(), kWritePiece));
    DWORD nWritten = 0;
    if (!WriteFile(m_file.Get(), bytes.data(), nPiece, &nWritten, nullptr) || nWritten == 0)
      return false;
    bytes.remove_prefix(nWritten);
    m_nSize += nWritten;
  }
  return true;
}

bool CTemporaryFile::EndWriting() { return static_cast<bool>(m_file); }

bool CTemporaryFile::Flush() {
  const bool bOk = m_file && FlushFileBuffers(m_file.Get());
  m_file.Close();
  return bOk;
}

// Each file's buffers are flushed through the handle that wrote them,
// back to back once the whole set is written: the cache has had the
// whole set to write out meanwhile, and no file is opened a second time.
bool FlushTemporaries(const std::vector<CTemporaryFile*>& files) {
  bool bOk = true;
  for (CTemporaryFile* pFile : files) bOk = pFile->Flush() && bOk;
  return bOk;
}

bool CanReplace(const std::string& strTarget) {
  // The attribute is checked on its own too, since an administrator's
  // rights may let the open through where Windows itself would refuse it.
  const DWORD dwAttributes = GetFileAttributesA(strTarget.c_str());
  if (dwAttributes == INVALID_FILE_ATTRIBUTES ||
      (dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
    return false;
  return static_cast<bool>(OpenHandle(LongPath(strTarget), GENERIC_WRITE));
}

bool CommitReplacement(const std::string& strTemp, const std::string& strTarget) {
  const std::wstring strTargetW = LongPath(strTarget), strTempW = LongPath(strTemp);
  const DWORD dwAttributes = GetFileAttributesW(strTargetW.c_str());
  if (dwAttributes == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD dwKept = dwAttributes & kSettableAttributes;
  // Everything the original had that must survive goes onto the new file
  // first; then one rename swaps the two whole files.
  return CopyCreationTime(strTargetW, strTempW) && CopyPermissions(strTargetW, strTempW) &&
         SetFileAttributesW(strTempW.c_str(), dwKept ? dwKept : FILE_ATTRIBUTE_NORMAL) &&
         MoveFileExW(strTempW.c_str(), strTargetW.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// Each rename was written through to the disk as it was made.
bool MakeRenamesDurable(const std::vector<std::string>&) { return true; }

void RemoveTemporary(const std::string& strPath) {
  const std::wstring strLong = LongPath(strPath);
  SetFileAttributesW(strLong.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(strLong.c_str());
}
