// The Redis protocol as the Windows client speaks it: commands written,
// replies read from bytes that arrive in any pieces, and bytes that are
// not a reply refused.
#include <gtest/gtest.h>

#include "redis_wire.h"

namespace {

using dova::RedisReply;

// Each argument goes out with its own byte count in front, so an argument may be empty or hold any
// byte, including NUL, without quoting.
TEST(RedisWire, CommandIsAnArrayOfBulkStrings) {
  // Both lengths are spelled out because a std::string built from a bare literal would stop at the
  // NUL. The 27 bytes are 4 for the array header, 9 for SET, 8 for the two-byte key and 6 for the
  // empty argument, which still gets its header and line end.
  EXPECT_EQ(dova::FormatCommand({"SET", std::string("k\0", 2), ""}),
            std::string("*3\r\n$3\r\nSET\r\n$2\r\nk\0\r\n$0\r\n\r\n", 27));
  EXPECT_EQ(dova::FormatCommand({"PING"}), "*1\r\n$4\r\nPING\r\n");
}

// Reads every reply from `bytes`, handed over `piece` bytes at a time.
std::vector<RedisReply> ReadAll(const std::string& bytes, size_t piece, bool* malformed) {
  // Captured by reference, so the position in the input survives from one refill to the next.
  size_t given = 0;
  // The reader calls this when it needs more bytes. Data is appended, since the buffer may still
  // hold the start of an unfinished reply, and false means the input has ended.
  dova::ReplyReader reader([&](std::string& buffer) {
    if (given == bytes.size()) return false;
    const size_t n = std::min(piece, bytes.size() - given);
    buffer.append(bytes, given, n);
    given += n;
    return true;
  });
  // The loop stops alike at the end of the input and at bytes that are refused; only the malformed
  // flag, read afterwards, tells the two apart.
  std::vector<RedisReply> replies;
  while (auto reply = reader.Read()) replies.push_back(std::move(*reply));
  *malformed = reader.malformed();
  return replies;
}

TEST(RedisWire, RepliesOfEveryKindInAnyPieces) {
  // An array rather than a pointer, so that sizeof counts past the NUL inside the third line's
  // string; the 1 taken off below is the literal's own terminator.
  const char wire[] =
      "+OK\r\n-ERR no\r\n:-42\r\n$5\r\na\0b\r\n\r\n$-1\r\n*-1\r\n*0\r\n"
      "*3\r\n$1\r\nx\r\n*2\r\n:1\r\n$0\r\n\r\n$-1\r\n";
  const std::string bytes(wire, sizeof wire - 1);
  // A piece of 1 splits every line end and every length, while 1000 hands over all 75 bytes at
  // once. The replies must not depend on the split.
  for (size_t piece : {1, 2, 3, 7, 1000}) {
    // Starts as the wrong answer, so the check below fails unless ReadAll really writes the flag.
    bool malformed = true;
    auto replies = ReadAll(bytes, piece, &malformed);
    EXPECT_FALSE(malformed) << piece;
    // An assertion, because the lines below index into the vector. The array's inner replies are
    // not counted: they sit inside the eighth.
    ASSERT_EQ(replies.size(), 8u) << piece;
    EXPECT_EQ(replies[0].kind, RedisReply::Kind::kStatus);
    EXPECT_EQ(replies[0].text, "OK");
    EXPECT_TRUE(replies[1].IsError());
    EXPECT_EQ(replies[1].text, "ERR no");
    EXPECT_EQ(replies[2].integer, -42);
    // The length of 5 decides where the string ends, so the first line end is content and only the
    // second closes it.
    EXPECT_EQ(replies[3].text, std::string("a\0b\r\n", 5));
    // A length of -1 means nil for a string and for an array alike, whereas the array of length 0
    // after them is empty but not nil.
    EXPECT_TRUE(replies[4].IsNil());
    EXPECT_TRUE(replies[5].IsNil());
    EXPECT_TRUE(replies[6].IsArray());
    EXPECT_TRUE(replies[6].elements.empty());
    ASSERT_EQ(replies[7].elements.size(), 3u);
    EXPECT_EQ(replies[7].elements[1].elements[0].integer, 1);
    EXPECT_TRUE(replies[7].elements[1].elements[1].IsString());
    EXPECT_TRUE(replies[7].elements[2].IsNil());
  }
}

// One input that must yield no reply; the name becomes the last part of the test's name.
struct Refused {
  const char* name;
  std::string bytes;
  bool malformed;  // false: the bytes merely ran out
};

// `depth` arrays of one element each around a number.
std::string Nested(int depth) {
  // Nested(2) gives two array headers and then the number 1; a depth of 0 would give the bare
  // number.
  std::string bytes;
  for (int i = 0; i < depth; ++i) bytes += "*1\r\n";
  return bytes + ":1\r\n";
}

class RedisWireRefuses : public ::testing::TestWithParam<Refused> {};

// Not even a finished inner reply may come out: in CutInAnArray the number 1 is complete, but its
// array still lacks an element.
TEST_P(RedisWireRefuses, WhatIsNotAWholeReply) {
  bool malformed = false;
  auto replies = ReadAll(GetParam().bytes, 3, &malformed);
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(malformed, GetParam().malformed);
}

// The refused length is one more than 512 MiB. EndlessLine has no line end at all, yet counts as
// malformed rather than cut, so the reader must give up on a line before the input runs out.
INSTANTIATE_TEST_SUITE_P(
    Bytes, RedisWireRefuses,
    ::testing::Values(Refused{"UnknownType", "?x\r\n", true}, Refused{"EmptyLine", "\r\n", true},
                      Refused{"NumberWithLetters", ":12a\r\n", true},
                      Refused{"LengthBelowNil", "$-2\r\n", true},
                      Refused{"LengthOverTheServersLimit", "$536870913\r\n", true},
                      Refused{"StringWithoutItsLineEnd", "$1\r\nab\r\n", true},
                      Refused{"TooManyElements", "*99999999\r\n", true},
                      Refused{"NestedTooDeep", Nested(10), true},
                      Refused{"EndlessLine", "+" + std::string(70000, 'a'), true},
                      Refused{"CutInAString", "$5\r\nab", false},
                      Refused{"CutInAnArray", "*2\r\n:1\r\n", false},
                      Refused{"Nothing", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// With pieces of 3 the line grows past the bound before its end is seen; in one piece the end is
// already in the buffer. The bound must therefore hold for finished lines too.
TEST(RedisWire, LineBoundHoldsWhetherOrNotTheLineCameInOnePiece) {
  const std::string overlong = "+" + std::string(70000, 'a') + "\r\n";
  for (size_t piece : {size_t{3}, overlong.size()}) {
    bool malformed = false;
    EXPECT_TRUE(ReadAll(overlong, piece, &malformed).empty());
    EXPECT_TRUE(malformed) << piece;
  }
}

}  // namespace
