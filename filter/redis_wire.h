#pragma once

#include <functional>
#include <optional>
#include <string>

#include "redis_reply.h"

namespace dova {

// A command in the Redis protocol: an array of bulk strings.
std::string FormatCommand(const RedisCommand& command);

// Reads whole replies in the Redis protocol (version 2) from bytes that
// arrive in pieces. The reader trusts nothing it reads: lengths, counts
// and nesting are bounded, and a malformed reply ends the reading.
class ReplyReader {
 public:
  // Appends at least one more byte to `buffer`; false when no more can
  // come (the reason is the supplier's to keep).
  using Fill = std::function<bool(std::string& buffer)>;

  explicit ReplyReader(Fill fill) : fill_(std::move(fill)) {}

  // The next reply; nothing when the bytes ran out first or do not form a
  // reply. After nothing the reader is of no further use.
  std::optional<RedisReply> Read();

  // True when the last Read failed on malformed bytes rather than on a
  // Fill that gave out.
  bool malformed() const { return malformed_; }

 private:
  std::optional<RedisReply> ReadAt(int depth);
  std::optional<std::string> Line();
  std::optional<std::string> Bytes(size_t count);
  bool Ensure(size_t count);
  std::optional<RedisReply> Malformed();

  Fill fill_;
  std::string buffer_;
  size_t pos_ = 0;
  bool malformed_ = false;
};

}  // namespace dova
