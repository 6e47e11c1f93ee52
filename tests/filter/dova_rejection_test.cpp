// Where a rejected message's text goes, and the exit codes around it, on
// each store. A first attempt is always greylisted, so each run here
// rejects.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dova_harness.h"

namespace {

using greylist_testing::DataRoot;
using greylist_testing::kEol;
using greylist_testing::Lines;
using greylist_testing::Store;

const std::string kRejection = "451 4.7.1 Please try again later";

class DovaRejection : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    if (!greylist_testing::GreylistStoreBuilt()) GTEST_SKIP() << "greylist store not built";
    if (auto missing = greylist_testing::StoreMissing(GetParam())) GTEST_SKIP() << *missing;
    dova_.UseStore(GetParam());
  }
  std::vector<std::string> NewTriplet(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"--raddr", "[192.0.2.9]:2525", "--rcpt", "r@example.org"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  DataRoot dova_{DataRoot::Backing::kFiles};
};

TEST_P(DovaRejection, WithoutFilesTheTextGoesToStandardOutput) {
  // A complete command line leaves standard input unread: read, this
  // address line would make the client exempt.
  const std::string exempting = Lines({"[10.0.0.1]:25;[10.0.0.2]:25"});
  auto r = dova_.Run(NewTriplet({"--xnet", "10.0.0.0,255.0.0.0"}), exempting);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, kRejection + kEol);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dova_.StoredTriplets().size(), 1u);
}

TEST_P(DovaRejection, MessageFileNamesTheRejectionFile) {
  dova_.Write("msg", "unread");
  auto r = dova_.Run(NewTriplet({"--mfile", dova_.Path("msg")}));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dova_.Read("msg.rej"), kRejection + kEol);
  EXPECT_EQ(dova_.Read("msg"), "unread");
}

TEST_P(DovaRejection, RejectionFileOptionWinsAndIsTruncated) {
  dova_.Write("answer", "an older and much longer answer that must go away\n");
  auto r = dova_.Run(NewTriplet({"--mfile", dova_.Path("msg"), "--rejfile", dova_.Path("answer")}));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dova_.Read("answer"), kRejection + kEol);
  EXPECT_FALSE(dova_.Exists("msg.rej"));
}

TEST_P(DovaRejection, TextAndCodeComeFromTheSettings) {
  dova_.WriteConf(
      Lines({"rejmsg =  451 4.7.1 Greylisted, come back later \t", "rejerr = 75"}, kEol));
  auto r = dova_.Run(NewTriplet());
  EXPECT_EQ(r.exit_code, 75);
  EXPECT_EQ(r.out, "451 4.7.1 Greylisted, come back later" + kEol);
  EXPECT_EQ(dova_.Run(NewTriplet({"--rejerr", "3"})).exit_code, 3);
}

TEST_P(DovaRejection, UncreatableRejectionFileIsAGeneralErrorAfterTheUpdate) {
  const std::string answer = dova_.Path("no-such-folder") + greylist_testing::kSeparator + "answer";
  auto r = dova_.Run(NewTriplet({"--rejfile", answer, "--generr", "6"}));
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(r.err, answer + ": No such file or directory" + kEol);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dova_.StoredTriplets().size(), 1u);
}

TEST_P(DovaRejection, LongMessagePathsKeepTheirRejectionFileApart) {
  // However long the message file's path, its rejection file is that path
  // with ".rej" appended, never the message file itself.
  const std::string folder = std::string(200, 'f');
  std::filesystem::create_directories(std::filesystem::path(dova_.Root()) / folder / folder);
  const std::string prefix =
      dova_.Path(folder + greylist_testing::kSeparator + folder) + greylist_testing::kSeparator;
  for (size_t length : {506u, 510u, 600u}) {
    ASSERT_LT(prefix.size(), length - 10);
    const std::string message = prefix + std::string(length - prefix.size(), 'm');
    testing_support::WriteFile(message, "the message");
    auto r = dova_.Run({"--raddr", "192.0.2.10", "--rcpt",
                        "r" + std::to_string(length) + "@example.org", "--mfile", message});
    EXPECT_EQ(r.exit_code, 2) << length;
    EXPECT_EQ(testing_support::ReadFile(message), "the message") << length;
    EXPECT_EQ(testing_support::ReadFile(message + ".rej"), kRejection + kEol) << length;
  }
}

TEST_P(DovaRejection, RejectionPathTheSystemRefusesIsAnOpenFailure) {
  // The message file's name is as long as a name may be; with ".rej"
  // appended it is too long, and that is reported, not shortened.
  const std::string message = dova_.Path(std::string(255, 'm'));
  auto r = dova_.Run(NewTriplet({"--mfile", message}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind(message + ".rej: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_P(DovaRejection, EnvelopeFromTheMessageFile) {
  dova_.Write("msg", Lines({"[192.0.2.44]:1234;[192.0.2.1]:25", "MAIL FROM:<s@example.org>",
                            "RCPT TO:<r@example.org>", "<<MAIL-DATA>>", "hello"}));
  auto r = dova_.Run({"--mfile", dova_.Path("msg")});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(dova_.Read("msg.rej"), kRejection + kEol);
}

// With a shared store, the data root holds no greylist.
TEST_P(DovaRejection, RootLineMovesTheDatabase) {
  DataRoot other{DataRoot::Backing::kFiles};
  dova_.WriteConf("root = " + other.Root() + kEol);
  EXPECT_EQ(dova_.Run(NewTriplet()).exit_code, 2);
  EXPECT_EQ(other.Exists("dova.dbm"), GetParam() == Store::kFiles);
  EXPECT_FALSE(dova_.Exists("dova.dbm"));
  if (GetParam() == Store::kRedis) {
    EXPECT_EQ(dova_.StoredTriplets().size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, DovaRejection, ::testing::Values(Store::kFiles, Store::kRedis),
                         [](const auto& info) { return greylist_testing::StoreName(info.param); });

}  // namespace
