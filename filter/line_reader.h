#pragma once

#include <cstdio>
#include <string>

namespace dova {

// Reads the next piece of a line, at most `limit` characters, into
// `piece`; the rest of a longer line comes as the next piece. The line
// feed and the carriage returns before it are dropped, and like a C string
// a piece ends at a zero byte. False at the end of the input.
bool ReadLinePiece(std::FILE* input, size_t limit, std::string& piece);

}  // namespace dova
