// dova started as the mail server starts it: command line, settings files,
// envelope sources, exit codes and what goes to the standard streams.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dova_harness.h"

namespace {

using greylist_testing::DataRoot;
using greylist_testing::kEol;
using greylist_testing::Lines;
using greylist_testing::Store;

// The tests compare this text whole, line ends and leading tabs included, so a change to the
// program's usage text has to be repeated here. The program's name is a parameter because dova
// prints the path it was started with.
std::string Usage(const std::string& program) {
  return "use: " + program + " [--mfile MFIL] [--raddr RADDR] [--sender SNDR] [--rcpt RCPT]" +
         kEol + "\t[--generr ERR] [--rejerr ERR] [--timeo NSEC] [--cleanup] [--xnet NET]" + kEol +
         "\t[--mnet MNET] [--exptimeo NSEC] [--lametimeo NSEC] [--cfg CFIL]" + kEol +
         "\t[--rejfile RFIL] [--help]" + kEol;
}

// An envelope that the exempt list below lets through without a database.
const std::vector<std::string> kExemptRun = {
    "--xnet", "192.0.2.0,255.255.255.0", "--raddr", "[192.0.2.7]:25", "--rcpt", "a@example.org"};

// Each test gets a fresh data root of its own, so a settings file or database from one test can't
// affect the next.
class DovaRun : public ::testing::Test {
 protected:
  DataRoot dova_{DataRoot::Backing::kFiles};
};

// DovaRun is a plain fixture without a parameter, so the suites that need one add
// WithParamInterface beside it.
class UnknownArgument : public DovaRun, public ::testing::WithParamInterface<const char*> {};

// The argument stands between valid options: a good pair before it does not save the run, and what
// follows it is not needed to fail.
TEST_P(UnknownArgument, WritesUsageAndEndsWithGeneralError) {
  auto r = dova_.Run({"--rcpt", "a@example.org", GetParam(), "--timeo", "5"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, Usage(dova_.ProgramPath()));
  EXPECT_EQ(r.out, "");
}

// Option names match whole and in lower case, and a value is a separate argument, so "--timeo=5"
// is unknown. "--help" has the same outcome as a mistake: usage on standard error and code 1.
INSTANTIATE_TEST_SUITE_P(Arguments, UnknownArgument,
                         ::testing::Values("--help", "--CFG", "--timeo=5", "-h", "cleanup",
                                           "--cleanupx", "", "--raddr=1.2.3.4"));

TEST_F(DovaRun, UsageNamesTheProgramAsStarted) {
  // The "." folder in the middle makes this path differ from its tidied form, so the comparison
  // shows that the path is printed exactly as given.
  const std::string argv0 = dova_.Root() + greylist_testing::kSeparator + "." +
                            greylist_testing::kSeparator + "other-name";
  auto r = dova_.RunAs(argv0, {"--help"});
  EXPECT_EQ(r.err, Usage(argv0));
}

TEST_F(DovaRun, UsageErrorEndsWithTheGeneralErrorCodeInForceAtThatMoment) {
  dova_.WriteConf("generr = 5" + kEol);
  // Sources apply in order: the default settings file first, then the arguments from left to
  // right. "--bogus" ends the run before a later "--generr 7" is seen, which leaves the file's 5.
  EXPECT_EQ(dova_.Run({"--help"}).exit_code, 5);
  EXPECT_EQ(dova_.Run({"--generr", "7", "--bogus"}).exit_code, 7);
  EXPECT_EQ(dova_.Run({"--bogus", "--generr", "7"}).exit_code, 5);
  dova_.Write("more.conf", "generr=9\n");
  // A "--cfg" file is read at its place among the arguments, so its 9 replaces an earlier 7, while
  // a 7 after it replaces the 9.
  EXPECT_EQ(dova_.Run({"--generr", "7", "--cfg", dova_.Path("more.conf"), "--x"}).exit_code, 9);
  EXPECT_EQ(dova_.Run({"--cfg", dova_.Path("more.conf"), "--generr", "7", "--x"}).exit_code, 7);
}

TEST_F(DovaRun, UnreadableSettingsFileEndsTheRunAtOnce) {
  const std::string missing = dova_.Path("missing.conf");
  // Code 6 is in force when the file fails to open. The 8 and the "--help" behind it are never
  // reached, so neither code 8 nor the usage text appears.
  auto r = dova_.Run({"--generr", "6", "--cfg", missing, "--generr", "8", "--help"});
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(r.err, missing + ": No such file or directory" + kEol);
  EXPECT_EQ(r.out, "");
}

TEST_F(DovaRun, EmptySettingsFilePathWritesOnlyTheReason) {
  auto r = dova_.Run({"--cfg", ""});
  EXPECT_EQ(r.exit_code, 1);
  // Other open failures are reported as path, colon and reason. With an empty path that form would
  // start with a bare colon, so the prefix has to be left out.
  EXPECT_NE(r.err.rfind(": ", 0), 0u) << r.err;
#ifndef _WIN32
  EXPECT_EQ(r.err, "No such file or directory" + kEol);
#endif
}

TEST_F(DovaRun, PathTheSystemRefusesIsAnOpenFailure) {
  // A 300 character name is longer than common file systems allow. The message must still begin
  // with the full path; the reason after it is the system's wording and is not compared.
  const std::string overlong = dova_.Path(std::string(300, 'm'));
  auto r = dova_.Run({"--raddr", "192.0.2.1", "--mfile", overlong});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind(overlong + ": ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

// The cases where the store takes part run on each store.
class DovaStoreRun : public DovaRun, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so a store that is
    // missing is never selected.
    if (auto missing = greylist_testing::StoreMissing(GetParam())) GTEST_SKIP() << *missing;
    dova_.UseStore(GetParam());
  }
};

// A store nothing answers on; the case needs no server.
class UnreachableStore : public DovaRun, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    // Code 4 differs from the default general error 1 and from the rejection code 2, so the exit
    // code alone tells which way a run ended.
    dova_.WriteConf(dova_.UnreachableStoreLine(GetParam()) + "generr = 4" + kEol);
  }
};

std::string StoreCaseName(const ::testing::TestParamInfo<Store>& info) {
  return greylist_testing::StoreName(info.param);
}

TEST_P(DovaStoreRun, ExemptClientPassesWithoutTouchingTheStore) {
  auto r = dova_.Run(kExemptRun);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // This check covers the file store, where opening for an update would create the database. The
  // empty set of triplets below covers the shared store as well.
  EXPECT_FALSE(dova_.Exists("dova.dbm"));
  EXPECT_EQ(dova_.StoredTriplets(), std::set<std::string>{});
}

TEST_P(UnreachableStore, ExemptClientPassesAllTheSame) {
  // Exit code 0 instead of 4 shows that the exemption is decided without needing the store.
  EXPECT_EQ(dova_.Run(kExemptRun).exit_code, 0);
}

// The mail server then tries the message again later, with no rejection
// text to pass on.
TEST_P(UnreachableStore, CheckRunEndsWithTheGeneralErrorAndSaysWhy) {
  auto r = dova_.Run({"--raddr", "192.0.2.1", "--rcpt", "r@example.org"});
  EXPECT_EQ(r.exit_code, 4);
  // Finding the text at position 0 means the message starts with it; what follows depends on the
  // store. The cleanup run below needs the store too and fails with the same code.
  EXPECT_EQ(r.err.rfind("unable to open DB file: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dova_.Run({"--cleanup"}).exit_code, 4);
}

TEST_F(DovaRun, ValueOptionsTakeTheNextArgumentWhateverItLooksLike) {
  // "--help" is a sender here, not an option.
  std::vector<std::string> args = kExemptRun;
  // Read as an option, "--help" would end the run with usage and code 1. The client is exempt, so
  // nothing is rejected and the odd rejection file name doesn't matter.
  args.insert(args.end(), {"--sender", "--help", "--rejfile", "--cleanup"});
  EXPECT_EQ(dova_.Run(args).exit_code, 0);
}

TEST_F(DovaRun, OptionWithoutValueAtTheEndIsIgnoredAndTheEnvelopeComesFromStandardInput) {
  const std::vector<std::string> args = {"--xnet", "192.0.2.0,255.255.255.0", "--raddr",
                                         "192.0.2.7", "--rcpt"};
  // Without a recipient on standard input the envelope stays incomplete.
  auto r = dova_.Run(args, Lines({"MAIL FROM:<s@example.org>"}));
  // The trailing "--rcpt" is no usage error: the code is the general error, but standard error
  // stays empty. The second run finds its recipient on standard input, and the exempt network then
  // lets it through.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "");
  r = dova_.Run(args, Lines({"MAIL FROM:<s@example.org>", "RCPT TO:<r@example.org>"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(DovaRun, NoArgumentsReadsTheEnvelopeFromStandardInput) {
  dova_.WriteConf("xnet = 198.51.100.0,255.255.255.0" + kEol);
  auto r = dova_.Run({}, Lines({"[198.51.100.9]:4000;[192.0.2.1]:25", "MAIL FROM:<s@example.org>",
                                "RCPT TO:<r@example.org>", "", "body"},
                               "\r\n"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(DovaRun, IncompleteEnvelopeEndsWithGeneralErrorSilently) {
  // This network has an all-zero mask and exempts every IPv4 client. An envelope wrongly taken as
  // complete would therefore end with 0, not 4, and without a store being involved.
  dova_.WriteConf("xnet = 0.0.0.0,0.0.0.0" + kEol + "generr = 4" + kEol);
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  // Each case lacks the client address or the recipient. In the last one the recipient comes after
  // an empty line, which ends the head before it is read.
  const Case cases[] = {
      {{}, ""},
      {{"--raddr", "192.0.2.1"}, Lines({"MAIL FROM:<s@example.org>"})},
      {{"--rcpt", "r@example.org"}, Lines({"MAIL FROM:<s@example.org>"})},
      // The address line must come first.
      {{"--rcpt", "r@example.org"},
       Lines({"MAIL FROM:<s@example.org>", "192.0.2.1:1;192.0.2.2:25"})},
      // An unparsable remote address is dropped.
      {{"--raddr", "mail.example.org", "--rcpt", "r@example.org"}, ""},
      {{"--raddr", "192.0.2.1", "--sender", "s@example.org"},
       Lines({"", "RCPT TO:<r@example.org>"})},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto r = dova_.Run(cases[i].args, cases[i].input);
    EXPECT_EQ(r.exit_code, 4) << i;
    EXPECT_EQ(r.err, "") << i;
    EXPECT_EQ(r.out, "") << i;
  }
}

TEST_F(DovaRun, UnparsableRemoteOptionGivesWayToTheAddressLine) {
  dova_.Write("msg", Lines({"[192.0.2.7]:3456;[192.0.2.1]:25", "RCPT TO:<r@example.org>"}));
  auto r = dova_.Run({"--xnet", "192.0.2.0,255.255.255.0", "--raddr", "192.0.2.300", "--mfile",
                      dova_.Path("msg")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(DovaRun, MessageFileThatCannotBeOpenedIsReported) {
  dova_.WriteConf("generr = 3" + kEol);
  const std::string missing = dova_.Path("no-message");
  // The recipient is missing, so dova has to open the message file; a complete command line would
  // leave it alone.
  auto r = dova_.Run({"--raddr", "192.0.2.1", "--mfile", missing});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, missing + ": No such file or directory" + kEol);
  EXPECT_EQ(r.out, "");
}

TEST_F(DovaRun, FolderGivenAsAFileIsReportedWithItsPath) {
  for (const char* option : {"--mfile", "--cfg"}) {
    // "--generr" must come before the option under test, because a failing "--cfg" ends the run at
    // once. Some systems open a folder and fail at the first read, so the reason varies and just
    // the path is checked.
    auto r = dova_.Run({"--generr", "5", "--raddr", "192.0.2.1", option, dova_.Root()});
    EXPECT_EQ(r.exit_code, 5) << option;
    EXPECT_EQ(r.err.rfind(dova_.Root() + ": ", 0), 0u) << option << ": " << r.err;
    EXPECT_EQ(r.out, "") << option;
  }
}

TEST_F(DovaRun, CompleteCommandLineLeavesTheMessageFileUnread) {
  std::vector<std::string> args = kExemptRun;
  // Client and recipient make the command line complete, even without a sender. Had dova tried to
  // open this file, the run would have failed with code 1.
  args.insert(args.end(), {"--mfile", dova_.Path("never-written")});
  auto r = dova_.Run(args);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(DovaRun, MessageFileCompletesTheCommandLine) {
  // In the four-field form the client is the second field. The mask ffff:ffff:: compares the first
  // 32 bits, so 2001:db8::5 matches, and neither the empty sender nor the text after the recipient
  // makes the envelope incomplete.
  dova_.Write("msg", Lines({"x;[2001:db8::5]:2500;y;[2001:db8::1]:25", "MAIL FROM:<>",
                            "RCPT TO:<r+tag@example.org> NOTIFY=NEVER", "<<MAIL-DATA>>"},
                           "\r\n"));
  auto r = dova_.Run({"--xnet", "2001:db8::,ffff:ffff::", "--mfile", dova_.Path("msg")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(DovaRun, DefaultSettingsComeFromTheProgramsFolderOnly) {
  DataRoot elsewhere{DataRoot::Backing::kFiles};
  elsewhere.WriteConf("generr = 9" + kEol);
  dova_.WriteConf("generr = 5" + kEol);
  // Working in another folder changes nothing: the program's folder counts.
  EXPECT_EQ(dova_.Run({"--help"}, "", elsewhere.Root()).exit_code, 5);
  // A program path without a folder means the current folder.
  EXPECT_EQ(dova_.RunAs("dova", {"--help"}, "", elsewhere.Root()).exit_code, 9);
}

TEST_F(DovaRun, RootLineMovesTheDatabasesNotTheSettingsFile) {
  DataRoot other{DataRoot::Backing::kFiles};
  other.WriteConf("generr = 9" + kEol);
  dova_.WriteConf("root = " + other.Root() + kEol + "generr = 5" + kEol);
  // The two settings files differ in their code so that the result tells which was read: 9 would
  // mean that the new root's file was read too.
  EXPECT_EQ(dova_.Run({"--help"}).exit_code, 5);
}

TEST_F(DovaRun, NetworkListsAccumulateOverAllSources) {
  dova_.WriteConf(
      Lines({"xnet = 192.0.2.0,255.255.255.0", "xnet = 198.51.100.0,255.255.255.0"}, kEol));
  dova_.Write("more.conf", "xnet = 203.0.113.0,255.255.255.0\n");
  // Each client is in just one of the four networks: two from the default settings, one from the
  // extra file, one from the option. A source that replaced the earlier lists would make one of
  // these runs fail.
  for (const char* client : {"192.0.2.1", "198.51.100.1", "203.0.113.1", "10.1.2.3"}) {
    auto r = dova_.Run({"--cfg", dova_.Path("more.conf"), "--xnet", "10.0.0.0,255.0.0.0", "--raddr",
                        client, "--rcpt", "r@example.org"});
    EXPECT_EQ(r.exit_code, 0) << client;
  }
}

TEST_P(DovaStoreRun, CleanupRunIgnoresTheEnvelopeOptions) {
  if (!greylist_testing::GreylistStoreBuilt()) GTEST_SKIP() << "greylist store not built";
  // Bad envelope options would end a check run with the general error.
  auto r = dova_.Run({"--raddr", "nonsense", "--cleanup", "--mfile", dova_.Path("missing"),
                      "--rcpt", "r@example.org"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dova_.StoredTriplets(), std::set<std::string>{});
}

// Both suites take their stores from this one list, so a store added here runs in both.
const auto kStores = ::testing::Values(Store::kFiles, Store::kRedis);
INSTANTIATE_TEST_SUITE_P(Stores, DovaStoreRun, kStores, StoreCaseName);
INSTANTIATE_TEST_SUITE_P(Stores, UnreachableStore, kStores, StoreCaseName);

}  // namespace
