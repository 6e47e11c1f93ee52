// dovadb started as an administrator starts it, beside dova in one
// folder, on databases that real dova runs wrote: each command, the
// filters, the formats read back, and what it says when things go wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dovadb_harness.h"
#include "qelmo_version.h"
#include "records.h"

namespace {

using namespace dovadb_test;

// Four clients, five triplets: four waiting, one passed by dovadb and then
// by dova.
class Seeded : public ::testing::Test {
 protected:
  // Each first check of a new triplet is rejected and leaves a waiting record; the one with two
  // recipients leaves two. Henry is first written with capitals and later in lower case, and must
  // still be the same triplet. An ASSERT that fails here keeps the test body from running on half
  // a setup.
  void SetUp() override {
    ASSERT_EQ(in_.Check("192.0.2.10", "alice@example.org", {"bob@example.net"}).exit_code,
              kRejected);
    ASSERT_EQ(in_.Check("192.0.2.11", "carol@example.org", {"dave@example.net", "erin@example.net"})
                  .exit_code,
              kRejected);
    ASSERT_EQ(in_.Check("[2001:db8::7]:25", "frank@example.org", {"gina@example.net"}).exit_code,
              kRejected);
    ASSERT_EQ(in_.Check("198.51.100.5", "Henry@Example.org", {"ivy@example.net"}).exit_code,
              kRejected);
    auto pass = in_.Dovadb({"pass", "--raddr", "198.51.100.5", "--sender", "henry@example.org",
                            "--rcpt", "ivy@example.net"});
    ASSERT_EQ(pass.exit_code, 0) << pass.err;
    // The second check passes because the record is now ripe, and it raises the record's passed
    // count to 1, which the JSON test relies on.
    ASSERT_EQ(in_.Check("198.51.100.5", "henry@example.org", {"ivy@example.net"}).exit_code,
              kPassed);
  }

  // The recipients of the records a listing with `options` shows.
  std::set<std::string> Recipients(const std::vector<std::string>& options) const {
    // A set ignores the order of the listing. It would also merge equal recipients, so tests that
    // seed more records need distinct ones, as the five here are.
    std::set<std::string> found;
    for (const auto& row : in_.ListJson(options)) found.insert(row["recipient"].Text());
    return found;
  }

  // GoogleTest builds a new fixture for each test, so every test starts from its own folder and
  // may change the records freely.
  Installation in_;
};

// Returns the first match as a pointer into rows, valid only while that vector lives unchanged, or
// nullptr when no row has the recipient. Callers check it before use.
const JsonValue* Find(const std::vector<JsonValue>& rows, const std::string& recipient) {
  for (const auto& row : rows)
    if (row["recipient"].Text() == recipient) return &row;
  return nullptr;
}

TEST(DovadbUsage, HelpAndBadUsage) {
  Installation in;
  auto help = in.Dovadb({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("use: "), std::string::npos);
  EXPECT_NE(help.out.find("Exit codes: 0 done, 1 bad usage, 2 nothing matched, 3 database error"),
            std::string::npos);
  EXPECT_EQ(in.Dovadb({"list", "--help"}).exit_code, 0);
  // Besides misspelt words and values, the cases fix which options belong together: list and
  // explain do not swap --raddr and --client, lame records cannot be picked by sender, stats has
  // no CSV, and pass and delete refuse to run with no selection. A triplet and a filter cannot be
  // mixed in one delete.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"lsit"},
      {"list", "--bogus"},
      {"list", "--csv", "--json"},
      {"list", "--state", "ready"},
      {"list", "--client", "192.0.2.0/33"},
      {"list", "--client"},
      {"list", "--raddr", "192.0.2.1"},
      {"list", "--lame", "--sender", "a@x"},
      {"stats", "--csv"},
      {"explain", "--client", "192.0.2.1"},
      {"pass"},
      {"pass", "--yes", "--client", "192.0.2.1"},
      {"delete"},
      {"delete", "--raddr", "192.0.2.1", "--rcpt", "r@x", "--client", "192.0.2.1"},
      {"delete", "--raddr", "192.0.2.1"},  // a triplet needs a recipient
      {"list", "--cfg", in.Path("missing.conf")},
  };
  // Bad usage must leave standard output empty, so that a script reading it never takes an error
  // text for records.
  for (const auto& args : bad) {
    auto r = in.Dovadb(args);
    EXPECT_EQ(r.exit_code, 1) << ::testing::PrintToString(args);
    EXPECT_NE(r.err, "") << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
  }
}

// The version an administrator quotes is the one the packages are named
// after.
TEST(DovadbUsage, VersionIsTheProjectVersion) {
  Installation in;
  auto r = in.Dovadb({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string("dovadb ") + QELMO_VERSION + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Seeded, ListsEveryRecordInAlignedColumns) {
  auto r = in_.Dovadb({"list"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = SplitLines(r.out);
  // The header and one line for each of the five records.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  const std::string& header = lines[0];
  // rfind with position 0 tests only the start of the string, so it means "begins with".
  EXPECT_EQ(header.rfind("CLIENT ", 0), 0u) << header;
  // Every text column starts where its heading starts.
  for (const char* heading : {"SENDER", "RECIPIENT", "STATE", "CLEANUP", "FIRST", "LAST"}) {
    // The heading's offset in the first line is the offset its cells must have in every other
    // line.
    const size_t column = header.find(heading);
    ASSERT_NE(column, std::string::npos) << heading;
    for (size_t i = 1; i < lines.size(); ++i) {
      // A cell must begin exactly at that offset with two spaces before it. A value wider than its
      // column would push later cells to the right and fail one of these two checks.
      EXPECT_NE(lines[i][column], ' ') << heading << " in " << lines[i];
      EXPECT_EQ(lines[i].substr(column - 2, 2), "  ") << heading << " in " << lines[i];
    }
  }
  const auto ivy = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("ivy@example.net") != std::string::npos;
  });
  // Checked before the iterator is dereferenced below.
  ASSERT_NE(ivy, lines.end());
  EXPECT_EQ(ivy->rfind("198.51.100.5 ", 0), 0u);
  EXPECT_NE(ivy->find("henry@example.org"), std::string::npos);
  // The spaces around the word make it match a whole cell and not part of a longer word.
  EXPECT_NE(ivy->find(" ripe "), std::string::npos);
}

TEST_F(Seeded, JsonCarriesWhatDovaStoredAndHowItJudgesIt) {
  const auto rows = in_.ListJson();
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& row : rows) {
    // The record of ivy is the only one that dovadb passed and dova then let through, so it alone
    // is ripe with one pass. Its attempts stay at 1: the rejected check counts there, the passed
    // one does not.
    const bool ivy = row["recipient"].Text() == "ivy@example.net";
    EXPECT_EQ(row["state"].Text(), ivy ? "ripe" : "waiting");
    EXPECT_EQ(row["cleanup"].Text(), "keep");
    EXPECT_EQ(row["passed"].Number(), ivy ? 1 : 0);
    EXPECT_EQ(row["attempts"].Number(), 1);
    // The expected text is made from the raw seconds by the C library, so dovadb's own formatting
    // is not compared with itself.
    EXPECT_EQ(row["first"].Text(), LocalText(row["rtime"].Number()));
    EXPECT_EQ(row["last"].Text(), LocalText(row["mtime"].Number()));
  }
  const JsonValue* gina = Find(rows, "gina@example.net");
  ASSERT_TRUE(gina);
  // The check was given "[2001:db8::7]:25"; the stored client has neither brackets nor port.
  EXPECT_EQ((*gina)["client"].Text(), "2001:db8::7");
  EXPECT_EQ((*gina)["sender"].Text(), "frank@example.org");
}

TEST_F(Seeded, CsvHoldsTheSameAsJson) {
  auto r = in_.Dovadb({"list", "--csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), 6u);
  const auto names = CsvFields(lines[0]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"client", "sender", "recipient", "state", "cleanup", "first",
                                      "last", "passed", "attempts", "rtime", "mtime"}));
  // A second run of dovadb gives the rows to compare with. That works because listing leaves
  // counts and times as they were.
  const auto rows = in_.ListJson();
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto fields = CsvFields(lines[i]);
    ASSERT_EQ(fields.size(), names.size()) << lines[i];
    // Rows are paired by recipient, the third CSV column, so the two formats need not list records
    // in the same order.
    const JsonValue* row = Find(rows, fields[2]);
    ASSERT_TRUE(row) << lines[i];
    for (size_t f = 0; f < names.size(); ++f) {
      const JsonValue& value = (*row)[names[f]];
      // JSON keeps numbers and texts apart while CSV has only text, so a number is turned into its
      // decimal digits first: attempts 1 must read "1".
      const std::string expected = std::holds_alternative<std::int64_t>(value.value)
                                       ? std::to_string(value.Number())
                                       : value.Text();
      EXPECT_EQ(fields[f], expected) << names[f];
    }
  }
}

struct FilterCase {
  std::vector<std::string> options;
  std::set<std::string> recipients;
};

TEST_F(Seeded, FiltersPickRecordsByClientSenderRecipientAndState) {
  const std::vector<FilterCase> cases = {
      {{"--client", "192.0.2.0/24"}, {"bob@example.net", "dave@example.net", "erin@example.net"}},
      {{"--client", "192.0.2.11"}, {"dave@example.net", "erin@example.net"}},
      {{"--client", "2001:db8::/32"}, {"gina@example.net"}},
      {{"--client", "2001:DB8:0:0::7"}, {"gina@example.net"}},
      {{"--client", "::ffff:192.0.2.10"}, {"bob@example.net"}},
      {{"--client", "192.0.2.10", "--client", "198.51.100.0/24"},
       {"bob@example.net", "ivy@example.net"}},
      {{"--state", "ripe"}, {"ivy@example.net"}},
      {{"--state", "waiting", "--client", "198.51.100.0/24"}, {}},
      {{"--sender", "carol@*"}, {"dave@example.net", "erin@example.net"}},
      {{"--sender", "HENRY@example.org"}, {"ivy@example.net"}},
      {{"--rcpt", "e?in@*"}, {"erin@example.net"}},
      {{"--rcpt", "*@EXAMPLE.NET", "--client", "192.0.2.10"}, {"bob@example.net"}},
      {{"--client", "10.0.0.0/8"}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Recipients(c.options), c.recipients) << ::testing::PrintToString(c.options);
  auto none = in_.Dovadb({"list", "--client", "10.0.0.0/8"});
  // Finding nothing has an exit code of its own, 2, so a script can tell it from a failure. The
  // table then prints not even its header, whereas CSV keeps it.
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.out, "");
  auto none_csv = in_.Dovadb({"list", "--client", "10.0.0.0/8", "--csv"});
  EXPECT_EQ(none_csv.exit_code, 2);
  EXPECT_EQ(SplitLines(none_csv.out).size(), 1u);  // the header only
}

// The cleanup column and stats say what dova's own cleanup then does.
TEST_F(Seeded, CleanupColumnAndStatsAgreeWithARealCleanup) {
  // With a limit of -1 second even a record made just now is past it, so the test need not wait.
  // The real cleanup below gets the same limit, or forecast and outcome could not agree.
  const std::vector<std::string> limits = {"--lametimeo", "-1"};
  auto before = in_.ListJson(limits);
  ASSERT_EQ(before.size(), 5u);
  // Collects what the forecast says will stay, to be compared with what is really left after
  // dova's cleanup.
  std::set<std::string> kept;
  for (const auto& row : before) {
    const bool ivy = row["recipient"].Text() == "ivy@example.net";
    EXPECT_EQ(row["cleanup"].Text(), ivy ? "keep" : "lame");
    if (row["cleanup"].Text() == "keep") kept.insert(row["recipient"].Text());
  }
  auto stats = in_.Dovadb({"stats", "--json", "--lametimeo", "-1"});
  ASSERT_EQ(stats.exit_code, 0) << stats.err;
  auto s = ParseJson(stats.out);
  ASSERT_TRUE(s) << stats.out;
  EXPECT_EQ((*s)["greylist"]["records"].Number(), 5);
  EXPECT_EQ((*s)["greylist"]["waiting"].Number(), 4);
  EXPECT_EQ((*s)["greylist"]["ripe"].Number(), 1);
  EXPECT_EQ((*s)["greylist"]["cleanup"]["lame"].Number(), 4);
  EXPECT_EQ((*s)["greylist"]["cleanup"]["expired"].Number(), 0);
  // Only checked to be above zero, because the size depends on where the greylist is kept.
  EXPECT_GT((*s)["greylist"]["bytes"].Number(), 0);

  ASSERT_EQ(in_.Dova({"--cleanup", "--lametimeo", "-1"}).exit_code, 0);
  EXPECT_EQ(Recipients({}), kept);
  // Only ivy's record is left, so the first row is that one. It has passed before, so the limit
  // that ends it is the expiry one, and it is called expired instead of lame.
  EXPECT_EQ(in_.ListJson({"--exptimeo", "-1"})[0]["cleanup"].Text(), "expired");

  auto lame = in_.ListJson({"--lame"});
  std::map<std::string, std::int64_t> counts;
  for (const auto& row : lame) counts[row["client"].Text()] = row["count"].Number();
  EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{
                        {"192.0.2.10", 1}, {"192.0.2.11", 2}, {"2001:db8::7", 1}}));
  EXPECT_EQ(in_.ListJson({"--lame", "--client", "192.0.2.0/24"}).size(), 2u);

  // Asked again because the cleanup has moved the four waiting triplets to the lame counts: 1 + 2
  // + 1 over three clients.
  stats = in_.Dovadb({"stats", "--json"});
  s = ParseJson(stats.out);
  ASSERT_TRUE(s) << stats.out;
  EXPECT_EQ((*s)["lame"]["clients"].Number(), 3);
  EXPECT_EQ((*s)["lame"]["triplets"].Number(), 4);
  const auto& top = (*s)["lame"]["top"].Items();
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0]["client"].Text(), "192.0.2.11");
  EXPECT_EQ(top[0]["count"].Number(), 2);
  auto text = in_.Dovadb({"stats"});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_NE(text.out.find("most lame clients\n  192.0.2.11"), std::string::npos) << text.out;
}

// More lame clients than the trimmed list of candidates holds: the ten
// with most lame entries come first, ties in client order.
TEST(DovadbStats, TenClientsWithMostLameEntries) {
  Installation in;
  constexpr int kClients = 700, kCounts = 350;  // each count held by two clients
  std::map<std::string, std::string> lame;
  std::vector<std::pair<std::int64_t, std::string>> expected;
  std::int64_t triplets = 0;
  for (int i = 0; i < kClients; ++i) {
    // The number is split over the last two parts of the address, which keeps all 700 clients
    // distinct and each part below 256.
    const std::string client = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    const int count = i % kCounts + 1;
    lame[client] = dova::FormatLameRecord({1000, 2000, count});
    // The count is stored negated so that a plain ascending sort puts the largest first and breaks
    // ties by the client's text. The sign is turned back when the result is compared.
    expected.emplace_back(-count, client);
    triplets += count;
  }
  // Planted directly, because making these counts through dova would take 122,850 rejected
  // triplets.
  in.Plant("dova-lame.dbm", lame);
  std::sort(expected.begin(), expected.end());
  expected.resize(10);

  auto r = in.Dovadb({"stats", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto s = ParseJson(r.out);
  ASSERT_TRUE(s) << r.out;
  EXPECT_EQ((*s)["lame"]["clients"].Number(), kClients);
  // The total must cover every client, not only the ten that are shown.
  EXPECT_EQ((*s)["lame"]["triplets"].Number(), triplets);
  const auto& top = (*s)["lame"]["top"].Items();
  ASSERT_EQ(top.size(), expected.size());
  for (size_t i = 0; i < top.size(); ++i) {
    EXPECT_EQ(top[i]["client"].Text(), expected[i].second) << i;
    EXPECT_EQ(top[i]["count"].Number(), -expected[i].first) << i;
  }
  const std::string text = in.Dovadb({"stats"}).out;
  const size_t heading = text.find("most lame clients\n");
  ASSERT_NE(heading, std::string::npos) << text;
  // The heading and ten clients. Everything after the heading is counted, so the list must also be
  // the last part of the output.
  EXPECT_EQ(SplitLines(text.substr(heading)).size(), 11u) << text;
}

TEST_F(Seeded, PassLetsTheNextMessageThrough) {
  auto client = in_.Dovadb({"pass", "--client", "192.0.2.11"});
  ASSERT_EQ(client.exit_code, 0) << client.err;
  auto lines = SplitLines(client.out);
  // Sorted because the order in which a filter finds the records is no part of what is tested.
  std::sort(lines.begin(), lines.end());
  const std::string made = "made ripe: '192.0.2.11,carol@example.org,";
  EXPECT_EQ(lines, (std::vector<std::string>{made + "dave@example.net' (was waiting)",
                                             made + "erin@example.net' (was waiting)"}));
  // The same check was rejected in SetUp; it passes only if both recipients were made ripe.
  EXPECT_EQ(in_.Check("192.0.2.11", "carol@example.org", {"dave@example.net", "erin@example.net"})
                .exit_code,
            kPassed);

  // A triplet never seen is created ripe; one already ripe stays as it is.
  auto named = in_.Dovadb({"pass", "--raddr", "[203.0.113.9]:25", "--sender", "new@example.org",
                           "--rcpt", "ivy@example.net", "--rcpt", "Other@Example.net"});
  ASSERT_EQ(named.exit_code, 0) << named.err;
  // The order is compared as well: the recipient given last is reported first.
  EXPECT_EQ(named.out,
            "created ripe: '203.0.113.9,new@example.org,other@example.net'\n"
            "created ripe: '203.0.113.9,new@example.org,ivy@example.net'\n");
  EXPECT_EQ(in_.Check("203.0.113.9", "new@example.org", {"other@example.net"}).exit_code, kPassed);
  auto again = in_.Dovadb({"pass", "--raddr", "198.51.100.5", "--sender", "henry@example.org",
                           "--rcpt", "ivy@example.net"});
  // Running pass twice is harmless to the record and is reported in its own words, so the user
  // sees that nothing had to change.
  EXPECT_EQ(again.out, "already ripe: '198.51.100.5,henry@example.org,ivy@example.net'\n");
  EXPECT_EQ(in_.Dovadb({"pass", "--client", "10.0.0.0/8"}).exit_code, 2);
}

TEST_F(Seeded, DeleteNeedsYesForMoreThanOneRecord) {
  auto refused = in_.Dovadb({"delete", "--client", "192.0.2.11"});
  // Refusing counts as bad usage, exit code 1. The message gives the number of matches, and the
  // listing after it shows that both records are still there.
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "2 records match; add --yes to delete them all\n");
  EXPECT_EQ(Recipients({"--client", "192.0.2.11"}).size(), 2u);

  auto deleted = in_.Dovadb({"delete", "--client", "192.0.2.11", "--yes"});
  EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
  EXPECT_EQ(SplitLines(deleted.out).size(), 2u);
  EXPECT_TRUE(Recipients({"--client", "192.0.2.11"}).empty());

  // A triplet that names one record needs no --yes.
  auto one = in_.Dovadb({"delete", "--raddr", "192.0.2.10", "--sender", "alice@example.org",
                         "--rcpt", "bob@example.net"});
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.out, "deleted: '192.0.2.10,alice@example.org,bob@example.net' (waiting)\n");
  auto gone = in_.Dovadb({"delete", "--raddr", "192.0.2.10", "--sender", "alice@example.org",
                          "--rcpt", "bob@example.net"});
  // The same command again finds nothing, which is exit code 2 and not an error.
  EXPECT_EQ(gone.exit_code, 2);
  // dova starts the triplet afresh.
  EXPECT_EQ(in_.Check("192.0.2.10", "alice@example.org", {"bob@example.net"}).exit_code, kRejected);

  ASSERT_EQ(in_.Dova({"--cleanup", "--lametimeo", "-1"}).exit_code, 0);
  EXPECT_EQ(in_.Dovadb({"delete", "--lame"}).exit_code, 1);  // two clients
  // The network narrows the two lame clients to one, so this delete goes ahead without --yes and
  // leaves the entry of 192.0.2.10.
  auto lame = in_.Dovadb({"delete", "--lame", "--client", "2001:db8::/32"});
  EXPECT_EQ(lame.exit_code, 0) << lame.err;
  EXPECT_EQ(lame.out, "deleted: lame '2001:db8::7' (count 1)\n");
  EXPECT_EQ(in_.ListJson({"--lame"}).size(), 1u);
}

TEST(DovadbOddBytes, NamesArePrintedEscapedInEveryFormat) {
  Installation in;
  // Lower case: keys are stored so.
  const std::string recipient = std::string("evil\x01\x1b[2j\x7f\xe4\xbd\xa0@x", 15);
  ASSERT_EQ(in.Check("192.0.2.1", "back\\slash@x", {recipient}).exit_code, kRejected);
  // Every byte outside printable ASCII becomes \x and two hex digits. The bytes e4 bd a0 form one
  // valid UTF-8 character, yet they are shown one by one as well.
  const std::string shown = "evil\\x01\\x1b[2j\\x7f\\xe4\\xbd\\xa0@x";
  for (const char* format : {"", "--csv", "--json"}) {
    std::vector<std::string> args{"list"};
    // The empty format stands for the default table, which is asked for by giving no option.
    if (*format) args.push_back(format);
    auto r = in.Dovadb(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Works whether char is signed or not: a byte above 0x7f is then either negative and fails the
    // lower bound, or large and fails the upper one.
    for (char c : r.out)
      EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << format << ": byte " << int(c);
    if (std::string(format) != "--json") {  // JSON doubles the backslashes; read back below
      EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
    }
  }
  const auto rows = in.ListJson();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["recipient"].Text(), shown);
  // The sender has one backslash. Two are left after the JSON is read, because dovadb's own
  // escaping doubled it before JSON quoting was applied.
  EXPECT_EQ(rows[0]["sender"].Text(), "back\\\\slash@x");
  // On the command line the names are given raw, not in their escaped form; only the output is
  // escaped.
  auto deleted = in.Dovadb(
      {"delete", "--raddr", "192.0.2.1", "--sender", "back\\slash@x", "--rcpt", recipient});
  EXPECT_EQ(deleted.out, "deleted: '192.0.2.1,back\\\\slash@x," + shown + "' (waiting)\n");
}

// Both find the databases where dova.conf in their folder, or --cfg, says.
TEST(DovadbSettings, DataRootAndLimitsComeFromWhereDovaTakesThem) {
  Installation in;
  // With a shared store the records are not in the data root, so a changed root would show
  // nothing.
  if (in.OnStore()) GTEST_SKIP() << "the data root holds the files only";
  std::filesystem::create_directory(in.Path("data"));
  // The limit of -1 makes any record ripe as soon as it exists. The first check is still rejected,
  // because a new triplet has no record to be judged by.
  in.Write("dova.conf", "root = " + in.Path("data") + "\ntimeo = -1\n");
  ASSERT_EQ(in.Check("192.0.2.1", "a@x", {"r@x"}).exit_code, kRejected);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(in.Path("data")) / "dova.dbm"));
  auto rows = in.ListJson();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["state"].Text(), "ripe");  // timeo -1 from dova.conf
  // An option on the command line wins over dova.conf: under a limit of 1200 seconds the record
  // just made is still waiting.
  EXPECT_EQ(in.ListJson({"--timeo", "1200"})[0]["state"].Text(), "waiting");

  in.Write("other.conf", "root = " + in.Root() + "\n");
  // The other settings point to the program folder, where no database was made, since dova wrote
  // to "data". A missing database counts as an empty one: list finds no match, and stats reports
  // zero records.
  EXPECT_EQ(in.Dovadb({"list", "--cfg", in.Path("other.conf")}).exit_code, 2);
  auto stats = in.Dovadb({"stats", "--cfg", in.Path("other.conf")});
  EXPECT_NE(stats.out.find("records          0\n"), std::string::npos) << stats.out;
}

// Started by its bare name from another folder, as a shell starts what
// it finds through PATH, dovadb still reads the dova.conf beside its own
// file, and makes nothing in the folder it was started from.
TEST(DovadbSettings, FoundBesideItsOwnFileWhenStartedThroughPath) {
  Installation in;
  in.Write("dova.conf", "timeo = -1\n");
  ASSERT_EQ(in.Check("192.0.2.1", "a@x", {"r@x"}).exit_code, kRejected);
  testing_support::TempDir elsewhere;
  testing_support::ProcessOptions options;
  // The file to run is named apart from the first argument, which stays the bare name. A program
  // that looked for its folder in that argument would look in the wrong place.
  options.program = in.Path(kDovadb);
  options.working_dir = elsewhere.path().string();
  auto r = testing_support::RunProcess({kDovadb, "list", "--csv"}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The state proves which settings were read: under the default limit a record this young would
  // be waiting.
  EXPECT_NE(r.out.find("192.0.2.1,a@x,r@x,ripe,"), std::string::npos) << r.out;  // timeo -1
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST(DovadbErrors, DatabaseThatCannotBeReadIsAClearError) {
  Installation in;
  if (in.OnStore()) GTEST_SKIP() << "about the files";
  // The data root itself is missing, which is an error, unlike a missing database file in an
  // existing folder.
  in.Write("dova.conf", "root = " + in.Path("no-such-folder") + "\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, {"stats"}, {"pass", "--client", "192.0.2.0/24"}}) {
    auto r = in.Dovadb(args);
    EXPECT_EQ(r.exit_code, 3) << args[0];
    EXPECT_NE(r.err.find("unable to open DB file: file='"), std::string::npos) << r.err;
  }

  Installation garbage;
  // 20,000 equal bytes, which no database header matches.
  garbage.Write("dova.dbm", std::string(20000, 'x'));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"},
        {"stats"},
        {"explain", "--raddr", "192.0.2.1", "--rcpt", "r@x"}}) {
    auto r = garbage.Dovadb(args);
    EXPECT_EQ(r.exit_code, 3) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("DB file"), std::string::npos) << r.err;
  }
  // The commands above only read, so they must not have repaired, replaced or cut the file.
  EXPECT_EQ(garbage.Read("dova.dbm"), std::string(20000, 'x'));
  // A writer heals as a check run would: the rubbish is kept aside and a
  // new database started, in which nothing matches.
  auto r = garbage.Dovadb({"delete", "--client", "192.0.2.1"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("started a new DB file"), std::string::npos) << r.err;
  const std::size_t kept = r.err.find("kept='");
  ASSERT_NE(kept, std::string::npos) << r.err;
  // Skips the six characters of kept=' so that start is the first character of the path; the path
  // then runs to the next quote.
  const std::size_t start = kept + 6;
  const std::string kept_path = r.err.substr(start, r.err.find('\'', start) - start);
  // Opened as binary so that no platform translates bytes before they are compared with what was
  // written.
  std::ifstream copy(kept_path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), std::string(20000, 'x'));
}

// A shared store nobody answers on: every command says so in one line
// that names the store, never its password, and ends with exit code 3.
TEST(DovadbErrors, StoreThatCannotBeReachedIsADatabaseError) {
  Installation in;
  // Nothing is expected to listen on port 1 of this machine, so the connection fails.
  in.Write("dova.conf", "store = redis://127.0.0.1:1/3\nstorepass = secret\n");
  const std::vector<std::string> triplet = {"--raddr", "192.0.2.1", "--rcpt", "r@x"};
  // The loop variable is a copy, because some of the commands are extended below.
  for (std::vector<std::string> args : {std::vector<std::string>{"list"},
                                        {"list", "--lame"},
                                        {"stats"},
                                        {"explain"},
                                        {"pass"},
                                        {"delete"},
                                        {"delete", "--lame", "--yes"}}) {
    // explain, pass and delete standing alone need a triplet. Without one they would end as bad
    // usage with exit code 1, and the store would never be tried.
    if (args.size() == 1 && args[0] != "list" && args[0] != "stats")
      args.insert(args.end(), triplet.begin(), triplet.end());
    auto r = in.Dovadb(args);
    EXPECT_EQ(r.exit_code, 3) << args[0];
    // The message must begin the output, and with exactly one line end counted below, nothing else
    // can come before or after it.
    EXPECT_EQ(r.err.rfind("unable to open DB file: store='redis://127.0.0.1:1/3' error='", 0), 0u)
        << args[0] << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos);
    EXPECT_EQ(r.out.find("secret"), std::string::npos);
  }
}

// The first bucket of a database file made unreadable, as a writer killed
// half way can leave it: its count of free places far too large.
void DamageFirstBucket(const Installation& in, const std::string& name) {
  // Follows the file's own offsets: eight bytes at position 8 give the directory, its first entry
  // gives the bucket, and the first four bytes there are overwritten. Each ASSERT guards the
  // memcpy after it. A failed one leaves only this function, so the caller would go on with an
  // intact file.
  std::string file = in.Read(name);
  std::int64_t directory = 0, bucket = 0;
  ASSERT_GT(file.size(), 16u);
  std::memcpy(&directory, file.data() + 8, sizeof directory);  // the header's directory offset
  // As an unsigned number a negative offset becomes huge, so this one comparison rejects offsets
  // at either end.
  ASSERT_LT(static_cast<size_t>(directory) + 8, file.size());
  std::memcpy(&bucket, file.data() + directory, sizeof bucket);
  ASSERT_LT(static_cast<size_t>(bucket) + 4, file.size());
  const std::int32_t too_many = 0x7fffffff;
  std::memcpy(file.data() + bucket, &too_many, sizeof too_many);
  // The size stays the same; only those four bytes differ, so the header still looks sound and the
  // damage shows up only when the bucket is read.
  in.Write(name, file);
}

// Reading commands report a damaged file and leave it be; writing ones
// mend it as dova does, through the same open and fetch.
TEST(DovadbErrors, DamagedDatabaseIsReportedByReadersAndMendedByWriters) {
  Installation in;
  if (in.OnStore()) GTEST_SKIP() << "about the files";
  ASSERT_EQ(in.Check("192.0.2.1", "a@x", {"r@x"}).exit_code, kRejected);
  DamageFirstBucket(in, "dova.dbm");
  // Taken after the damage, to show below that the readers left the file exactly so.
  const std::string damaged = in.Read("dova.dbm");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"},
        {"stats"},
        {"explain", "--raddr", "192.0.2.1", "--sender", "a@x", "--rcpt", "r@x"}}) {
    auto r = in.Dovadb(args);
    EXPECT_EQ(r.exit_code, 3) << args[0];
    EXPECT_NE(r.err.find("(damaged: the next dova cleanup run mends it)"), std::string::npos)
        << r.err;
  }
  EXPECT_EQ(in.Read("dova.dbm"), damaged);
  // The writing command succeeds in spite of the damage and mentions the repair on standard error
  // only.
  auto pass = in.Dovadb({"pass", "--raddr", "192.0.2.1", "--sender", "a@x", "--rcpt", "r@x"});
  EXPECT_EQ(pass.exit_code, 0) << pass.err;
  EXPECT_NE(pass.err.find("recovered damaged DB file"), std::string::npos) << pass.err;
  // One record, whether it was saved from the damaged file or created anew by pass. The check
  // after it shows that the record is ripe and that dova can use the mended file.
  EXPECT_EQ(in.ListJson().size(), 1u);
  EXPECT_EQ(in.Check("192.0.2.1", "a@x", {"r@x"}).exit_code, kPassed);
}

// A record dova cannot parse fails its messages until cleanup removes it;
// dovadb shows it as such.
TEST(DovadbErrors, UnreadableRecordIsShownAndCleanupTakesIt) {
  Installation in;
  ASSERT_EQ(in.Check("192.0.2.1", "a@x", {"good@x"}).exit_code, kRejected);
  // The value of rtime is not a number, so the record exists but cannot be parsed.
  in.Plant("dova.dbm", {{"192.0.2.1,a@x,bad@x", "rtime=zz"}});
  const auto rows = in.ListJson();
  ASSERT_EQ(rows.size(), 2u);
  const JsonValue* bad = Find(rows, "bad@x");
  ASSERT_TRUE(bad);
  EXPECT_EQ((*bad)["state"].Text(), "unreadable");
  // Chosen by being unreadable and not by age: the default limits apply here, and the good record
  // made moments ago stays.
  EXPECT_EQ((*bad)["cleanup"].Text(), "lame");
  // Fields that could not be parsed are null and not zero, which would read as a real time or
  // count.
  EXPECT_TRUE((*bad)["first"].IsNull());
  EXPECT_TRUE((*bad)["passed"].IsNull());
  EXPECT_EQ(in.ListJson({"--state", "unreadable"}).size(), 1u);
  // Neither passed (0) nor rejected (2): dova reports an error of its own for this triplet.
  EXPECT_EQ(in.Check("192.0.2.1", "a@x", {"bad@x"}).exit_code, 1);
  ASSERT_EQ(in.Dova({"--cleanup"}).exit_code, 0);
  // Only the good record is left.
  EXPECT_EQ(in.ListJson().size(), 1u);
}

// Reading commands leave the database file as it was and nothing beside it
// but the lock files every dova run leaves.
TEST_F(Seeded, ReadingChangesNothing) {
  // Both snapshots are taken after SetUp, so the files that dova's own runs leave are already in
  // them.
  const std::string before = in_.StoredState();
  auto files = in_.Files();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"},
        {"stats"},
        {"explain", "--raddr", "192.0.2.10", "--sender", "alice@example.org", "--rcpt",
         "bob@example.net"}}) {
    EXPECT_EQ(in_.Dovadb(args).exit_code, 0) << args[0];
  }
  EXPECT_EQ(in_.Dovadb({"list", "--lame"}).exit_code, 2);  // no lame database yet
  EXPECT_EQ(in_.StoredState(), before);
  // Looking for lame entries leaves a lock file even though there is no database to open, and it
  // is the only new name allowed. A shared store has no such file.
  if (!in_.OnStore()) files.push_back("dova-lame.dbm.lock");
  // Both lists are sorted because a folder returns its names in no fixed order.
  std::sort(files.begin(), files.end());
  auto after = in_.Files();
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, files);
}

}  // namespace
