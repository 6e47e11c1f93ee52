// Runs the real dova program the way the mail server starts it, inside a
// private folder that serves as the program's folder and so as its data
// root: dova.conf, the databases and message files all live there.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "store_address.h"
#include "temp_dir.h"

namespace dova_test {

// Line end of the texts dova writes on this platform (text mode).
inline const std::string kEol = QELMO_EOL;

// Path separator of the platform dova runs on.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
inline const std::string kProgramName = "dova.exe";
#else
inline constexpr char kSeparator = '/';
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

class DovaHarness {
 public:
  DovaHarness() = default;

  // The private folder and a path inside it.
  std::string Root() const;
  std::string Path(const std::string& name) const;

  // argv[0] of a run: the program named inside the private folder.
  std::string ProgramPath() const;

  // Points dova.conf at `store`: for Redis, a fresh database of the
  // fixture's server; for the files, nothing to do.
  void UseStore(Store store);
  // The settings line that names a store nothing answers on: a data root
  // that does not exist, or a Redis port nobody listens on.
  std::string UnreachableStoreLine(Store store) const;
  // The triplet keys the greylist in use holds, as texts.
  std::set<std::string> StoredTriplets() const;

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
  testing_support::TempDir dir_;
  std::optional<dova::StoreAddress> redis_;  // the store in use, when it is Redis
};

}  // namespace dova_test
