// The records that both sides of the file-format tests write and expect:
// keys and values full of bytes that a text-mode descriptor would mangle
// (CR LF, a lone LF, Ctrl-Z, NUL) and values longer than a block.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace gdbm_samples {

inline std::vector<std::pair<std::string, std::string>> Records() {
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 0; i < 400; ++i) {
    std::string key = "key-" + std::to_string(i);
    key.push_back('\0');
    std::string value;
    const int length = (i * 37) % 9000;
    for (int j = 0; j < length; ++j) value.push_back(static_cast<char>((i * 7 + j * 13) & 0xff));
    value += "\r\n\n\x1a";
    value.push_back('\0');
    if (i % 50 == 0) key = "bin\r\n\x1a" + key;
    records.emplace_back(std::move(key), std::move(value));
  }
  return records;
}

}  // namespace gdbm_samples
