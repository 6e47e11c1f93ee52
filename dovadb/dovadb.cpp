#include "dovadb.h"

#include <cstdio>

#include "commands.h"
#include "options.h"
#include "program_file.h"
#include "qelmo_version.h"
#include "socket_layer.h"

namespace dovadb {
namespace {

ExitCode RunCommand(Request& request) {
  switch (request.command) {
    case Command::kList: return request.lame ? ListLame(request) : ListTriplets(request);
    case Command::kStats: return ShowStats(request);
    case Command::kExplain: return Explain(request);
    case Command::kPass: return Pass(request);
    case Command::kDelete: return Delete(request);
  }
  return kBadUsage;
}

}  // namespace

int Main(int argc, char** argv) {
  Request request;
  request.program = argc > 0 && argv[0] ? argv[0] : "dovadb";
  // The numeric address parser needs the socket layer, as in dova.
  if (!dova::StartSocketLayer()) return kDatabaseError;
  // The settings dova finds: its defaults, then the dova.conf beside
  // dovadb's own file, which is dova's folder when dovadb is installed
  // beside it, however dovadb was started (through PATH from another
  // folder, or a link); nothing is read or made in the current folder.
  request.settings = dova::DefaultSettings(request.program);
  request.settings.root = dova::OwnProgramFolder(request.program);
  dova::ReadDefaultSettingsFile(request.settings);
  switch (ParseRequest(argc, argv, request)) {
    case ParseOutcome::kHelp: WriteUsage(stdout, request.program.c_str()); return kDone;
    case ParseOutcome::kVersion: std::printf("dovadb %s\n", QELMO_VERSION); return kDone;
    case ParseOutcome::kBadUsage: return kBadUsage;
    case ParseOutcome::kRun: break;
  }
  // The records dova works on: the shared store when the settings name
  // one, else the files in the data root.
  const dova::RecordStores stores = dova::RecordStoresOf(request.settings);
  request.files = stores.files;
  if (stores.UsesSharedStore()) request.shared = stores.shared;
  // Listings of a million lines go out in large writes.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  return RunCommand(request);
}

}  // namespace dovadb
