/*
 * Gives dova's tests a private folder to run the program in, and reads and writes its records
 * directly. A DataRoot first writes a settings file there; Check and Cleanup name that file, while
 * Run relies on argv[0] and the folder's dova.conf. Whether redis_ is set decides where records
 * are read and planted: in the Redis database it names, or in gdbm files opened under dova's own
 * lock. Keys and values travel as raw bytes, so callers add the closing zero with Z.
 */
#include "dova_harness.h"

#include <gdbm.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ctime>
#include <stdexcept>

#include "data_files.h"
#include "database.h"
#include "db_lock.h"
#include "envelope.h"
#include "gdbm_layout.h"
#include "greylist_decision.h"
#include "redis_store.h"

namespace greylist_testing {
namespace {

// Opens a database the way dova does (lock file first, gdbm's own lock off).
class Opened {
 public:
  // The lock must be held before gdbm touches the file, as gdbm's own locking is off. If opening
  // fails, the constructor throws and the lock member is still released, while the destructor,
  // which would close a null handle, does not run.
  explicit Opened(const std::string& path) : lock_(dova::DbLock::Acquire(path)) {
    if (!lock_) throw std::runtime_error("lock " + path);
    // A missing file is created, even when the caller only means to read.
    dbf_ = gdbm_open(path.c_str(), 0, GDBM_WRCREAT | GDBM_NOLOCK, 0664, nullptr);
    if (!dbf_) throw std::runtime_error("open " + path);
  }
  // The file is closed in the body, before the members are destroyed, so the lock is let go only
  // after gdbm has finished with the file.
  ~Opened() { gdbm_close(dbf_); }
  GDBM_FILE get() const { return dbf_; }

 private:
  std::optional<dova::DbLock> lock_;
  GDBM_FILE dbf_ = nullptr;
};

// The datum borrows the string's bytes, so the string must live until the gdbm call returns. gdbm
// wants a non-const pointer, hence the cast.
datum D(const std::string& s) { return datum{const_cast<char*>(s.data()), int(s.size())}; }

}  // namespace

std::string DovaProgram() { return testing_support::NativePath(DOVA_PATH); }

bool GreylistStoreBuilt() {
  // Tried once per process and remembered. A triplet new to an empty folder must come back as
  // greylisted; any other verdict means the real store is not there.
  static const bool built = [] {
    testing_support::TempDir root;
    dova::Settings settings;
    settings.root = root.path().string();
    dova::Envelope envelope;
    envelope.remote_address = envelope.key_address = "192.0.2.1";
    envelope.recipients.push_front("r@example.org");
    return dova::GreylistCheck(dova::RecordStoresOf(settings), settings.timeo, envelope) ==
           dova::Verdict::kGreylisted;
  }();
  return built;
}

std::string StoreName(Store store) { return store == Store::kRedis ? "Redis" : "Files"; }

std::optional<std::string> StoreMissing(Store store) {
  if (store == Store::kRedis && !RedisUnderTest())
    return "no Redis server: DOVA_TEST_REDIS names none (CTest's fixture \"redis\" sets it)";
  return std::nullopt;
}

std::string Lines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string text;
  for (const auto& line : lines) text += line + eol;
  return text;
}

// dir_ is declared before cfg_, so the folder exists by the time the path inside it is formed.
// redis_ must be set before WriteCfg, which writes the store line from it.
DataRoot::DataRoot(Backing backing) : cfg_(dir_.File("test.conf")) {
  if (auto server = FixtureRedis(); server && backing == Backing::kUnderTest)
    redis_ = FreshDatabase(*server);
  WriteCfg();
}

void DataRoot::WriteCfg() const {
  std::string text = "root=" + Root() + "\n";
  if (redis_) text += "store=" + StoreSettings().store + "\n";
  testing_support::WriteFile(cfg_, text);
}

// Reads the file and writes it back longer. WriteCfg starts the file anew, so lines added before
// UseStore switches to Redis are lost.
void DataRoot::AddSettings(const std::string& lines) const {
  testing_support::WriteFile(cfg_, testing_support::ReadFile(cfg_) + lines);
}

dova::Settings DataRoot::StoreSettings() const {
  dova::Settings settings;
  settings.root = Root();
  if (redis_) settings.store = dova::StoreName(*redis_);
  return settings;
}

void DataRoot::Plant(const std::string& db_path, const std::string& raw_key,
                     const std::string& raw_value) const {
  PlantAll(db_path, {{raw_key, raw_value}});
}

void DataRoot::PlantAll(const std::string& db_path,
                        const std::map<std::string, std::string>& raw) const {
  if (redis_) {
    RedisClient redis(*redis_);
    for (const auto& [key, value] : raw) {
      // On Redis both databases share one number: lame entries are fields of a single hash,
      // greylist records are plain string keys. The path serves only to tell the two apart.
      if (db_path == Lame()) redis.Command({"HSET", std::string(dova::kLameHash), key, value});
      else redis.Command({"SET", key, value});
    }
    return;
  }
  // One opening serves the whole batch, so the lock is held until the last record is stored.
  Opened db(db_path);
  for (const auto& [key, value] : raw)
    if (gdbm_store(db.get(), D(key), D(value), GDBM_REPLACE) != 0)
      throw std::runtime_error("store");
}

std::map<std::string, std::string> DataRoot::Contents(const std::string& db_path) const {
  if (redis_) {
    RedisClient redis(*redis_);
    return db_path == Lame() ? redis.LameRecords() : redis.Strings();
  }
  Opened db(db_path);
  std::map<std::string, std::string> all;
  // gdbm hands out keys and values in malloc'd memory that the caller must free. The key is copied
  // first because the step to the next key still needs it after the free.
  for (datum key = gdbm_firstkey(db.get()); key.dptr;) {
    std::string k(key.dptr, key.dsize);
    datum value = gdbm_fetch(db.get(), key);
    if (value.dptr) all[k] = std::string(value.dptr, value.dsize);
    std::free(value.dptr);
    std::free(key.dptr);
    key = gdbm_nextkey(db.get(), D(k));
  }
  return all;
}

testing_support::ProcessResult DataRoot::Check(
    const std::string& raddr, const std::string& sender, const std::vector<std::string>& recipients,
    const std::vector<std::string>& options, const testing_support::ProcessOptions& process) const {
  std::vector<std::string> argv = {DovaProgram(), "--cfg",    cfg_,  "--raddr",
                                   raddr,         "--sender", sender};
  for (const auto& r : recipients) {
    argv.push_back("--rcpt");
    argv.push_back(r);
  }
  argv.insert(argv.end(), options.begin(), options.end());
  return testing_support::RunProcess(argv, process);
}

testing_support::ProcessResult DataRoot::Cleanup(const std::vector<std::string>& options) const {
  std::vector<std::string> argv = {DovaProgram(), "--cfg", cfg_, "--cleanup"};
  argv.insert(argv.end(), options.begin(), options.end());
  return testing_support::RunProcess(argv);
}

std::string DataRoot::ProgramPath() const { return Root() + kSeparator + kProgramName; }

// Redis needs the fixture's server, so ask StoreMissing first. Both settings files are written
// anew, test.conf for Check and Cleanup and dova.conf for Run; add lines of your own after this
// call. Passing kFiles changes nothing and does not undo an earlier switch to Redis.
void DataRoot::UseStore(Store store) {
  if (store != Store::kRedis) return;
  redis_ = FreshDatabase(*FixtureRedis());
  WriteCfg();
  WriteConf("");
}

std::string DataRoot::UnreachableStoreLine(Store store) const {
  // Port 1 of the loopback address: refused at once, as a stopped store is.
  if (store == Store::kRedis) return "store = redis://127.0.0.1:1/0" + kEol;
  return "root = " + Path("no-such-folder") + kEol;
}

std::set<std::string> DataRoot::StoredTriplets() const {
  std::set<std::string> keys;
  if (redis_) {
    RedisClient redis(*redis_);
    for (const auto& [key, value] : redis.Strings()) keys.emplace(dova::StoredText(key));
    return keys;
  }
  // Opening would be too late to find out whether the file exists, and this method must not leave
  // one behind.
  if (!std::filesystem::exists(Greylist())) return keys;
  auto db = dova::Database::Open(Greylist());
  if (!db) throw std::runtime_error("cannot open " + Greylist());
  db->ForEachKey([&](const std::string& raw) { keys.emplace(dova::StoredText(raw)); });
  return keys;
}

void DataRoot::WriteConf(const std::string& text) const {
  const std::string store = redis_ ? "store = " + dova::StoreName(*redis_) + kEol : "";
  Write("dova.conf", store + text);
}

void DataRoot::Write(const std::string& name, const std::string& bytes) const {
  testing_support::WriteFile(dir_.path() / name, bytes);
}

std::string DataRoot::Read(const std::string& name) const {
  return testing_support::ReadFile(dir_.path() / name);
}

bool DataRoot::Exists(const std::string& name) const {
  return std::filesystem::exists(dir_.path() / name);
}

testing_support::ProcessResult DataRoot::Run(const std::vector<std::string>& args,
                                             const std::string& input,
                                             const std::string& working_dir) const {
  return RunAs(ProgramPath(), args, input, working_dir);
}

testing_support::ProcessResult DataRoot::RunAs(const std::string& argv0,
                                               const std::vector<std::string>& args,
                                               const std::string& input,
                                               const std::string& working_dir) const {
  std::vector<std::string> argv{argv0};
  argv.insert(argv.end(), args.begin(), args.end());
  testing_support::ProcessOptions options;
  options.input = input;
  options.working_dir = working_dir;
  // The file that is started is the built program, while argv[0] names a place in the private
  // folder. That lets dova take the folder for its own without being copied there.
  options.program = DovaProgram();
  return testing_support::RunProcess(argv, options);
}

// Built by count, because a "\0" literal would end at its first byte and add nothing.
std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

void Overwrite(const std::string& path, std::int64_t offset, const std::string& bytes) {
  // Opening for both reading and writing keeps the existing contents; writing alone would empty
  // the file. Binary mode stops line ends from being translated.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::int64_t FirstBucket(const std::string& db_path, int* bucket_size) {
  const std::string bytes = testing_support::ReadFile(db_path);
  const auto header = dova::gdbm_layout::HeaderFields(bytes);
  if (!header) throw std::runtime_error("no header in " + db_path);
  if (bucket_size) *bucket_size = header->bucket_size;
  std::int64_t address = 0;
  // The directory is a row of 8-byte file offsets in the machine's own byte order, and the first
  // is read here. memcpy is used because the position in the string need not be aligned for an
  // integer.
  std::memcpy(&address, bytes.data() + header->dir, sizeof address);
  return address;
}

bool OpensWhole(const std::string& db_path) {
  GDBM_FILE dbf = gdbm_open(db_path.c_str(), 0, GDBM_READER | GDBM_NOLOCK, 0, nullptr);
  if (dbf == nullptr) return false;
  // Opening can succeed on a damaged file, so gdbm is also asked whether it wants recovery.
  const bool whole = !gdbm_needs_recovery(dbf);
  gdbm_close(dbf);
  return whole;
}

std::string GreyText(std::int64_t rtime, std::int64_t mtime, int mcnt, int acnt) {
  char buf[96];
  // Times are written in hex from their low 32 bits, counts in decimal: 1700000000 becomes
  // 6553f100. The longest possible text is 63 characters, well within the buffer.
  std::snprintf(buf, sizeof buf, "rtime=%" PRIx32 ",mtime=%" PRIx32 ",mcnt=%d,acnt=%d",
                std::uint32_t(rtime), std::uint32_t(mtime), mcnt, acnt);
  return buf;
}

std::int64_t Now() { return std::time(nullptr); }

std::optional<Fields> ReadGrey(const std::map<std::string, std::string>& contents,
                               const std::string& key_text) {
  auto it = contents.find(Z(key_text));
  if (it == contents.end()) return std::nullopt;
  unsigned rtime = 0, mtime = 0;
  Fields f{};
  int used = 0;
  // sscanf alone would accept trailing text. %n records how far it read and is not counted among
  // the 4 results. Comparing with Z demands exactly one zero byte, at the end, and `used` must
  // reach right up to it, so "acnt=1x" is refused.
  if (std::sscanf(it->second.c_str(), "rtime=%x,mtime=%x,mcnt=%d,acnt=%d%n", &rtime, &mtime,
                  &f.mcnt, &f.acnt, &used) != 4 ||
      it->second != Z(it->second.c_str()) || used != int(it->second.size() - 1))
    return std::nullopt;
  f.rtime = rtime;
  f.mtime = mtime;
  return f;
}

}  // namespace greylist_testing
