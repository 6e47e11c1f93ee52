// Bytes from a Redis server, in pieces of any size: the reply reader ends
// on every input, and a reply it reads is the same in whatever pieces its
// bytes came.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "redis_wire.h"

namespace {

// Every reply readable from `bytes` handed over `piece` bytes at a time.
std::vector<dova::RedisReply> ReadAll(const std::string& bytes, size_t piece) {
  size_t given = 0;
  dova::ReplyReader reader([&](std::string& buffer) {
    if (given == bytes.size()) return false;
    const size_t n = std::min(piece, bytes.size() - given);
    buffer.append(bytes, given, n);
    given += n;
    return true;
  });
  std::vector<dova::RedisReply> replies;
  while (auto reply = reader.Read()) replies.push_back(std::move(*reply));
  return replies;
}

bool Same(const dova::RedisReply& a, const dova::RedisReply& b) {
  if (a.kind != b.kind || a.text != b.text || a.integer != b.integer ||
      a.elements.size() != b.elements.size())
    return false;
  for (size_t i = 0; i < a.elements.size(); ++i)
    if (!Same(a.elements[i], b.elements[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 16;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto whole = ReadAll(bytes, bytes.size() + 1);
  const auto pieces = ReadAll(bytes, piece);
  FUZZ_CHECK(whole.size() == pieces.size());
  for (size_t i = 0; i < whole.size(); ++i) FUZZ_CHECK(Same(whole[i], pieces[i]));
  return 0;
}
