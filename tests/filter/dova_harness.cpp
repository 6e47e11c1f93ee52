#include "dova_harness.h"

#include <stdexcept>

#include "database.h"
#include "envelope.h"
#include "greylist.h"
#include "redis_harness.h"
#include "settings.h"

namespace dova_test {

std::string DovaProgram() { return testing_support::NativePath(DOVA_PATH); }

bool GreylistStoreBuilt() {
  static const bool built = [] {
    testing_support::TempDir root;
    dova::Settings settings;
    settings.root = root.path().string();
    dova::Envelope envelope;
    envelope.remote_address = envelope.key_address = "192.0.2.1";
    envelope.recipients.push_front("r@example.org");
    return dova::GreylistCheck(settings, envelope) == 1;
  }();
  return built;
}

std::string StoreName(Store store) { return store == Store::kRedis ? "Redis" : "Files"; }

std::optional<std::string> StoreMissing(Store store) {
  if (store == Store::kRedis && !greylist_testing::RedisUnderTest())
    return "no Redis server: DOVA_TEST_REDIS names none (CTest's fixture \"redis\" sets it)";
  return std::nullopt;
}

std::string Lines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string text;
  for (const auto& line : lines) text += line + eol;
  return text;
}

std::string DovaHarness::Root() const { return dir_.path().string(); }

std::string DovaHarness::Path(const std::string& name) const { return dir_.File(name); }

std::string DovaHarness::ProgramPath() const { return Root() + kSeparator + kProgramName; }

void DovaHarness::UseStore(Store store) {
  if (store != Store::kRedis) return;
  redis_ = greylist_testing::FreshDatabase(*greylist_testing::FixtureRedis());
  WriteConf("");
}

std::string DovaHarness::UnreachableStoreLine(Store store) const {
  // Port 1 of the loopback address: refused at once, as a stopped store is.
  if (store == Store::kRedis) return "store = redis://127.0.0.1:1/0" + kEol;
  return "root = " + Path("no-such-folder") + kEol;
}

std::set<std::string> DovaHarness::StoredTriplets() const {
  std::set<std::string> keys;
  if (redis_) {
    greylist_testing::RedisClient redis(*redis_);
    for (const auto& [key, value] : redis.Strings()) keys.emplace(dova::StoredText(key));
    return keys;
  }
  if (!Exists("dova.dbm")) return keys;
  auto db = dova::Database::Open(Path("dova.dbm"));
  if (!db) throw std::runtime_error("cannot open " + Path("dova.dbm"));
  db->ForEachKey([&](const std::string& raw) { keys.emplace(dova::StoredText(raw)); });
  return keys;
}

void DovaHarness::WriteConf(const std::string& text) const {
  const std::string store = redis_ ? "store = " + dova::StoreName(*redis_) + kEol : "";
  Write("dova.conf", store + text);
}

void DovaHarness::Write(const std::string& name, const std::string& bytes) const {
  testing_support::WriteFile(dir_.path() / name, bytes);
}

std::string DovaHarness::Read(const std::string& name) const {
  return testing_support::ReadFile(dir_.path() / name);
}

bool DovaHarness::Exists(const std::string& name) const {
  return std::filesystem::exists(dir_.path() / name);
}

testing_support::ProcessResult DovaHarness::Run(const std::vector<std::string>& args,
                                                const std::string& input,
                                                const std::string& working_dir) const {
  return RunAs(ProgramPath(), args, input, working_dir);
}

testing_support::ProcessResult DovaHarness::RunAs(const std::string& argv0,
                                                  const std::vector<std::string>& args,
                                                  const std::string& input,
                                                  const std::string& working_dir) const {
  std::vector<std::string> argv{argv0};
  argv.insert(argv.end(), args.begin(), args.end());
  testing_support::ProcessOptions options;
  options.input = input;
  options.working_dir = working_dir;
  options.program = DovaProgram();
  return testing_support::RunProcess(argv, options);
}

}  // namespace dova_test
