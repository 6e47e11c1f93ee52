#pragma once

#include <string>
#include <vector>

namespace dova {

// One command to a Redis server: its name and arguments, each sent as is
// (binary safe, zero bytes included).
using RedisCommand = std::vector<std::string>;

// One reply of a Redis server.
struct RedisReply {
  enum class Kind { kString, kStatus, kError, kInteger, kNil, kArray };
  Kind kind = Kind::kNil;
  std::string text;  // of a string, status or error
  long long integer = 0;
  std::vector<RedisReply> elements;  // of an array

  bool IsNil() const { return kind == Kind::kNil; }
  bool IsError() const { return kind == Kind::kError; }
  bool IsString() const { return kind == Kind::kString; }
  bool IsArray() const { return kind == Kind::kArray; }
};

}  // namespace dova
