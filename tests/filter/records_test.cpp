// Keys and record texts of the two databases and the record parser.
#include <gtest/gtest.h>

#include <string>

#include "records.h"

namespace {

using dova::GreylistRecord;

// Three properties of the key: the parts are joined by commas without escaping, an empty part
// still leaves its comma, and bytes outside ASCII pass through.
TEST(TripletKey, JoinsWithCommasAndLowersAsciiCapitalsOnly) {
  EXPECT_EQ(dova::TripletKey("10.0.0.1", "Bob@Example.ORG", "ALICE@x.y"),
            "10.0.0.1,bob@example.org,alice@x.y");
  // C3 84 is a capital letter in UTF-8, and both bytes must survive; only the Z behind them
  // becomes z.
  EXPECT_EQ(dova::TripletKey("a", "\xC3\x84Z", ""), "a,\xC3\x84z,");
  EXPECT_EQ(dova::KeyAddressOf("2001:db8::1,s,r"), "2001:db8::1");
}

TEST(RecordText, WritesLowerHexLow32BitsAndSignedCounts) {
  EXPECT_EQ(dova::FormatGreylistRecord({0x65ABCDEF, 0x1F, 0, 1}),
            "rtime=65abcdef,mtime=1f,mcnt=0,acnt=1");
  // The first number needs 33 bits, so its leading 1 is dropped and 23456789 remains. The counts
  // keep their sign and reach the largest 32-bit value.
  EXPECT_EQ(dova::FormatGreylistRecord({0x1'2345'6789, 0, -3, 2147483647}),
            "rtime=23456789,mtime=0,mcnt=-3,acnt=2147483647");
  EXPECT_EQ(dova::FormatLameRecord({0xA, 0xB, 7}), "rtime=a,mtime=b,cnt=7");
}

// When ok is false the expected record is not looked at, so refused texts give an empty one.
struct ParseCase {
  const char* text;
  bool ok;
  GreylistRecord expected;
};

class GreylistParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(GreylistParse, ReadsOrRefuses) {
  const ParseCase& c = GetParam();
  testing::internal::CaptureStderr();
  auto record = dova::ParseGreylistRecord(c.text);
  // The capture is closed before the first assertion, because a failing ASSERT leaves the body and
  // googletest allows only one stderr capture at a time.
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(record.has_value(), c.ok) << c.text;
  if (c.ok) {
    EXPECT_EQ(record->rtime, c.expected.rtime);
    EXPECT_EQ(record->mtime, c.expected.mtime);
    EXPECT_EQ(record->mcnt, c.expected.mcnt);
    EXPECT_EQ(record->acnt, c.expected.acnt);
    EXPECT_EQ(err, "");
  } else {
    EXPECT_EQ(err, std::string("bad record format: rec='") + c.text + "'\n");
  }
}

// The accepted texts show fields in any order, unknown names passed over, and a backslash keeping
// a comma inside a value. Numbers may have leading blanks, zeros or 0x, and reading stops at the
// first character that does not fit: 10zz gives 0x10, while zz has no digit at all and refuses the
// record.
INSTANTIATE_TEST_SUITE_P(
    Texts, GreylistParse,
    ::testing::Values(
        ParseCase{"rtime=10,mtime=20,mcnt=3,acnt=4", true, {0x10, 0x20, 3, 4}},
        ParseCase{"acnt=4,mcnt=3,mtime=20,rtime=10", true, {0x10, 0x20, 3, 4}},
        ParseCase{"x=1,rtime=10,note=a\\,b,mtime=20,mcnt=3,acnt=4,y", true, {0x10, 0x20, 3, 4}},
        ParseCase{"rtime=0010,mtime=0x20,mcnt=03,acnt= 4", true, {0x10, 0x20, 3, 4}},
        ParseCase{"rtime= 0XfF,mtime=ffffffff,mcnt=-1,acnt=+2", true, {0xff, 0xffffffff, -1, 2}},
        ParseCase{"rtime=10zz,mtime=20 junk,mcnt=3x,acnt=4", true, {0x10, 0x20, 3, 4}},
        // A name without '=' is passed over; the search goes on.
        ParseCase{"mcntx,rtime,rtime=1,mtime=2,mcnt=3,acnt=4", true, {1, 2, 3, 4}},
        ParseCase{"rtime=10,mtime=20,mcnt=3", false, {}},
        ParseCase{"rtime=zz,mtime=20,mcnt=3,acnt=4", false, {}},
        ParseCase{"rtime=10,mtime=20,mcnt=x3,acnt=4", false, {}},
        ParseCase{"rtime=10,mtime=,mcnt=3,acnt=4", false, {}}, ParseCase{"", false, {}}),
    [](const auto& info) { return "Text" + std::to_string(info.index); });

// The limit is tested from both sides: 1 and 1022 zeros make 1023 characters and are read, one
// more zero makes 1024 and is refused.
TEST(GreylistParse, RefusesFieldTextOf1024CharactersOrMore) {
  std::string long_tail(1022, '0');
  std::string fits = "rtime=1" + long_tail + ",mtime=2,mcnt=3,acnt=4";  // 1023 characters
  auto record = dova::ParseGreylistRecord(fits);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->rtime, 0);  // the low 32 bits of 1 followed by zeros
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dova::ParseGreylistRecord("rtime=1" + long_tail + "0,mtime=2,mcnt=3,acnt=4"));
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST(LameParse, ReadsItsThreeFields) {
  auto record = dova::ParseLameRecord("cnt=9,mtime=0x2,rtime=1");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->rtime, 1);
  EXPECT_EQ(record->mtime, 2);
  EXPECT_EQ(record->cnt, 9);
  testing::internal::CaptureStderr();
  // Without cnt the whole record is refused, and the message quotes the full text.
  EXPECT_FALSE(dova::ParseLameRecord("rtime=1,mtime=2"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "bad record format: rec='rtime=1,mtime=2'\n");
}

}  // namespace
