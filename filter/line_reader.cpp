#include "line_reader.h"

namespace dova {

int LineReader::NextCharacter() {
  if (held_returns_ > 0) {
    --held_returns_;
    return '\r';
  }
  if (held_ != kNothing) {
    const int c = held_;
    held_ = kNothing;
    return c;
  }
  int c = input_.Get();
  if (c == '\n') return kEndOfLine;
  if (c == ByteSource::kEnd) return kEndOfInput;
  if (c != '\r') return c;
  // Whether carriage returns belong to the line shows only at the first
  // character after them.
  std::size_t returns = 1;
  while ((c = input_.Get()) == '\r') ++returns;
  if (c == '\n') return kEndOfLine;
  held_returns_ = returns - 1;
  held_ = c == ByteSource::kEnd ? kEndOfInput : c;
  return '\r';
}

void LineReader::PutBack(int c) {
  // Held characters are handed out returns first, so a character given
  // back right after is either one more return before them or, with
  // nothing held, the only one.
  if (c == '\r') ++held_returns_;
  else held_ = c;
}

bool LineReader::Next(std::string& piece) {
  piece.clear();
  int c = NextCharacter();
  if (c == kEndOfInput) return false;
  while (c != kEndOfLine && c != kEndOfInput) {
    if (piece.size() == limit_) {
      PutBack(c);
      break;
    }
    piece.push_back(static_cast<char>(c));
    c = NextCharacter();
  }
  const std::size_t zero = piece.find('\0');
  if (zero != std::string::npos) piece.resize(zero);
  return true;
}

}  // namespace dova
