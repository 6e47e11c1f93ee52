// Runs the real dova and dovadb programs as an installation holds them:
// side by side in one private folder, which is their program folder and
// so their data root; dova.conf, the databases and message files live
// there.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json_value.h"
#include "process.h"
#include "redis_harness.h"
#include "store_address.h"
#include "temp_dir.h"

namespace dovadb_test {

// The programs' file names on this platform.
#ifdef _WIN32
inline const std::string kDova = "dova.exe", kDovadb = "dovadb.exe";
#else
inline const std::string kDova = "dova", kDovadb = "dovadb";
#endif

// Exit codes of dova with the default settings.
inline constexpr int kPassed = 0;
inline constexpr int kRejected = 2;

// Where the installation keeps its greylist: the gdbm files in its
// folder, or, when the tests run against Redis (DOVA_TEST_REDIS, set by
// CTest's fixture "redis"), a database of its own on the fixture's server,
// which its dova.conf names.
class Installation {
 public:
  // dovadb's own file in the folder, as an installation holds it: dovadb
  // finds dova.conf beside its file, not beside the path it was started
  // with. dova is started by the folder's path (its rule).
  Installation();
  std::string Root() const { return dir_.path().string(); }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  // The shared store in use, when the tests run against Redis.
  bool OnStore() const { return redis_.has_value(); }
  std::string StoreUrl() const;
  // Writes a file in the folder; dova.conf keeps the line naming the
  // store in use at its head.
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  // Names of the files in the folder.
  std::vector<std::string> Files() const;

  testing_support::ProcessResult Dova(const std::vector<std::string>& args,
                                      const std::string& input = "") const;
  // dovadb's result with the line ends of standard output made "\n".
  testing_support::ProcessResult Dovadb(const std::vector<std::string>& args,
                                        const std::string& input = "") const;
  // A check run as the mail server starts one.
  testing_support::ProcessResult Check(const std::string& raddr, const std::string& sender,
                                       const std::vector<std::string>& recipients,
                                       const std::vector<std::string>& options = {}) const;

  // Stores record texts through dova's own store, for what no dova run
  // writes: unreadable records, or many records at once.
  void Plant(const std::string& database, const std::map<std::string, std::string>& records) const;
  // Everything the greylist in use holds, as bytes to compare: the files'
  // contents, or every record of the store.
  std::string StoredState() const;

  // `dovadb list --json` with further options, parsed: one object a record.
  std::vector<JsonValue> ListJson(const std::vector<std::string>& options = {}) const;

 private:
  testing_support::TempDir dir_;
  std::optional<dova::StoreAddress> redis_;
};

std::vector<std::string> SplitLines(const std::string& text);

// The fields of one CSV line as RFC 4180 quotes them.
std::vector<std::string> CsvFields(const std::string& line);

// The local time of `seconds` as "YYYY-MM-DD HH:MM:SS", from the C library.
std::string LocalText(std::int64_t seconds);

}  // namespace dovadb_test
