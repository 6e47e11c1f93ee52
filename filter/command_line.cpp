#include "command_line.h"

#include <cstdio>
#include <string_view>

#include "decimal.h"
#include "netlist.h"

namespace dova {
namespace {

// Applies one option that takes a value; false if `option` is not one.
bool ApplyValueOption(std::string_view option, const char* value, Settings& settings,
                      Envelope& envelope, RunOptions& options) {
  if (option == "--raddr") {
    if (auto parsed = ParseAddressWithPort(value))
      SetRemoteAddress(envelope, settings, std::move(parsed->address));
  } else if (option == "--sender") {
    envelope.sender = value;
  } else if (option == "--rcpt") {
    envelope.recipients.push_front(value);
  } else if (option == "--mfile") {
    options.message_file = value;
  } else if (option == "--rejfile") {
    options.rejection_file = value;
  } else if (option == "--generr") {
    settings.generr = ParseDecimal(value);
  } else if (option == "--rejerr") {
    settings.rejerr = ParseDecimal(value);
  } else if (option == "--timeo") {
    settings.timeo = ParseDecimal(value);
  } else if (option == "--exptimeo") {
    settings.exptimeo = ParseDecimal(value);
  } else if (option == "--lametimeo") {
    settings.lametimeo = ParseDecimal(value);
  } else if (option == "--xnet") {
    AddExemptNet(settings, value);
  } else if (option == "--mnet") {
    AddGroupingNet(settings, value);
  } else {
    return false;
  }
  return true;
}

bool TakesValue(std::string_view option) {
  for (std::string_view known : {"--cfg", "--raddr", "--sender", "--rcpt", "--mfile", "--rejfile",
                                 "--generr", "--rejerr", "--timeo", "--exptimeo", "--lametimeo",
                                 "--xnet", "--mnet"})
    if (option == known) return true;
  return false;
}

}  // namespace

CommandLineResult ParseCommandLine(int argc, char** argv, Settings& settings,
                                   Envelope& envelope, RunOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--cleanup") {
      options.cleanup = true;
      continue;
    }
    if (!TakesValue(option)) {
      WriteUsage(argv[0]);
      return CommandLineResult::kUsageError;
    }
    // An option missing its value at the very end is ignored.
    if (i + 1 >= argc) break;
    const char* value = argv[++i];
    if (option == "--cfg") {
      if (ReadSettingsFile(settings, value) != 0) return CommandLineResult::kSettingsFailed;
      continue;
    }
    ApplyValueOption(option, value, settings, envelope, options);
  }
  return CommandLineResult::kOk;
}

void WriteUsage(const char* program) {
  std::fprintf(stderr,
               "use: %s [--mfile MFIL] [--raddr RADDR] [--sender SNDR] [--rcpt RCPT]\n"
               "\t[--generr ERR] [--rejerr ERR] [--timeo NSEC] [--cleanup] [--xnet NET]\n"
               "\t[--mnet MNET] [--exptimeo NSEC] [--lametimeo NSEC] [--cfg CFIL]\n"
               "\t[--rejfile RFIL] [--help]\n",
               program ? program : "");
}

}  // namespace dova
