#include "redis_wire.h"

namespace dova {
namespace {

// Bounds on what a reply may claim: the server's own limit on one string,
// far more elements than any command here asks for, and nesting deeper
// than any reply to those commands.
constexpr long long kMaxBulk = 512LL * 1024 * 1024;
constexpr long long kMaxElements = 1LL << 24;
constexpr int kMaxDepth = 8;
// A status, error or number line longer than this is not a reply.
constexpr size_t kMaxLine = 64 * 1024;

// A signed decimal number filling all of `text`; nothing otherwise.
std::optional<long long> WholeNumber(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size() || text.size() - i > 18) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

std::string FormatCommand(const RedisCommand& command) {
  std::string wire;
  wire.append(1, '*').append(std::to_string(command.size())).append("\r\n");
  for (const std::string& part : command)
    wire.append(1, '$')
        .append(std::to_string(part.size()))
        .append("\r\n")
        .append(part)
        .append("\r\n");
  return wire;
}

std::optional<RedisReply> ReplyReader::Read() {
  if (malformed_) return std::nullopt;
  auto reply = ReadAt(0);
  // What has been consumed is not needed again.
  buffer_.erase(0, pos_);
  pos_ = 0;
  return reply;
}

std::optional<RedisReply> ReplyReader::Malformed() {
  malformed_ = true;
  return std::nullopt;
}

bool ReplyReader::Ensure(size_t count) {
  while (buffer_.size() - pos_ < count) {
    if (!fill_(buffer_)) return false;
  }
  return true;
}

std::optional<std::string> ReplyReader::Line() {
  size_t searched = pos_;
  for (;;) {
    const size_t end = buffer_.find("\r\n", searched);
    if (end != std::string::npos) {
      // The same bound whether or not the line came in one piece.
      if (end - pos_ > kMaxLine) {
        malformed_ = true;
        return std::nullopt;
      }
      std::string line = buffer_.substr(pos_, end - pos_);
      pos_ = end + 2;
      return line;
    }
    if (buffer_.size() - pos_ > kMaxLine) {
      malformed_ = true;
      return std::nullopt;
    }
    searched = buffer_.size() > pos_ ? buffer_.size() - 1 : pos_;
    if (!fill_(buffer_)) return std::nullopt;
  }
}

std::optional<std::string> ReplyReader::Bytes(size_t count) {
  if (!Ensure(count + 2)) return std::nullopt;
  if (buffer_.compare(pos_ + count, 2, "\r\n") != 0) {
    malformed_ = true;
    return std::nullopt;
  }
  std::string bytes = buffer_.substr(pos_, count);
  pos_ += count + 2;
  return bytes;
}

std::optional<RedisReply> ReplyReader::ReadAt(int depth) {
  if (depth > kMaxDepth) return Malformed();
  auto line = Line();
  if (!line) return std::nullopt;
  if (line->empty()) return Malformed();
  const char type = line->front();
  std::string rest = line->substr(1);
  RedisReply reply;
  switch (type) {
    case '+':
      reply.kind = RedisReply::Kind::kStatus;
      reply.text = rest;
      return reply;
    case '-':
      reply.kind = RedisReply::Kind::kError;
      reply.text = rest;
      return reply;
    case ':': {
      auto number = WholeNumber(rest);
      if (!number) return Malformed();
      reply.kind = RedisReply::Kind::kInteger;
      reply.integer = *number;
      return reply;
    }
    case '$': {
      auto length = WholeNumber(rest);
      if (!length || *length < -1 || *length > kMaxBulk) return Malformed();
      if (*length == -1) return reply;  // nil
      auto bytes = Bytes(static_cast<size_t>(*length));
      if (!bytes) return std::nullopt;
      reply.kind = RedisReply::Kind::kString;
      reply.text = std::move(*bytes);
      return reply;
    }
    case '*': {
      auto count = WholeNumber(rest);
      if (!count || *count < -1 || *count > kMaxElements) return Malformed();
      if (*count == -1) return reply;  // nil
      reply.kind = RedisReply::Kind::kArray;
      for (long long i = 0; i < *count; ++i) {
        auto element = ReadAt(depth + 1);
        if (!element) return std::nullopt;
        reply.elements.push_back(std::move(*element));
      }
      return reply;
    }
    default: return Malformed();
  }
}

}  // namespace dova
