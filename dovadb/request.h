#pragma once

#include <set>
#include <string>
#include <vector>

#include "command_line.h"
#include "data_files.h"
#include "envelope.h"
#include "selection.h"
#include "settings.h"
#include "table_output.h"

namespace dovadb {

enum class Command { kList, kStats, kExplain, kPass, kDelete };

// Everything one start of dovadb was asked to do. Settings and envelope
// options mean exactly what they mean to dova.
struct Request {
  Command command = Command::kList;
  std::string program;                    // argv[0], for messages
  dova::Settings settings;                // defaults, the program folder's dova.conf, the options
  dova::DataFiles files;                  // dova's two files in the data root the settings name
  dova::SharedStore shared;               // the shared store the settings name instead, if any
  dova::Envelope envelope;                // --raddr, --sender, --rcpt as dova takes them
  dova::RunOptions run;                   // --mfile as dova takes it
  std::vector<std::string> raddr_values;  // each --raddr as given, also one dova drops
  Selection selection;                    // --client, --sender, --rcpt, --state as filters
  bool lame = false;                      // the lame database instead of the greylist
  Format format = Format::kText;
  bool yes = false;
  std::set<std::string> given;  // names of the options given

  bool Given(const std::string& option) const { return given.count(option) > 0; }
  // A triplet named as dova would build it (--raddr or --mfile) rather
  // than records picked by filters.
  bool NamesTriplets() const { return Given("--raddr") || Given("--mfile"); }
};

}  // namespace dovadb
