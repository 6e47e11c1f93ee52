// The lock file's mark: written at a fixed length, read back by words and
// blanks exactly as marks written by earlier builds (and by hand) were
// read, through the C library's scanf.
#include "store_mark.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace {

using dova::StoreMark;

// How marks were read before: the reference for every odd text below.
std::optional<StoreMark> ReadWithScanf(std::string_view text) {
  // The tag must match byte for byte, its one blank included, so a leading blank or a short
  // "dova-stor" is refused. Further blanks after it are skipped by the %s below.
  const std::string_view tag = "dova-store ";
  if (text.substr(0, tag.size()) != tag) return std::nullopt;
  // The copy bounds how much of a long text counts and ends it with the zero sscanf needs; a zero
  // byte inside the text ends it earlier.
  const std::string line(text.substr(tag.size(), dova::kStoreMarkSize));
  char state[16] = {};
  std::int64_t started = 0;
  char id[48] = {};
  // The widths 15 and 47 leave room for the closing zero in each buffer. A word runs to the next
  // blank, so "wholeboot=5" is taken whole as the state and no boot field follows.
  const int fields =
      std::sscanf(line.c_str(), "%15s boot=%" SCNd64 " id=%47s", state, &started, id);
  // The id may be missing: "boot=5x id=abc" stops at the x with two fields and is accepted with an
  // empty id, while "boot=x" yields one field and is refused.
  if (fields < 2) return std::nullopt;
  const std::string_view word(state);
  if (word != "changing" && word != "whole") return std::nullopt;
  return StoreMark{word == "changing", started, fields == 3 ? id : ""};
}

TEST(StoreMark, WritesOneFixedLengthLineThatReadsBack) {
  const StoreMark marks[] = {
      {true, 1797460000, "0b5c3a1e-8f2d-4c51-9e7a-3d2f1c0b9a88"},
      {false, -5, ""},
      {false, std::numeric_limits<std::int64_t>::min(), std::string(60, 'x')},
  };
  for (const StoreMark& mark : marks) {
    const std::string text = dova::FormatStoreMark(mark);
    // Stops the test here on a wrong size, before back() could be called on an empty text.
    ASSERT_EQ(text.size(), dova::kStoreMarkSize);
    EXPECT_EQ(text.back(), '\n');
    const auto read = dova::ParseStoreMark(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->changing, mark.changing);
    EXPECT_EQ(read->boot_started, mark.boot_started);
    // A 36-character id comes back whole; the one of 60 is cut to 40.
    EXPECT_EQ(read->boot_id, mark.boot_id.substr(0, 40));
  }
  EXPECT_EQ(dova::FormatStoreMark({true, 42, "id"}).substr(0, 36),
            "dova-store changing boot=42 id=id   ");
  // "whole" is padded to the width of "changing", so boot= starts at offset 20 in both states.
  EXPECT_EQ(dova::FormatStoreMark({false, 7, "abc"}).substr(0, 28),
            "dova-store whole    boot=7 i");
}

TEST(StoreMark, ReadsOddTextsAsScanfDid) {
  // The explicit lengths 35 and 30 keep the bytes after an embedded zero, which a plain literal
  // would lose.
  const std::string cases[] = {
      "dova-store whole    boot=1000 id=00000000-0000-0000-0000-000000000000",
      "dova-store changing boot=12",
      "dova-store   whole\tboot=  +77   id=   spaced",
      "dova-store whole boot=-19 id=",
      "dova-store whole boot=5x id=abc",
      "dova-store whole boot=x",
      "dova-store whole boot=-",
      "dova-store whole boot=",
      "dova-store whole",
      "dova-store wholeboot=5",
      "dova-store changingchangingchanging boot=1",
      "dova-store Whole boot=1",
      "dova-store whole boot=99999999999999999999999 id=big",
      "dova-store whole boot=-99999999999999999999999 id=small",
      "dova-store whole boot=9223372036854775807 id=max",
      "dova-store whole boot=3 id=" + std::string(60, 'y'),
      "dova-store whole boot=3 id=ab\tcd",
      "dova-store whole boot=3 ID=ab",
      std::string("dova-store whole boot=4\0 id=hidden", 35),
      std::string("dova-store whole boot=4 id=a\0b", 30),
      "dova-store whole boot=4 id=x" + std::string(80, ' ') + "beyond",
      "",
      "dova-store ",
      "dova-stor whole boot=1",
      " dova-store whole boot=1",
  };
  for (const std::string& text : cases) {
    const auto want = ReadWithScanf(text);
    const auto got = dova::ParseStoreMark(text);
    // Both readers must agree on acceptance before either result is dereferenced.
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (!want) continue;
    EXPECT_EQ(got->changing, want->changing) << text;
    EXPECT_EQ(got->boot_started, want->boot_started) << text;
    EXPECT_EQ(got->boot_id, want->boot_id) << text;
  }
}

}  // namespace
