/*
 * Turns one command line into a process exit code. Settings are layered first: built-in defaults,
 * then the default settings file, then the command line; only then are the record stores derived
 * from them. A cleanup run ends there. A check run takes its envelope from the command line or,
 * when that is incomplete, from the message text, and then decides it by exempt networks, greylist
 * and rejection text, in that order.
 */
#include "run.h"

#include <cerrno>

#include "cleanup.h"
#include "command_line.h"
#include "data_files.h"
#include "diagnostics.h"
#include "envelope.h"
#include "greylist_decision.h"
#include "netlist.h"
#include "plain_file.h"
#include "rejection.h"
#include "settings.h"
#include "socket_layer.h"

namespace dova {

bool ReadEnvelope(const RunOptions& options, const GroupingNets& mnet, Envelope& envelope) {
  PlainFile file;
  if (options.message_file) {
    file = PlainFile::OpenForReading(*options.message_file);
    if (!file) {
      ReportOpenFailure(*options.message_file, errno);
      return false;
    }
  }
  ReadBuffer buffer;
  // With no message file named, `file` was never opened and tests false, which selects standard
  // input.
  DescriptorSource input(file ? file.fd() : kStandardInput, buffer, sizeof buffer);
  const auto text = ReadEnvelopeText(input);
  if (!text) {
    // A folder opens on some systems and fails only when read.
    if (file && input.Failed()) ReportOpenFailure(*options.message_file, errno);
    return false;
  }
  ParseEnvelopeText(*text, mnet, envelope);
  return true;
}

namespace {

// Steps after the envelope is complete: exempt test, greylist test and
// rejection output.
int Decide(const RunOptions& options, const Settings& settings, const RecordStores& stores,
           const Envelope& envelope) {
  // The address is dereferenced unchecked, so Run calls this only once the envelope reports itself
  // complete.
  if (IsExempt(settings.xnet, *envelope.remote_address)) return 0;
  switch (GreylistCheck(stores, settings.timeo, envelope)) {
    case Verdict::kPass: return 0;
    case Verdict::kFailed: return settings.generr;
    case Verdict::kGreylisted: break;
  }
  const auto path = RejectionPath(options.rejection_file, options.message_file);
  // Without its text written, a rejection ends with generr instead of rejerr.
  if (!WriteRejection(settings.rejmsg, path)) return settings.generr;
  return settings.rejerr;
}

}  // namespace

int Run(int argc, char** argv) {
  if (!StartSocketLayer()) return 1;
  const char* program = argc > 0 && argv[0] ? argv[0] : "";
  Settings settings = DefaultSettings(program);
  // The result is ignored, so an absent file just leaves the defaults. The root is still the
  // program's folder here; a root given later on the command line does not change which file is
  // read.
  ReadDefaultSettingsFile(settings);

  Envelope envelope;
  RunOptions options;
  if (argc > 1) {
    if (ParseCommandLine(argc, argv, settings, envelope, options) != CommandLineResult::kOk)
      return settings.generr;
  }
  // The settings are complete: where the records live is worked out once.
  const RecordStores stores = RecordStoresOf(settings);
  if (options.cleanup) return Cleanup(stores, PruneTimesOf(settings)) ? 0 : settings.generr;
  if (!envelope.Complete()) {
    if (!ReadEnvelope(options, settings.mnet, envelope)) return settings.generr;
    if (!envelope.Complete()) return settings.generr;
  }
  return Decide(options, settings, stores, envelope);
}

}  // namespace dova
