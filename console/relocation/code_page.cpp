#include "code_page.h"

#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

bool IsLeadByte(unsigned char c) {
#ifdef _WIN32
  return IsDBCSLeadByteEx(CP_ACP, c) != FALSE;
#else
  // GBK: a double-byte character opens with 0x81..0xFE.
  return c >= 0x81 && c <= 0xFE;
#endif
}

std::size_t NextCharOffset(const std::string& strText, std::size_t nPos) {
  // A lead byte at the very end has no trail byte: it stands alone.
  if (IsLeadByte(static_cast<unsigned char>(strText[nPos])) && nPos + 1 < strText.size() &&
      strText[nPos + 1] != '\0')
    return nPos + 2;
  return nPos + 1;
}

std::size_t FindLastSeparator(const std::string& strText, const char* pszSeparators) {
  const std::string_view separators(pszSeparators);
  std::size_t nLast = std::string::npos;
  for (std::size_t i = 0; i < strText.size(); i = NextCharOffset(strText, i))
    if (separators.find(strText[i]) != std::string_view::npos) nLast = i;
  return nLast;
}
