#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "redis_harness.h"
#include "settings.h"
#include "temp_dir.h"

namespace greylist_testing {

// A data root of its own with a settings file pointing dova at it, and
// direct access to its databases: the gdbm files under the same lock dova
// takes, or, when the tests run against Redis, a database of its own on
// the fixture's server that the settings file names as the store.
class DataRoot {
 public:
  // Where the records are: the store under test, or the gdbm files
  // whatever the store under test.
  enum class Backing { kUnderTest, kFiles };
  explicit DataRoot(Backing backing = Backing::kUnderTest);
  std::string Root() const { return dir_.path().string(); }
  std::string Greylist() const { return dir_.File("dova.dbm"); }
  std::string Lame() const { return dir_.File("dova-lame.dbm"); }
  const std::string& Cfg() const { return cfg_; }
  // The settings a run in this data root works with.
  dova::Settings StoreSettings() const;

  // Stores raw key and value bytes (give the zero bytes yourself).
  void Plant(const std::string& db_path, const std::string& raw_key,
             const std::string& raw_value) const;
  void PlantAll(const std::string& db_path, const std::map<std::string, std::string>& raw) const;
  // Every key and value as stored, raw bytes.
  std::map<std::string, std::string> Contents(const std::string& db_path) const;

  // A check run as the mail server starts it: remote address, sender,
  // recipients, plus any further options; `process` sets how it starts.
  testing_support::ProcessResult Check(const std::string& raddr, const std::string& sender,
                                       const std::vector<std::string>& recipients,
                                       const std::vector<std::string>& options = {},
                                       const testing_support::ProcessOptions& process = {}) const;
  testing_support::ProcessResult Cleanup(const std::vector<std::string>& options = {}) const;

 private:
  testing_support::TempDir dir_;
  std::string cfg_;
  std::optional<dova::StoreAddress> redis_;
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
