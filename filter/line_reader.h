#pragma once

#include <cstddef>
#include <string>

#include "byte_source.h"

namespace dova {

// Reads a text input line by line, each line in pieces of at most `limit`
// characters; the rest of a longer line comes as the next piece. A line
// ends with a line feed; the line feed and the carriage returns directly
// before it are not part of the line, so they never count against a
// piece. Like a C string a piece ends at a zero byte.
class LineReader {
 public:
  LineReader(ByteSource& input, std::size_t limit) : input_(input), limit_(limit) {}

  // The next piece; false at the end of the input.
  bool Next(std::string& piece);

 private:
  static constexpr int kEndOfLine = -2;
  static constexpr int kEndOfInput = -3;
  static constexpr int kNothing = -4;

  // The next character of the current line, kEndOfLine or kEndOfInput.
  int NextCharacter();
  // Gives back a character that did not fit the piece.
  void PutBack(int c);

  ByteSource& input_;
  std::size_t limit_;
  // Carriage returns read ahead that turned out to belong to the line,
  // and the character read after them.
  std::size_t held_returns_ = 0;
  int held_ = kNothing;
};

}  // namespace dova
