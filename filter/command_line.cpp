#include "command_line.h"

#include <cstdio>
#include <string_view>

#include "decimal.h"
#include "netlist.h"

namespace dova {
namespace {

// Applies an option's value; false ends the run (the reason has been
// written).
using ApplyValue = bool (*)(const char* value, Settings&, Envelope&, RunOptions&);

struct ValueOption {
  std::string_view name;
  ApplyValue apply;
};

template <std::int32_t Settings::*field>
bool SetInteger(const char* value, Settings& settings, Envelope&, RunOptions&) {
  settings.*field = ParseDecimal(value);
  return true;
}

constexpr ValueOption kValueOptions[] = {
    {"--cfg", [](const char* path, Settings& s, Envelope&,
                 RunOptions&) { return ReadSettingsFile(s, path); }},
    {"--raddr",
     [](const char* value, Settings& s, Envelope& e, RunOptions&) {
       // A remote address that does not parse is dropped.
       if (auto parsed = ParseAddressWithPort(value))
         SetRemoteAddress(e, s.mnet, std::move(parsed->address));
       return true;
     }},
    {"--sender",
     [](const char* value, Settings&, Envelope& e, RunOptions&) {
       e.sender = value;
       return true;
     }},
    {"--rcpt",
     [](const char* value, Settings&, Envelope& e, RunOptions&) {
       e.recipients.push_front(value);
       return true;
     }},
    {"--mfile",
     [](const char* path, Settings&, Envelope&, RunOptions& o) {
       o.message_file = path;
       return true;
     }},
    {"--rejfile",
     [](const char* path, Settings&, Envelope&, RunOptions& o) {
       o.rejection_file = path;
       return true;
     }},
    {"--generr", SetInteger<&Settings::generr>},
    {"--rejerr", SetInteger<&Settings::rejerr>},
    {"--timeo", SetInteger<&Settings::timeo>},
    {"--exptimeo", SetInteger<&Settings::exptimeo>},
    {"--lametimeo", SetInteger<&Settings::lametimeo>},
    {"--xnet",
     [](const char* entry, Settings& s, Envelope&, RunOptions&) {
       AddExemptNet(s, entry);  // an entry that does not parse is dropped
       return true;
     }},
    {"--mnet",
     [](const char* entry, Settings& s, Envelope&, RunOptions&) {
       AddGroupingNet(s, entry);  // an entry that does not parse is dropped
       return true;
     }},
    // Not in the usage text, which stays as the mail server's
    // administrators know it; dova(8) describes it.
    {"--storefail",
     [](const char* value, Settings& s, Envelope&, RunOptions&) {
       SetStoreFail(s, value);  // a value it does not know is dropped
       return true;
     }},
};

const ValueOption* FindValueOption(std::string_view name) {
  for (const ValueOption& option : kValueOptions)
    if (option.name == name) return &option;
  return nullptr;
}

}  // namespace

bool IsValueOption(std::string_view name) { return FindValueOption(name) != nullptr; }

bool ApplyValueOption(std::string_view name, const char* value, Settings& settings,
                      Envelope& envelope, RunOptions& options) {
  return FindValueOption(name)->apply(value, settings, envelope, options);
}

CommandLineResult ParseCommandLine(int argc, char** argv, Settings& settings, Envelope& envelope,
                                   RunOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--cleanup") {
      options.cleanup = true;
      continue;
    }
    if (!IsValueOption(argument)) {
      WriteUsage(argv[0]);
      return CommandLineResult::kUsageError;
    }
    // An option missing its value at the very end is ignored.
    if (i + 1 >= argc) break;
    if (!ApplyValueOption(argument, argv[++i], settings, envelope, options))
      return CommandLineResult::kSettingsFailed;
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
