// `dovadb explain` against what dova then really does: for each case the
// exit code explain predicts is the one the same dova run ends with, and
// explaining changes nothing.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dovadb_harness.h"

namespace {

using namespace dovadb_test;

// One step of the table. The runs in dova_before leave records behind in the installation; args is
// then given unchanged first to explain and after that to dova.
struct ExplainCase {
  const char* name;
  std::vector<std::vector<std::string>> dova_before;  // runs that set the stage
  std::vector<std::string> args;                      // for explain and then dova
  int exit_code;                                      // what dova ends with
  std::string input = "";                             // standard input of both
};

// Two cases read this message. The second may meet the record left by the first, but under the
// default timeo that is still waiting, so both expect kRejected.
const std::string kMessage =
    "[192.0.2.9]:25;[127.0.0.1]:25\nMAIL FROM:<s+tag@x.org>\nRCPT TO:<m@x.org>\n<<MAIL-DATA>>\n";

const std::string kGroup = "198.51.100.0,255.255.255.0,255.255.255.240";

// The cases run in order on one installation, so a new case needs an address or recipient of its
// own, or it meets the records of earlier ones. A timeo of -1 makes a record ripe at once, since
// even an age of 0 is more than -1. In "group given after the address", 78 & 240 is also 64, where
// a ripe record for g@x already exists; kRejected therefore shows that a group given after the
// address does not apply to it.
std::vector<ExplainCase> Cases(const Installation& in) {
  return {
      {"new triplet", {}, {"--raddr", "192.0.2.1", "--rcpt", "a@x"}, kRejected},
      {"retry while waiting",
       {{"--raddr", "192.0.2.2", "--rcpt", "a@x"}},
       {"--raddr", "192.0.2.2", "--rcpt", "a@x"},
       kRejected},
      {"ripe",
       {{"--raddr", "192.0.2.3", "--rcpt", "a@x"}},
       {"--raddr", "192.0.2.3", "--rcpt", "a@x", "--timeo", "-1"},
       kPassed},
      {"exempt",
       {},
       {"--xnet", "192.0.2.0,255.255.255.0", "--raddr", "192.0.2.4", "--rcpt", "a@x"},
       kPassed},
      {"grouped onto a ripe record",
       {{"--mnet", kGroup, "--raddr", "198.51.100.70", "--rcpt", "g@x"}},
       {"--mnet", kGroup, "--raddr", "198.51.100.77", "--rcpt", "g@x", "--timeo", "-1"},
       kPassed},
      {"group given after the address",
       {},
       {"--raddr", "198.51.100.78", "--mnet", kGroup, "--rcpt", "g@x", "--timeo", "-1"},
       kRejected},
      {"one ripe, one new",
       {{"--raddr", "192.0.2.5", "--rcpt", "old@x"}},
       {"--raddr", "192.0.2.5", "--rcpt", "old@x", "--rcpt", "new@x", "--timeo", "-1"},
       kRejected},
      {"same new recipient twice",
       {},
       {"--raddr", "192.0.2.6", "--rcpt", "twice@x", "--rcpt", "TWICE@x", "--timeo", "-1"},
       kRejected},
      {"own rejection code", {}, {"--raddr", "192.0.2.7", "--rcpt", "a@x", "--rejerr", "7"}, 7},
      {"unreadable record", {}, {"--raddr", "192.0.2.8", "--rcpt", "bad@x", "--generr", "5"}, 5},
      {"message file", {}, {"--mfile", in.Path("message")}, kRejected},
      {"message file without recipient", {}, {"--mfile", in.Path("no-rcpt")}, 1},
      {"missing message file", {}, {"--mfile", in.Path("missing")}, 1},
      {"dropped address, then the message file",
       {},
       {"--raddr", "bogus", "--rcpt", "a@x", "--mfile", in.Path("message")},
       kRejected},
      {"settings file",
       {{"--raddr", "192.0.2.10", "--rcpt", "a@x"}},
       {"--cfg", in.Path("ripe.conf"), "--raddr", "192.0.2.10", "--rcpt", "a@x"},
       kPassed},
      {"IPv6 client", {}, {"--raddr", "[2001:db8::1]:25", "--rcpt", "a@x"}, kRejected},
      {"message on standard input",
       {},
       {},
       kRejected,
       "[192.0.2.12]:25;[127.0.0.1]:25\nRCPT TO:<in@x.org>\n"},
  };
}

// Reads the exit code from the last line alone: "decision: greylisted, exit 2 (rejerr)" gives 2.
// Output without such a line gives -1000, which no run ends with, so the comparison fails instead
// of matching by chance.
int PredictedExit(const std::string& explanation) {
  static const std::regex decision(R"(^decision: (pass|greylisted|error), exit (-?\d+))");
  std::smatch m;
  const auto lines = SplitLines(explanation);
  if (lines.empty() || !std::regex_search(lines.back(), m, decision)) return -1000;
  return std::stoi(m[2]);
}

TEST(DovadbExplain, PredictsDovasExitAndChangesNothing) {
  Installation in;
  in.Write("message", kMessage);
  in.Write("no-rcpt", "[192.0.2.9]:25;[127.0.0.1]:25\nMAIL FROM:<s@x.org>\n");
  in.Write("ripe.conf", "timeo = -1\n");
  // A record whose text cannot be parsed, for the "unreadable record" case. That case gives no
  // sender, hence "null" in the key.
  in.Plant("dova.dbm", {{"192.0.2.8,null,bad@x", "garbage"}});
  for (const ExplainCase& c : Cases(in)) {
    for (const auto& run : c.dova_before) in.Dova(run);
    // Taken after the preparing runs and compared before dova itself runs, so that a difference
    // can only come from explain.
    const std::string before = in.StoredState();
    std::vector<std::string> args{"explain"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto explained = in.Dovadb(args, c.input);
    EXPECT_EQ(explained.exit_code, 0) << c.name << ": " << explained.err;
    EXPECT_EQ(in.StoredState(), before) << c.name;
    // Explain has to go first: dova stores the first attempt of a new triplet, and explain would
    // then describe a retry.
    const auto dova = in.Dova(c.args, c.input);
    EXPECT_EQ(dova.exit_code, c.exit_code) << c.name << ": " << dova.err;
    EXPECT_EQ(PredictedExit(explained.out), dova.exit_code) << c.name << ":\n" << explained.out;
  }
}

TEST(DovadbExplain, TellsWhy) {
  Installation in;
  ASSERT_EQ(
      in.Dova({"--mnet", kGroup, "--raddr", "198.51.100.70", "--sender", "s@x", "--rcpt", "g@x"})
          .exit_code,
      kRejected);
  auto r = in.Dovadb({"explain", "--mnet", kGroup, "--raddr", "198.51.100.77", "--sender", "s@x",
                      "--rcpt", "g@x", "--rcpt", "new@x"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = SplitLines(r.out);
  // Five lines on the request, two for the new recipient, three for the known one, and two for the
  // rejection text and the decision.
  ASSERT_EQ(lines.size(), 12u) << r.out;
  EXPECT_EQ(lines[0], "remote address: '198.51.100.77'");
  EXPECT_EQ(lines[1], "exempt: no");
  EXPECT_EQ(lines[2],
            "key address: '198.51.100.64', grouped by network 198.51.100.0 mask "
            "255.255.255.0, key mask 255.255.255.240");
  EXPECT_EQ(lines[3], "sender: 's@x'");
  // The time differs from run to run, so only the start of the line is compared.
  EXPECT_EQ(lines[4].rfind("now: ", 0), 0u);
  // new@x is explained first although it was given last.
  EXPECT_EQ(lines[5], "triplet '198.51.100.64,s@x,new@x'");
  EXPECT_EQ(lines[6], "  no record: new, greylisted; dova stores its first attempt");
  EXPECT_EQ(lines[7], "triplet '198.51.100.64,s@x,g@x'");
  EXPECT_EQ(lines[8].rfind("  record: first seen ", 0), 0u) << lines[8];
  EXPECT_NE(lines[9].find("not more than timeo 1200: waiting, greylisted"), std::string::npos);
  EXPECT_EQ(lines[10], "rejection text '451 4.7.1 Please try again later' goes to standard output");
  EXPECT_EQ(lines[11], "decision: greylisted, exit 2 (rejerr)");

  auto exempt = in.Dovadb({"explain", "--xnet", "198.51.100.0,255.255.255.128", "--raddr",
                           "198.51.100.77", "--rcpt", "g@x"});
  EXPECT_NE(exempt.out.find("exempt: yes, network 198.51.100.0 mask 255.255.255.128"),
            std::string::npos)
      << exempt.out;
}

}  // namespace
