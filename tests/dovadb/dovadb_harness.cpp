/*
 * Runs dova and dovadb as child processes against a folder that belongs to one Installation, and
 * lets tests plant and read the records both work on. If FixtureRedis yields a server, redis_ is
 * set and the records live in a database there, which dova.conf names; otherwise they are in dbm
 * files in the folder. Plant and StoredState hide that difference, so one test can serve both
 * kinds of store. The free functions at the end take the programs' output apart for comparison.
 */
#include "dovadb_harness.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "database.h"
#include "redis_store.h"

namespace dovadb_test {
namespace {

// argv0 is the path the program is told it has, program the file really started. They differ for
// Dova, which runs DOVA_PATH under a path in the installation's folder.
testing_support::ProcessResult Start(const std::string& argv0, const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& input) {
  std::vector<std::string> argv{argv0};
  argv.insert(argv.end(), args.begin(), args.end());
  testing_support::ProcessOptions options;
  options.input = input;
  options.program = testing_support::NativePath(program);
  return testing_support::RunProcess(argv, options);
}

// SplitLines cuts at '\n' alone, so a '\r' would stay at the end of each line and spoil
// comparisons.
std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

}  // namespace

Installation::Installation() {
  // A hard link costs nothing where the build and the temporary folder
  // share a file system; a copy does the same elsewhere.
  const std::filesystem::path built(testing_support::NativePath(DOVADB_PATH));
  // With an error code the failed link does not throw, which leaves room for the copy. A failed
  // copy does throw.
  std::error_code linked;
  std::filesystem::create_hard_link(built, Path(kDovadb), linked);
  if (linked) std::filesystem::copy_file(built, Path(kDovadb));
  if (auto server = greylist_testing::FixtureRedis()) {
    redis_ = greylist_testing::FreshDatabase(*server);
    // Even with empty text this writes the store line, because redis_ is already set; the order of
    // these two statements matters.
    Write("dova.conf", "");
  }
}

std::string Installation::StoreUrl() const { return redis_ ? dova::StoreName(*redis_) : ""; }

void Installation::Write(const std::string& name, const std::string& bytes) const {
  // A test that rewrites dova.conf keeps the shared store this way. Files of other names are
  // written as given.
  const std::string head = redis_ && name == "dova.conf" ? "store = " + StoreUrl() + "\n" : "";
  testing_support::WriteFile(dir_.path() / name, head + bytes);
}

std::string Installation::Read(const std::string& name) const {
  return testing_support::ReadFile(dir_.path() / name);
}

std::vector<std::string> Installation::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    names.push_back(entry.path().filename().string());
  return names;
}

testing_support::ProcessResult Installation::Dova(const std::vector<std::string>& args,
                                                  const std::string& input) const {
  return Start(Path(kDova), DOVA_PATH, args, input);
}

testing_support::ProcessResult Installation::Dovadb(const std::vector<std::string>& args,
                                                    const std::string& input) const {
  auto result = Start(Path(kDovadb), Path(kDovadb), args, input);
  result.out = WithoutCarriageReturns(result.out);
  result.err = WithoutCarriageReturns(result.err);
  return result;
}

testing_support::ProcessResult Installation::Check(const std::string& raddr,
                                                   const std::string& sender,
                                                   const std::vector<std::string>& recipients,
                                                   const std::vector<std::string>& options) const {
  std::vector<std::string> args{"--raddr", raddr, "--sender", sender};
  for (const auto& r : recipients) {
    args.push_back("--rcpt");
    args.push_back(r);
  }
  args.insert(args.end(), options.begin(), options.end());
  return Dova(args);
}

// Adds records without running dova, so tests can plant any text, even an unreadable one. Failures
// in the file branch throw, since a test on half-planted data would mean nothing.
void Installation::Plant(const std::string& database,
                         const std::map<std::string, std::string>& records) const {
  if (redis_) {
    // Many records to a command: planting a large greylist stays quick.
    greylist_testing::RedisClient redis(*redis_);
    const bool lame = database == "dova-lame.dbm";
    const dova::RedisCommand start = lame ? dova::RedisCommand{"HSET", std::string(dova::kLameHash)}
                                          : dova::RedisCommand{"MSET"};
    dova::RedisCommand command = start;
    for (const auto& [key, value] : records) {
      // Adding '\0' to a std::string appends a real zero byte, which becomes part of the stored
      // key and value.
      command.push_back(key + '\0');
      command.push_back(value + '\0');
      // Each record adds two words. MSET starts with one word and is sent at 2001, after 1000
      // records; HSET starts with two and is sent at 2000, after 999. The exchange leaves a fresh
      // start behind.
      if (command.size() >= 2000) redis.Command(std::exchange(command, start));
    }
    // Sends the remainder, and nothing if no record is left over: MSET without pairs is an error.
    if (command.size() > start.size()) redis.Command(command);
    return;
  }
  auto db = dova::Database::Open(Path(database));
  if (!db) throw std::runtime_error("cannot open " + database);
  for (const auto& [key, value] : records)
    if (!db->Store(key, value)) throw std::runtime_error("cannot store " + key);
}

std::string Installation::StoredState() const {
  if (!redis_) return Read("dova.dbm") + '\n' + Read("dova-lame.dbm");
  greylist_testing::RedisClient redis(*redis_);
  std::string state;
  for (const auto& records : {redis.Strings(), redis.LameRecords()}) {
    for (const auto& [key, value] : records) state += key + '=' + value + '\n';
    // The blank line keeps the two groups apart, so a record that moved from one to the other
    // changes the text.
    state += '\n';
  }
  return state;
}

std::vector<JsonValue> Installation::ListJson(const std::vector<std::string>& options) const {
  std::vector<std::string> args{"list", "--json"};
  args.insert(args.end(), options.begin(), options.end());
  const auto r = Dovadb(args);
  // A failed expectation marks the test but does not stop it, so the output is parsed whatever the
  // exit code. Output that is not JSON gives an empty list.
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 2) << "exit code " << r.exit_code << ": " << r.err;
  const auto parsed = ParseJson(r.out);
  EXPECT_TRUE(parsed) << r.out;
  if (!parsed) return {};
  return parsed->Items();
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b". Empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Starts with one field, so an empty line gives one empty field. The text "a,""b""",c gives two:
// a,"b" and c.
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // A doubled quote must be tested before a single one, or it would close and reopen the field
    // and lose the quote character.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Uses the time zone of the test process, so it matches a program's output only if that runs in
// the same zone.
std::string LocalText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace dovadb_test
