// dovadb on damaged database files: the reading commands report the damage
// they meet and leave the file as it is; the writing ones mend it as dova
// does and go on, so that one run does what was asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dovadb_harness.h"
#include "gdbm_layout.h"

namespace {

using namespace dovadb_test;
namespace layout = dova::gdbm_layout;

constexpr int kPerClient = 1500;

// Two clients' triplets, enough for many buckets.
void PlantTwoClients(const Installation& in) {
  std::map<std::string, std::string> records;
  char now[16];
  std::snprintf(now, sizeof now, "%lx", static_cast<unsigned long>(std::time(nullptr)));
  const std::string text = std::string("rtime=") + now + ",mtime=" + now + ",mcnt=0,acnt=1";
  for (int i = 0; i < kPerClient; ++i) {
    records["192.0.2.1,a@x,r" + std::to_string(i)] = text;
    records["192.0.2.2,a@x,r" + std::to_string(i)] = text;
  }
  in.Plant("dova.dbm", records);
}

layout::Header HeaderOf(const std::string& file) { return *layout::HeaderFields(file); }

std::int64_t BucketOf(const std::string& file, const std::string& key_text) {
  const layout::Header header = HeaderOf(file);
  const std::size_t entry = layout::DirIndex(layout::Hash(key_text + '\0'), header.dir_bits);
  std::int64_t bucket = 0;
  std::memcpy(&bucket, file.data() + header.dir + 8 * entry, sizeof bucket);
  return bucket;
}

// A new triplet of 192.0.2.1 whose bucket lies as early in the file as
// any: cut behind it, the file still answers for it.
std::string RecipientInAnEarlyBucket(const std::string& file) {
  std::string earliest;
  for (int i = 0; i < 200; ++i) {
    const std::string rcpt = "new" + std::to_string(i);
    if (earliest.empty() ||
        BucketOf(file, "192.0.2.1,a@x," + rcpt) < BucketOf(file, "192.0.2.1,a@x," + earliest))
      earliest = rcpt;
  }
  return earliest;
}

TEST(DovadbDamage, ExplainOnAFileCutShortReportsItAndLeavesIt) {
  Installation in;
  PlantTwoClients(in);
  std::string file = in.Read("dova.dbm");
  const std::string rcpt = RecipientInAnEarlyBucket(file);
  const std::int64_t bucket_end =
      BucketOf(file, "192.0.2.1,a@x," + rcpt) + HeaderOf(file).bucket_size;
  file.resize(static_cast<std::size_t>(
      std::max<std::int64_t>(static_cast<std::int64_t>(file.size()) / 2, bucket_end)));
  ASSERT_LT(file.size(), in.Read("dova.dbm").size());
  in.Write("dova.dbm", file);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"explain", "--raddr", "192.0.2.1", "--sender", "a@x", "--rcpt",
                                 rcpt},
        {"list"},
        {"stats"}}) {
    auto r = in.Dovadb(args);
    EXPECT_EQ(r.exit_code, 3) << args[0] << ": " << r.out;
    EXPECT_NE(r.err.find("(damaged: the next dova cleanup run mends it)"), std::string::npos)
        << args[0] << ": " << r.err;
  }
  EXPECT_EQ(in.Read("dova.dbm"), file);
}

struct Damage {
  const char* name;
  void (*apply)(const Installation& in);
};

void RubbishOverTheFirstBucket(const Installation& in) {
  std::string file = in.Read("dova.dbm");
  const std::int64_t bucket = BucketOf(file, "192.0.2.1,a@x,r0");
  file.replace(static_cast<std::size_t>(bucket), HeaderOf(file).bucket_size,
               std::string(HeaderOf(file).bucket_size, 'Z'));
  in.Write("dova.dbm", file);
}

void RubbishOverTheDirectory(const Installation& in) {
  std::string file = in.Read("dova.dbm");
  const layout::Header header = HeaderOf(file);
  file.replace(static_cast<std::size_t>(header.dir), header.dir_size,
               std::string(header.dir_size, 'Z'));
  in.Write("dova.dbm", file);
}

class DovadbWriterOnDamage : public ::testing::TestWithParam<Damage> {};

// The writer mends the file, then does in the same run what it was asked
// on what the mended file holds: nothing of the client is left for a
// second run, and the other client's records that could be read stay.
TEST_P(DovadbWriterOnDamage, MendsAndGoesOn) {
  for (const std::string command : {"delete", "pass"}) {
    Installation in;
    PlantTwoClients(in);
    GetParam().apply(in);
    std::vector<std::string> args{command, "--client", "192.0.2.1"};
    if (command == "delete") args.push_back("--yes");
    auto r = in.Dovadb(args);
    EXPECT_NE(r.err.find("DB file"), std::string::npos) << command << ": " << r.err;
    EXPECT_NE(r.exit_code, 3) << command << ": " << r.err;
    const auto left = in.ListJson({"--client", "192.0.2.1", "--state", "waiting"});
    EXPECT_TRUE(left.empty()) << command << ": " << left.size() << " left";
    const std::size_t done = SplitLines(r.out).size();
    EXPECT_EQ(r.exit_code, done > 0 ? 0 : 2) << command << ": " << r.err;
    if (command == "pass") {
      EXPECT_EQ(in.ListJson({"--client", "192.0.2.1", "--state", "ripe"}).size(), done);
    }
    EXPECT_EQ(in.Dovadb(args).exit_code, command == "delete" || done == 0 ? 2 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DovadbWriterOnDamage,
                         ::testing::Values(Damage{"RubbishOverABucket", RubbishOverTheFirstBucket},
                                           Damage{"RubbishOverTheDirectory",
                                                  RubbishOverTheDirectory}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
