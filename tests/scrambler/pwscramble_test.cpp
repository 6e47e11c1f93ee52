// pwscramble run as an administrator would run it: a real process, its
// standard streams and exit code.
#include <gtest/gtest.h>

#include <string>

#include "process.h"
#include "scramble.h"

namespace {

using testing_support::NativePath;
using testing_support::RunProcess;

// The usage test expects this exact text back, since the program is started with it as argv[0].
const std::string kProgram = NativePath(PWSCRAMBLE_PATH);
const std::string kEol = QELMO_EOL;

// Reverses the scrambling as the mail server does when it reads the form.
std::string Unscramble(const std::string& digits) {
  std::string out;
  // XOR with the same mask undoes itself, so each pair of digits gives back one byte: "16" is
  // 0x16, and 0x16 ^ 0x65 is 0x73, 's'. An odd last digit is dropped.
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(
        static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16) ^ pwscramble::kMask));
  return out;
}

TEST(Pwscramble, WithoutPasswordPrintsUsageOnStandardOutput) {
  auto r = RunProcess({kProgram});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "usage : " + kProgram + "  password" + kEol);
  EXPECT_EQ(r.err, "");
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string expected;
};

class PwscrambleCases : public ::testing::TestWithParam<Case> {};

TEST_P(PwscrambleCases, PrintsDigitsAndLineEnd) {
  std::vector<std::string> argv{kProgram};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  auto r = RunProcess(argv);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, GetParam().expected + kEol);
  EXPECT_EQ(r.err, "");
}

// The mask is the byte 'e' (0x65), hence the 00 for each 'e' in "secret". An empty argument still
// counts as a password: exit code 0 and a bare line end, not the usage text.
INSTANTIATE_TEST_SUITE_P(
    Passwords, PwscrambleCases,
    ::testing::Values(Case{"Secret", {"secret"}, "160006170011"}, Case{"Empty", {""}, ""},
                      Case{"ExtraArgumentsIgnored", {"secret", "other", "third"}, "160006170011"},
                      Case{"MaskItselfGivesZero", {"e"}, "00"},
                      // GBK "中文": high bytes are never sign-extended.
                      Case{"DoubleByteCharacters", {"\xD6\xD0\xCE\xC4"}, "b3b5aba1"}),
    [](const auto& info) { return info.param.name; });

TEST(Pwscramble, LongPasswordIsScrambledInFull) {
  for (size_t length : {511u, 512u, 2000u}) {
    std::string password;
    for (size_t i = 0; i < length; ++i) password.push_back(static_cast<char>('a' + i % 26));
    auto r = RunProcess({kProgram, password});
    ASSERT_EQ(r.exit_code, 0) << length;
    // This has to be fatal: the substr below counts on two digits for each password byte.
    ASSERT_EQ(r.out.size(), 2 * length + kEol.size()) << length;
    EXPECT_EQ(Unscramble(r.out.substr(0, 2 * length)), password) << length;
  }
}

TEST(Scramble, EveryByteValueRoundTrips) {
  std::string all;
  // NUL is left out, as no command-line argument can hold it; the other 255 values give 510
  // digits.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string digits = pwscramble::Scramble(all);
  ASSERT_EQ(digits.size(), 2 * all.size());
  // std::stoi takes upper-case digits too, so the round trip alone would not notice them.
  EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(Unscramble(digits), all);
}

}  // namespace
