// Runs the real dova program the way the mail server starts it, inside a
// private folder that serves as the program's folder and so as its data
// root: dova.conf, the databases and message files all live there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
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

  // Writes dova.conf (or any file) in the private folder, byte for byte.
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
};

}  // namespace dova_test
