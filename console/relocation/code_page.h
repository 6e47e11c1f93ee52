#pragma once

#include <cstddef>
#include <string>

// Whether byte c opens a double-byte character in the system's ANSI code
// page (on Windows, the process's; elsewhere code page 936, GBK).
bool IsLeadByte(unsigned char c);

// Offset of the character after the one at nPos in strText, scanning in
// the ANSI code page so that a trail byte is never taken on its own.
std::size_t NextCharOffset(const std::string& strText, std::size_t nPos);

// Offset of the last byte of strText that is one of pszSeparators (such
// as "\\/"), scanning character by character so that the trail byte of a
// double-byte character (0x5C may be one) is never taken for a separator.
// std::string::npos when there is none.
std::size_t FindLastSeparator(const std::string& strText, const char* pszSeparators);
