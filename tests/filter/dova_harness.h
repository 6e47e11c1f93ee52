// The harness of dova's tests: a private data root in which the real dova
// program runs the way the mail server starts it, with direct access to
// its databases: the gdbm files under the same lock dova takes, or, when
// the tests run against Redis, a database of its own on the fixture's
// server that the settings name as the store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "redis_harness.h"
#include "settings.h"
#include "store_address.h"
#include "temp_dir.h"

namespace greylist_testing {

// Line end of the texts dova writes on this platform (text mode).
inline const std::string kEol = QELMO_EOL;

// Path separator of the platform dova runs on.
inline constexpr char kSeparator = dova::kPathSeparator;
#ifdef _WIN32
inline const std::string kProgramName = "dova.exe";
#else
inline const std::string kProgramName = "dova";
#endif

// The built dova program, as the programs under test name it.
std::string DovaProgram();

// Whether this build holds the real greylist store: without it no check
// run gets past the exempt test and no cleanup run finishes.
bool GreylistStoreBuilt();

// Where dova keeps its greylist: the gdbm files in its data root, or a
// database of its own on the Redis server of the test fixture "redis"
// (scripts/redis-fixture.sh), as a site with several mail servers has it.
enum class Store { kFiles, kRedis };
// The store's name, for a case's name.
std::string StoreName(Store store);
// Why a case of `store` cannot run here, or nothing when it can: a Redis
// case needs the fixture's server.
std::optional<std::string> StoreMissing(Store store);

// `lines` joined, each ended with `eol`.
std::string Lines(const std::vector<std::string>& lines, const std::string& eol = "\n");

// A private folder that is dova's data root. Check and Cleanup runs name
// it with a settings file of their own (--cfg); Run starts dova as if it
// were installed in the folder, so that its dova.conf is the folder's.
class DataRoot {
 public:
  // Where the records are: the store under test (Redis when the tests run
  // against it), or the gdbm files whatever the store under test, until
  // UseStore says otherwise.
  enum class Backing { kUnderTest, kFiles };
  explicit DataRoot(Backing backing = Backing::kUnderTest);

  // The private folder and paths inside it.
  std::string Root() const { return dir_.path().string(); }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Greylist() const { return Path("dova.dbm"); }
  std::string Lame() const { return Path("dova-lame.dbm"); }
  // The settings file that Check and Cleanup name, and more lines for it.
  const std::string& Cfg() const { return cfg_; }
  void AddSettings(const std::string& lines) const;
  // The settings a run in this data root works with.
  dova::Settings StoreSettings() const;

  // Stores raw key and value bytes (give the zero bytes yourself).
  void Plant(const std::string& db_path, const std::string& raw_key,
             const std::string& raw_value) const;
  void PlantAll(const std::string& db_path, const std::map<std::string, std::string>& raw) const;
  // Every key and value as stored, raw bytes.
  std::map<std::string, std::string> Contents(const std::string& db_path) const;
  // The triplet keys the greylist in use holds, as texts; none, and no
  // file made, when the greylist file does not exist.
  std::set<std::string> StoredTriplets() const;

  // A check run as the mail server starts it: remote address, sender,
  // recipients, plus any further options; `process` sets how it starts.
  testing_support::ProcessResult Check(const std::string& raddr, const std::string& sender,
                                       const std::vector<std::string>& recipients,
                                       const std::vector<std::string>& options = {},
                                       const testing_support::ProcessOptions& process = {}) const;
  testing_support::ProcessResult Cleanup(const std::vector<std::string>& options = {}) const;

  // ---- dova installed in the folder

  // argv[0] of a run: the program named inside the private folder.
  std::string ProgramPath() const;
  // Points the runs at `store`: for Redis, a fresh database of the
  // fixture's server; for the files, nothing to do.
  void UseStore(Store store);
  // The settings line that names a store nothing answers on: a data root
  // that does not exist, or a Redis port nobody listens on.
  std::string UnreachableStoreLine(Store store) const;
  // Writes dova.conf (after the line naming the store in use, if any), or
  // any file, in the private folder, byte for byte.
  void WriteConf(const std::string& text) const;
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Starts dova with `args` after argv[0], feeding `input` to standard
  // input; the working folder is the caller's unless `working_dir` is set.
  testing_support::ProcessResult Run(const std::vector<std::string>& args,
                                     const std::string& input = "",
                                     const std::string& working_dir = "") const;
  // The same with an explicit argv[0].
  testing_support::ProcessResult RunAs(const std::string& argv0,
                                       const std::vector<std::string>& args,
                                       const std::string& input = "",
                                       const std::string& working_dir = "") const;

 private:
  void WriteCfg() const;

  testing_support::TempDir dir_;
  std::string cfg_;
  std::optional<dova::StoreAddress> redis_;  // the store in use, when it is Redis
};

std::string Z(const std::string& text);  // text plus its zero byte
// True when gdbm opens the file without asking for recovery.
bool OpensWhole(const std::string& db_path);
// Damage from outside: `bytes` written over the file at `offset`.
void Overwrite(const std::string& path, std::int64_t offset, const std::string& bytes);
// File offset of the bucket the directory names first, and its size.
std::int64_t FirstBucket(const std::string& db_path, int* bucket_size = nullptr);
std::string GreyText(std::int64_t rtime, std::int64_t mtime, int mcnt, int acnt);
std::int64_t Now();

struct Fields {
  std::int64_t rtime, mtime;
  int mcnt, acnt;
};
// Parses a stored greylist record written by dova (exact format).
std::optional<Fields> ReadGrey(const std::map<std::string, std::string>& contents,
                               const std::string& key_text);

}  // namespace greylist_testing
