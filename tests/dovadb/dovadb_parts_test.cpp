// The pieces of dovadb that hold logic of their own: local times without
// the C library's cost, patterns, escaping and client networks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "client_net.h"
#include "dovadb_harness.h"
#include "escape.h"
#include "glob.h"
#include "local_time.h"
#include "socket_layer.h"

namespace {

using dovadb::LocalTimes;

// Every sample of a range, formatted by the per-hour offsets and by the C
// library, must agree.
void ExpectSameAsLibrary(std::int64_t from, std::int64_t to, std::int64_t step) {
  // One formatter and one buffer serve the whole range, so anything kept from one sample can show
  // in the next. The result is copied into got before the next round reuses text.
  LocalTimes times;
  LocalTimes::Text text;
  int mismatches = 0;
  // Stops after five mismatches, so that one wrong offset does not print thousands of failures.
  for (std::int64_t t = from; t <= to && mismatches < 5; t += step) {
    const std::string expected = dovadb_test::LocalText(t);
    const std::string got(times.Format(t, text));
    if (got != expected) ++mismatches;
    EXPECT_EQ(got, expected) << "at " << t;
  }
}

void CheckZone() {
  // The step is a day and 13 seconds, so the time of day moves on with each sample; the roughly
  // 49,700 samples sweep the clock about seven times.
  ExpectSameAsLibrary(0, 4294967295LL, 86413);        // every stored time, about daily
  // 1799 is one second short of half an hour, so the samples drift across the hour borders instead
  // of always landing on them.
  ExpectSameAsLibrary(1577836800, 1672531200, 1799);  // 2020 to 2022, each half hour
  ExpectSameAsLibrary(63072000, 94694400, 1799);      // 1972, when Monrovia changed
}

#ifdef _WIN32
TEST(LocalTimes, AgreeWithTheLibraryInThisZone) { CheckZone(); }
#else
class LocalTimesInZone : public ::testing::TestWithParam<const char*> {};

// Zones with whole-hour, half-hour and odd-minute offsets and changes.
TEST_P(LocalTimesInZone, AgreeWithTheLibrary) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv. Below, saved only tells whether
  // TZ was set at all.
  const std::string previous = saved ? saved : "";
  setenv("TZ", GetParam(), 1);
  // Makes the C library take up the new TZ before CheckZone builds its formatter.
  tzset();
  CheckZone();
  // An empty TZ is not the same as an unset one, so each case is restored in its own way for the
  // tests that follow.
  if (saved) setenv("TZ", previous.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTimesInZone,
                         ::testing::Values("UTC", "Europe/Berlin", "America/St_Johns",
                                           "Asia/Kathmandu", "Australia/Lord_Howe",
                                           "Africa/Monrovia", "Asia/Shanghai"));
#endif

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(Glob, MatchesWholeTextsWithStarsAndQuestionMarks) {
  // A star may stand for nothing, a question mark needs exactly one character, and case is
  // ignored. "*a*b*c" must let its stars stretch: in "xaxbxbxc" the last c ends the text, while a
  // further x leaves a rest that no star covers.
  const GlobCase cases[] = {
      {"a@example.org", "a@example.org", true},
      {"a@example.org", "a@example.org.x", false},
      {"A@Example.ORG", "a@example.org", true},
      {"*@example.org", "bob@example.org", true},
      {"*@example.org", "bob@example.net", false},
      {"b?b@*", "bob@x", true},
      {"b?b@*", "bb@x", false},
      {"*", "", true},
      {"", "", true},
      {"", "x", false},
      {"*a*b*c", "xaxbxbxc", true},
      {"*a*b*c", "xaxbxbxcx", false},
      {"**", "anything", true},
      {"?", "", false},
  };
  for (const GlobCase& c : cases)
    EXPECT_EQ(dovadb::GlobMatches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

TEST(Escape, LeavesOnlyPrintableAsciiAndCanBeReadBack) {
  EXPECT_EQ(dovadb::Escaped("plain@example.org"), "plain@example.org");
  EXPECT_EQ(dovadb::Escaped(std::string("a\x01\x1b[31m\x7f\xe4\\b", 11)),
            "a\\x01\\x1b[31m\\x7f\\xe4\\\\b");
  // The explicit length keeps the zero byte; from a bare literal the string would end before it.
  EXPECT_EQ(dovadb::Escaped(std::string("\0z", 2)), "\\x00z");
  std::string json;
  // The input already holds an escaped byte as four plain characters. JSON doubles its backslash,
  // so a JSON reader gets the escaped form back, not the raw byte.
  dovadb::AppendJsonString(json, "say \"hi\" \\x01");
  EXPECT_EQ(json, "\"say \\\"hi\\\" \\\\x01\"");
}

struct NetCase {
  const char* net;
  const char* address;
  bool holds;
};

TEST(ClientNet, HoldsAddressesOfItsNetworkInEveryWrittenForm) {
  ASSERT_TRUE(dova::StartSocketLayer());
  const NetCase cases[] = {
      {"192.0.2.0/24", "192.0.2.77", true},
      {"192.0.2.0/24", "192.0.3.1", false},
      {"192.0.2.64/28", "192.0.2.79", true},
      {"192.0.2.64/28", "192.0.2.80", false},
      {"192.0.2.7", "192.0.2.7", true},
      {"192.0.2.7", "192.0.2.8", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"2001:db8::/32", "2001:db8:1::5", true},
      {"2001:db8::/32", "2001:db9::5", false},
      {"2001:DB8:0::7", "2001:db8::7", true},
      {"2001:db8::/127", "2001:db8::1", true},
      {"192.0.2.0/24", "::ffff:192.0.2.5", true},  // mapped, as dova's networks see it
      {"::ffff:192.0.2.0/120", "192.0.2.5", true},
      {"192.0.2.0/24", "not-an-address", false},
  };
  for (const NetCase& c : cases) {
    const auto net = dovadb::ClientNet::Parse(c.net);
    // Ends the test here, since net is dereferenced next.
    ASSERT_TRUE(net) << c.net;
    EXPECT_EQ(net->Holds(c.address), c.holds) << c.net << " holds " << c.address;
  }
  for (const char* bad : {"192.0.2.0/33", "2001:db8::/129", "192.0.2.0/", "192.0.2.0/x",
                          "192.0.2.0/-1", "example.org", "", "/24"})
    EXPECT_FALSE(dovadb::ClientNet::Parse(bad)) << bad;
}

}  // namespace
