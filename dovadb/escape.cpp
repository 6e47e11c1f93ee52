/*
 * Turns arbitrary bytes into printable text. The escaping functions share AppendWithEscapes, which
 * copies plain runs whole and rewrites just the bytes between them; the JSON writer expects text
 * that is already printable.
 */
#include "escape.h"

namespace dovadb {
namespace {

bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7e; }

void AppendWithEscapes(std::string& out, std::string_view bytes, bool keep_backslash) {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t plain_from = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up do not become negative indexes into kHex.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (IsPrintable(c) && (c != '\\' || keep_backslash)) continue;
    out.append(bytes.substr(plain_from, i - plain_from));
    if (c == '\\') {
      out += "\\\\";
    } else {
      const char escaped[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      out.append(escaped, sizeof escaped);
    }
    plain_from = i + 1;
  }
  out.append(bytes.substr(plain_from));
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view bytes) {
  AppendWithEscapes(out, bytes, false);
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  AppendEscaped(out, bytes);
  return out;
}

std::string Quoted(std::string_view bytes) {
  std::string out(1, '\'');
  AppendEscaped(out, bytes);
  out += '\'';
  return out;
}

std::string PrintablePath(std::string_view path) {
  std::string out;
  AppendWithEscapes(out, path, true);
  return out;
}

void AppendJsonString(std::string& out, std::string_view printable) {
  out += '"';
  for (char c : printable) {
    // An escape is doubled here: \x0a in the input becomes \\x0a, which a JSON reader turns back
    // into \x0a.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace dovadb
