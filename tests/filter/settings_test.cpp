// Settings lines, settings files, the program's folder and atoi values.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "decimal.h"
#include "file_handle.h"
#include "settings.h"

namespace {

using dova::Settings;

// One line applied to fresh settings, with the value timeo must have afterwards.
struct LineCase {
  const char* line;
  std::int32_t timeo;  // 1200 (the default) when the line is ignored
};

class TimeoLine : public ::testing::TestWithParam<LineCase> {};

// Only the field is checked, not the return value. An ignored line shows itself by leaving the
// default in place, which is why no case sets 1200.
TEST_P(TimeoLine, SetsOrIgnores) {
  Settings settings;
  dova::ApplySettingsLine(settings, GetParam().line);
  EXPECT_EQ(settings.timeo, GetParam().timeo) << '"' << GetParam().line << '"';
}

// A key must match exactly, case included, but blanks around key and value are dropped. The first
// equals sign ends the key, so "timeo == 5" has the value "= 5", which reads as 0. An empty value
// is also 0 and not ignored. Numbers out of range stop at the nearest 32-bit limit.
INSTANTIATE_TEST_SUITE_P(
    Lines, TimeoLine,
    ::testing::Values(LineCase{"timeo=600", 600}, LineCase{"  \ttimeo \t=\t 600 \t ", 600},
                      LineCase{"timeo = 600\r\n", 600}, LineCase{"timeo: 600", 1200},
                      LineCase{"time_o = 600", 1200}, LineCase{"# timeo = 600", 1200},
                      LineCase{"TIMEO = 600", 1200}, LineCase{"Timeo = 600", 1200},
                      LineCase{"timeo =", 0}, LineCase{"timeo=12abc", 12},
                      LineCase{"timeo = -5", -5}, LineCase{"timeo = +7", 7},
                      LineCase{"timeo = \v 9", 9}, LineCase{"timeo", 1200},
                      LineCase{"timeo  ", 1200}, LineCase{"timeo x = 5", 1200},
                      LineCase{"=600", 1200}, LineCase{"", 1200}, LineCase{" \t ", 1200},
                      LineCase{"timeo == 5", 0}, LineCase{"timeout = 5", 1200},
                      LineCase{"timeo = 99999999999", 2147483647},
                      LineCase{"timeo = -99999999999", -2147483647 - 1}));

TEST(SettingsLine, EveryKeySetsItsField) {
  // One object takes all the lines, so a key that wrote to another's field would show up below.
  Settings settings;
  // The message has blanks at both ends and a double space inside: only the outer ones are
  // dropped, along with the tab and carriage return.
  for (const char* line : {"generr = 11", "rejerr = 12", "exptimeo = -1", "lametimeo = 0",
                           "root = /var/lib/dova", "rejmsg =  451 4.7.1 Come back  later \t\r"})
    EXPECT_TRUE(dova::ApplySettingsLine(settings, line)) << line;
  EXPECT_EQ(settings.generr, 11);
  EXPECT_EQ(settings.rejerr, 12);
  EXPECT_EQ(settings.exptimeo, -1);
  EXPECT_EQ(settings.lametimeo, 0);
  EXPECT_EQ(settings.root, "/var/lib/dova");
  EXPECT_EQ(settings.rejmsg, "451 4.7.1 Come back  later");
}

// A repeated network key adds an entry, unlike the other keys, where a later line replaces the
// value.
TEST(SettingsLine, NetworkListsAccumulateMostRecentFirst) {
  Settings settings;
  EXPECT_TRUE(dova::ApplySettingsLine(settings, "xnet = 192.0.2.0,255.255.255.0"));
  EXPECT_TRUE(dova::ApplySettingsLine(settings, "xnet = 2001:db8::,ffff:ffff::"));
  // The result is still true although nothing is added: it says that the key is known, not that
  // its value could be used.
  EXPECT_TRUE(dova::ApplySettingsLine(settings, "xnet = not-an-address,255.0.0.0"));
  EXPECT_TRUE(
      dova::ApplySettingsLine(settings, "mnet = 198.51.100.0,255.255.255.0,255.255.255.240"));
  // Asserted before front() is called, which needs a list that isn't empty. The IPv6 network was
  // given second and so stands first.
  ASSERT_EQ(settings.xnet.size(), 2u);
  EXPECT_EQ(settings.xnet.front().network.family(), AF_INET6);
  EXPECT_EQ(settings.mnet.size(), 1u);
}

TEST(Defaults, AreTheDocumentedOnes) {
  // The argument is the program's path, not its folder: root becomes that path without its last
  // part. Joining with kPathSeparator makes the cut fall in the same place on each platform.
  const Settings settings =
      dova::DefaultSettings(std::string("/opt/qelmo/filters") + dova::kPathSeparator + "dova");
  EXPECT_EQ(settings.generr, 1);
  EXPECT_EQ(settings.rejerr, 2);
  EXPECT_EQ(settings.timeo, 1200);
  EXPECT_EQ(settings.exptimeo, 3110400);
  EXPECT_EQ(settings.lametimeo, 28800);
  EXPECT_EQ(settings.root, "/opt/qelmo/filters");
  EXPECT_EQ(settings.rejmsg, "451 4.7.1 Please try again later");
  EXPECT_TRUE(settings.xnet.empty());
  EXPECT_TRUE(settings.mnet.empty());
}

// A name without a separator gives the current folder. A program directly under the top folder
// gives an empty text instead of a dot, which still works because DataPath puts a separator after
// root.
TEST(ProgramFolder, IsEverythingBeforeTheLastSeparator) {
  const std::string sep(1, dova::kPathSeparator);
  EXPECT_EQ(dova::ProgramFolder("dova"), ".");
  EXPECT_EQ(dova::ProgramFolder(""), ".");
  EXPECT_EQ(dova::ProgramFolder("a" + sep + "b" + sep + "dova"), "a" + sep + "b");
  EXPECT_EQ(dova::ProgramFolder(sep + "dova"), "");
  EXPECT_EQ(dova::ProgramFolder("." + sep + "dova"), ".");
  // 510 characters is the longest folder accepted. With one more the result falls back to the
  // current folder, not to a shortened path that could name some other place.
  const std::string longest(510, 'd');
  EXPECT_EQ(dova::ProgramFolder(longest + sep + "dova"), longest);
  EXPECT_EQ(dova::ProgramFolder(longest + "d" + sep + "dova"), ".");
}

// The length limit of ProgramFolder doesn't apply here: a root of 600 characters set by other
// means comes through whole.
TEST(DataPath, IsNeverCut) {
  Settings settings;
  settings.root = std::string(600, 'r');
  const std::string path = dova::DataPath(settings, "dova.dbm");
  EXPECT_EQ(path, settings.root + dova::kPathSeparator + "dova.dbm");
}

// A settings file with exactly these bytes, read back as a run reads it,
// through a buffer of a few bytes so that lines cross its refills.
Settings ReadBytes(const std::string& bytes) {
  // The temporary file is opened in binary mode, so carriage returns arrive as written. It is
  // declared before the source that reads its descriptor, and so is closed after it.
  dova::FileHandle file(std::tmpfile());
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  // Needed for more than the position: the source reads the descriptor directly, past the stream's
  // buffer, and rewinding also flushes what fwrite left there. Without it the source could find an
  // empty file.
  std::rewind(file.get());
  char buffer[7];
  dova::DescriptorSource source(fileno(file.get()), buffer, sizeof buffer);
  Settings settings;
  EXPECT_TRUE(dova::ReadSettingsStream(settings, source));
  return settings;
}

// The end of the input closes a line just as a line feed does, and a carriage return before the
// line feed doesn't end up in the value.
TEST(SettingsFile, LastLineNeedsNoLineEnd) {
  EXPECT_EQ(ReadBytes("generr = 3\ntimeo = 600").timeo, 600);
  EXPECT_EQ(ReadBytes("generr = 3\r\ntimeo = 600\r\n").timeo, 600);
}

TEST(SettingsFile, LaterLinesWin) {
  const Settings settings = ReadBytes("timeo = 1\ntimeo = 2\nrejmsg = a\nrejmsg = b\n");
  EXPECT_EQ(settings.timeo, 2);
  EXPECT_EQ(settings.rejmsg, "b");
}

TEST(SettingsFile, LongLinesAreReadInPiecesOf510) {
  // The rest of a long line counts as a line of its own.
  const std::string padding(510, '#');
  // The 510 marks fill the first piece exactly, so "timeo = 7" starts the next one and is obeyed,
  // although it stands on a comment line.
  EXPECT_EQ(ReadBytes(padding + "timeo = 7\n").timeo, 7);
  // One mark fewer pulls the "t" into the first piece. The rest, "imeo = 7", is no known key, and
  // the default stays.
  EXPECT_EQ(ReadBytes(std::string(509, '#') + "timeo = 7\n").timeo, 1200);
  // The key, the equals sign and the blanks take 9 of the 510 characters, leaving 501 for the
  // message. The other 99 form a line without an equals sign, which is ignored.
  const Settings settings = ReadBytes("rejmsg = " + std::string(600, 'x') + "\n");
  EXPECT_EQ(settings.rejmsg, std::string(510 - 9, 'x'));
}

// Both calls return false for a missing file. Capturing starts after the first, so the expected
// text comes from the file named by its path alone.
TEST(SettingsFile, MissingFileReportsOnlyWhenNamed) {
  Settings settings;
  settings.root = "/no/such/folder";
  EXPECT_FALSE(dova::ReadDefaultSettingsFile(settings));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(dova::ReadSettingsFile(settings, "/no/such/folder/x.conf"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "/no/such/folder/x.conf: No such file or directory\n");
}

struct DecimalCase {
  const char* text;
  std::int32_t value;
};

class Decimal : public ::testing::TestWithParam<DecimalCase> {};

// Leading blanks and one sign are accepted, and reading stops at the first character that isn't a
// digit.
TEST_P(Decimal, ReadsLikeAtoi) {
  EXPECT_EQ(dova::ParseDecimal(GetParam().text), GetParam().value) << GetParam().text;
}

// "- 5" is 0 because the sign must touch the digits, and "+0017" is 17 since a leading zero
// doesn't mean octal. Values beyond either limit stick to it however many digits follow. The
// lowest value is written as a subtraction because 2147483648 doesn't fit an int.
INSTANTIATE_TEST_SUITE_P(
    Texts, Decimal,
    ::testing::Values(DecimalCase{"", 0}, DecimalCase{"abc", 0}, DecimalCase{"42", 42},
                      DecimalCase{"  -42x", -42}, DecimalCase{"+0017", 17}, DecimalCase{"- 5", 0},
                      DecimalCase{"\t\n 8", 8}, DecimalCase{"2147483647", 2147483647},
                      DecimalCase{"2147483648", 2147483647},
                      DecimalCase{"-2147483648", -2147483647 - 1},
                      DecimalCase{"-2147483649", -2147483647 - 1},
                      DecimalCase{"123456789012345678901234567890", 2147483647}));

}  // namespace
