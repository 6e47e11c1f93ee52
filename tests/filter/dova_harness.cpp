#include "dova_harness.h"

#include "envelope.h"
#include "greylist.h"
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

std::string Lines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string text;
  for (const auto& line : lines) text += line + eol;
  return text;
}

std::string DovaHarness::Root() const { return dir_.path().string(); }

std::string DovaHarness::Path(const std::string& name) const { return dir_.File(name); }

std::string DovaHarness::ProgramPath() const { return Root() + kSeparator + kProgramName; }

void DovaHarness::WriteConf(const std::string& text) const { Write("dova.conf", text); }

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
