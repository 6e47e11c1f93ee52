/*
 * Turns the command line into a Request and refuses what the chosen command cannot use.
 * ParseRequest settles the command first, since TakeOption tests each option's command bits
 * against it. TakeOption looks in this program's own table, asks dova's code about other names,
 * and hands the value to ApplyOwnOption or ApplyDovaOption. Once all options are in, Conflict
 * judges them as a set, so their order does not matter there. Failures come back as a reason text,
 * which BadUsage prints together with the usage.
 */
#include "options.h"

#include <string_view>

#include "escape.h"

namespace dovadb {
namespace {

// One bit for each command, so that a table entry can hold a set of them; an enumerator's value
// must stay below the bit width of unsigned.
constexpr unsigned Bit(Command command) { return 1u << static_cast<unsigned>(command); }
constexpr unsigned kList = Bit(Command::kList), kStats = Bit(Command::kStats),
                   kExplain = Bit(Command::kExplain), kPass = Bit(Command::kPass),
                   kDelete = Bit(Command::kDelete);
constexpr unsigned kAll = kList | kStats | kExplain | kPass | kDelete;

struct CommandName {
  std::string_view name;
  Command command;
};
constexpr CommandName kCommands[] = {{"list", Command::kList},
                                     {"stats", Command::kStats},
                                     {"explain", Command::kExplain},
                                     {"pass", Command::kPass},
                                     {"delete", Command::kDelete}};

// The options of dovadb itself; dova's own options are taken by dova's code.
struct OwnOption {
  std::string_view name;
  bool takes_value;
  unsigned commands;
};
// An entry here wins over an option of the same name in dova's code. One marked false reaches
// ApplyOwnOption with a null value, so an option whose value is read there must be marked true.
constexpr OwnOption kOwnOptions[] = {
    {"--client", true, kList | kPass | kDelete}, {"--state", true, kList | kPass | kDelete},
    {"--lame", false, kList | kDelete},          {"--csv", false, kList},
    {"--json", false, kList | kStats},           {"--yes", false, kDelete},
};

// Which commands take each of dova's options; those not named take only
// the settings.
struct DovaOption {
  std::string_view name;
  unsigned commands;
};
constexpr DovaOption kEnvelopeOptions[] = {
    {"--raddr", kExplain | kPass | kDelete},
    {"--mfile", kExplain | kPass | kDelete},
    {"--rejfile", kExplain},
    {"--sender", kAll & ~kStats},
    {"--rcpt", kAll & ~kStats},
};

// Falls back to every command, because TakeOption asks only about names that dova::IsValueOption
// has accepted: --sender is refused for stats, a setting such as --timeo is not.
unsigned DovaOptionCommands(std::string_view name) {
  for (const DovaOption& option : kEnvelopeOptions)
    if (option.name == name) return option.commands;
  return kAll;
}

const OwnOption* FindOwnOption(std::string_view name) {
  for (const OwnOption& option : kOwnOptions)
    if (option.name == name) return &option;
  return nullptr;
}

ParseOutcome BadUsage(const Request& request, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", PrintablePath(request.program).c_str(), reason.c_str());
  WriteUsage(stderr, request.program.c_str());
  return ParseOutcome::kBadUsage;
}

// On failure returns false and fills reason; the flags cannot fail. Repeated --client options add
// up, while a later --state replaces the earlier one.
bool ApplyOwnOption(std::string_view name, const char* value, Request& request,
                    std::string& reason) {
  if (name == "--client") {
    auto net = ClientNet::Parse(value);
    if (net) request.selection.clients.push_back(*net);
    else reason = "not an address or network: " + Quoted(value);
    return net.has_value();
  }
  if (name == "--state") {
    request.selection.state = ParseStateName(value);
    if (!request.selection.state) reason = "no such state: " + Quoted(value);
    return request.selection.state.has_value();
  }
  if (name == "--lame") request.lame = true;
  else if (name == "--csv") request.format = Format::kCsv;
  else if (name == "--json") request.format = Format::kJson;
  else if (name == "--yes") request.yes = true;
  return true;
}

// dova's option, applied by dova's own code; --sender and --rcpt are
// filters as well, for the commands that pick records by them.
bool ApplyDovaOption(std::string_view name, const char* value, Request& request) {
  // An unreadable --cfg file: dova's line says so, and nothing more is
  // needed.
  if (!dova::ApplyValueOption(name, value, request.settings, request.envelope, request.run))
    return false;
  if (name == "--sender") request.selection.senders.emplace_back(value);
  if (name == "--rcpt") request.selection.recipients.emplace_back(value);
  if (name == "--raddr") request.raddr_values.emplace_back(value);
  return true;
}

// One option at argv[i]; advances i past its value.
bool TakeOption(int argc, char** argv, int& i, Request& request, std::string& reason) {
  const std::string_view name = argv[i];
  const OwnOption* own = FindOwnOption(name);
  const bool dova_option = !own && dova::IsValueOption(name);
  // A name that neither program knows gets 0, so it fails the test below with the same message as
  // an option that belongs to another command.
  const unsigned commands = own ? own->commands : dova_option ? DovaOptionCommands(name) : 0;
  if (!(commands & Bit(request.command))) {
    reason = "no option " + Quoted(name) + " for this command";
    return false;
  }
  // Recorded by name for Conflict, which asks whether an option was given, not what its value was.
  request.given.emplace(name);
  if (own && !own->takes_value) return ApplyOwnOption(name, nullptr, request, reason);
  if (i + 1 >= argc) {
    reason = "option " + Quoted(name) + " needs a value";
    return false;
  }
  // The next word is the value whatever it looks like: in "--sender --help" the second word is the
  // sender, not a call for help.
  const char* value = argv[++i];
  return own ? ApplyOwnOption(name, value, request, reason) : ApplyDovaOption(name, value, request);
}

// Options that make sense alone but not together.
std::string Conflict(const Request& request) {
  // The first rule that applies supplies the message; an empty result means the options fit
  // together.
  if (request.Given("--csv") && request.Given("--json")) return "--csv and --json together";
  const bool filters = request.Given("--client") || request.Given("--state");
  const bool triplet_filters =
      request.Given("--sender") || request.Given("--rcpt") || request.Given("--state");
  // So "delete --lame --state ripe" stops here, while "delete --lame --client NET" goes on.
  if (request.lame && triplet_filters) return "--lame takes only --client";
  if (request.NamesTriplets() && filters)
    return "a triplet named by --raddr or --mfile takes no --client or --state";
  const bool changes = request.command == Command::kPass || request.command == Command::kDelete;
  // Keeps a bare pass or delete from meaning the whole database. A bare list is allowed, and
  // --lame counts as a choice of records by itself.
  if (changes && !request.NamesTriplets() && !request.lame && request.selection.Empty())
    return "which records? name a triplet (--raddr, --sender, --rcpt or --mfile) or filter "
           "them (--client, --sender, --rcpt, --state)";
  return {};
}

}  // namespace

ParseOutcome ParseRequest(int argc, char** argv, Request& request) {
  if (argc < 2) return BadUsage(request, "no command");
  const std::string_view word = argv[1];
  if (word == "--help" || word == "help") return ParseOutcome::kHelp;
  if (word == "--version") return ParseOutcome::kVersion;
  const CommandName* found = nullptr;
  for (const CommandName& command : kCommands)
    if (command.name == word) found = &command;
  if (!found) return BadUsage(request, "no such command: " + Quoted(word));
  request.command = found->command;
  for (int i = 2; i < argc; ++i) {
    // Looked for only where an option may start. Options before it have been applied already, and
    // a bad one among them has ended the parse first.
    if (std::string_view(argv[i]) == "--help") return ParseOutcome::kHelp;
    std::string reason;
    // The reason stays empty when ApplyDovaOption fails: dova's own line has told the cause, so no
    // second message or usage text follows.
    if (!TakeOption(argc, argv, i, request, reason))
      return reason.empty() ? ParseOutcome::kBadUsage : BadUsage(request, reason);
  }
  const std::string conflict = Conflict(request);
  if (!conflict.empty()) return BadUsage(request, conflict);
  return ParseOutcome::kRun;
}

// The text stands apart from the tables above, so a change to kCommands, kOwnOptions or
// kEnvelopeOptions must be carried over by hand. A null program is shown as dovadb.
void WriteUsage(std::FILE* out, const char* program) {
  std::fprintf(
      out,
      "use: %s COMMAND [OPTIONS] | --help | --version\n"
      "\tlist [--client NET] [--sender PAT] [--rcpt PAT] [--state STATE] [--csv | --json]\n"
      "\tlist --lame [--client NET] [--csv | --json]\n"
      "\tstats [--json]\n"
      "\texplain [--raddr RADDR] [--sender SNDR] [--rcpt RCPT]... [--mfile MFIL]\n"
      "\tpass --raddr RADDR [--sender SNDR] --rcpt RCPT... | --mfile MFIL\n"
      "\tpass [--client NET] [--sender PAT] [--rcpt PAT] [--state STATE]\n"
      "\tdelete --raddr RADDR [--sender SNDR] --rcpt RCPT... | --mfile MFIL\n"
      "\tdelete [--client NET] [--sender PAT] [--rcpt PAT] [--state STATE] [--yes]\n"
      "\tdelete --lame [--client NET] [--yes]\n"
      "settings, as dova takes them: [--cfg CFIL] [--timeo NSEC] [--exptimeo NSEC]\n"
      "\t[--lametimeo NSEC] [--xnet NET] [--mnet MNET] [--generr ERR] [--rejerr ERR]\n"
      "NET: an address, or a network such as 192.0.2.0/24 or 2001:db8::/32.\n"
      "PAT: a whole sender or recipient; * stands for any text, ? for one character.\n"
      "STATE: waiting, ripe or unreadable.\n"
      "Deleting more than one record needs --yes.\n"
      "Exit codes: 0 done, 1 bad usage, 2 nothing matched, 3 database error.\n",
      PrintablePath(program ? program : "dovadb").c_str());
}

}  // namespace dovadb
