#include "line_reader.h"

namespace dova {

bool ReadLinePiece(std::FILE* input, size_t limit, std::string& piece) {
  piece.clear();
  int c = 0;
  while (piece.size() < limit && (c = std::getc(input)) != EOF) {
    if (c == '\n') break;
    piece.push_back(static_cast<char>(c));
  }
  if (c == EOF && piece.empty()) return false;
  if (c == '\n')
    while (!piece.empty() && piece.back() == '\r') piece.pop_back();
  const size_t zero = piece.find('\0');
  if (zero != std::string::npos) piece.resize(zero);
  return true;
}

}  // namespace dova
