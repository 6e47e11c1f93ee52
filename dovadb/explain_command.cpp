#include <cstdio>
#include <map>
#include <string>

#include "commands.h"
#include "escape.h"
#include "greylist_decision.h"
#include "local_time.h"
#include "netlist.h"
#include "rejection.h"
#include "run.h"
#include "store_access.h"

namespace dovadb {
namespace {

using dova::Verdict;

struct Tally {
  int greylisted = 0;
  int failed = 0;
};

std::string Network(const dova::NumericAddress& network, const dova::NumericAddress& mask) {
  return dova::FormatNumericAddress(network) + " mask " + dova::FormatNumericAddress(mask);
}

// The last line, which a script can read: what dova would do and its exit code.
ExitCode Decision(const dova::Settings& settings, Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass: std::printf("decision: pass, exit 0\n"); break;
    case Verdict::kGreylisted:
      std::printf("decision: greylisted, exit %d (rejerr)\n", settings.rejerr);
      break;
    case Verdict::kFailed:
      std::printf("decision: error, exit %d (generr)\n", settings.generr);
      break;
  }
  return std::fflush(stdout) == 0 ? kDone : kDatabaseError;
}

// Reads the envelope from the message file or standard input if the
// options left it incomplete, as dova does; false when dova would fail.
bool CompleteEnvelope(Request& request) {
  for (const std::string& value : request.raddr_values)
    if (!dova::ParseAddressWithPort(value))
      std::printf("remote address %s does not parse: dova ignores it\n", Quoted(value).c_str());
  if (request.envelope.Complete()) return true;
  std::fflush(stdout);
  if (!dova::ReadEnvelope(request.run, request.settings.mnet, request.envelope)) {
    std::printf("the envelope cannot be read\n");
    return false;
  }
  const dova::Envelope& envelope = request.envelope;
  if (!envelope.Complete()) {
    std::printf("the envelope is incomplete: %s\n",
                envelope.remote_address ? "no recipient" : "no remote address");
    return false;
  }
  return true;
}

// The key address the envelope holds: dova computes it when the remote
// address is set, with the grouping networks known at that moment.
void DescribeKeyAddress(const Request& request) {
  const dova::Envelope& envelope = request.envelope;
  const std::string& remote = *envelope.remote_address;
  const std::string& key = *envelope.key_address;
  const dova::GroupingNet* group = dova::FindGroupingNet(request.settings.mnet, remote);
  if (group && dova::KeyAddress(request.settings.mnet, remote) == key)
    std::printf("key address: %s, grouped by network %s, key mask %s\n", Quoted(key).c_str(),
                Network(group->network, group->mask).c_str(),
                dova::FormatNumericAddress(group->key_mask).c_str());
  else if (key == remote)
    std::printf(
        "key address: %s, the remote address itself%s\n", Quoted(key).c_str(),
        group ? " (the grouping network was given after it)" : " (no grouping network holds it)");
  else std::printf("key address: %s\n", Quoted(key).c_str());
  std::printf("sender: %s\n", Quoted(envelope.sender).c_str());
}

// A record as dova's fetch would find it.
struct Found {
  std::optional<std::string> text;             // the record text dova's fetch finds; nothing: none
  std::optional<dova::GreylistRecord> record;  // that text read; nothing: it does not parse
  bool earlier = false;                        // written by an earlier triplet of the same message
};

// dova's test of one triplet at `now`, told instead of done: dova's own
// step decides, and `write` gets what it would store.
Verdict ExplainTriplet(const std::string& key, const Found& found, const dova::Settings& settings,
                       dova::Seconds now, LocalTimes& times, std::optional<std::string>& write) {
  std::printf("triplet %s\n", Quoted(key).c_str());
  if (found.text && !found.record) {
    std::printf("  record %s does not parse: dova fails the message until cleanup removes it\n",
                Quoted(*found.text).c_str());
    return Verdict::kFailed;
  }
  const dova::TripletStep step = dova::DecideTriplet(found.text, settings.timeo, now);
  write = step.write;
  const bool ripe = step.stored == Verdict::kPass;
  if (!found.record) {
    std::printf("  no record: new, greylisted; dova stores its first attempt\n");
    return Verdict::kGreylisted;
  }
  const dova::GreylistRecord& record = *found.record;
  LocalTimes::Text first, last;
  std::printf("  record%s: first seen %s, last seen %s, passed %d, attempts %d\n",
              found.earlier ? " as the same triplet earlier in this message leaves it" : "",
              std::string(times.Format(record.rtime, first)).c_str(),
              std::string(times.Format(record.mtime, last)).c_str(), record.mcnt, record.acnt);
  const long long elapsed = now - record.rtime;
  std::printf("  %lld s since first seen, %s than timeo %d: %s\n", elapsed,
              ripe ? "more" : "not more", settings.timeo,
              ripe ? "ripe, passes" : "waiting, greylisted");
  return ripe ? Verdict::kPass : Verdict::kGreylisted;
}

// The record of `key`: one an earlier triplet of the message wrote, or
// the stored one. False on a read error.
bool FindRecord(const LiveStore& live, const std::map<std::string, std::string>& written,
                const std::string& key, Found& found) {
  if (auto it = written.find(key); it != written.end()) {
    found.text = it->second;
    found.earlier = true;
  } else if (live.store) {
    std::string text;
    switch (live.store->Fetch(key, &text)) {
      case RecordView::Fetched::kError: return false;
      case RecordView::Fetched::kAbsent: return true;
      case RecordView::Fetched::kFound: found.text = std::move(text); break;
    }
  }
  if (found.text) found.record = dova::ReadGreylistRecord(*found.text);
  return true;
}

// Every triplet in dova's order, each seeing what the ones before it would
// have written; false on a read error.
bool ExplainTriplets(const Request& request, const LiveStore& live, Tally& tally) {
  const dova::Settings& settings = request.settings;
  const dova::Envelope& envelope = request.envelope;
  const dova::Seconds now = Now();
  LocalTimes times;
  LocalTimes::Text now_text;
  std::printf("now: %s, timeo %d s\n", std::string(times.Format(now, now_text)).c_str(),
              settings.timeo);
  std::map<std::string, std::string> written;
  for (const std::string& recipient : envelope.recipients) {
    const std::string key = dova::TripletKey(*envelope.key_address, envelope.sender, recipient);
    Found found;
    if (!FindRecord(live, written, key, found)) return false;
    std::optional<std::string> write;
    const Verdict verdict = ExplainTriplet(key, found, settings, now, times, write);
    if (verdict == Verdict::kFailed) ++tally.failed;
    if (verdict == Verdict::kGreylisted) ++tally.greylisted;
    if (write) written[key] = *write;
  }
  return true;
}

}  // namespace

ExitCode Explain(Request& request) {
  const dova::Settings& settings = request.settings;
  if (!CompleteEnvelope(request)) return Decision(settings, Verdict::kFailed);
  const std::string& remote = *request.envelope.remote_address;
  std::printf("remote address: %s\n", Quoted(remote).c_str());
  if (const dova::ExemptNet* net = dova::FindExemptNet(settings.xnet, remote)) {
    std::printf("exempt: yes, network %s; no database is read or written\n",
                Network(net->network, net->mask).c_str());
    return Decision(settings, Verdict::kPass);
  }
  std::printf("exempt: no\n");
  DescribeKeyAddress(request);
  Tally tally;
  {
    std::optional<LiveStore> live = OpenLive(request);
    if (!live) return kDatabaseError;
    if (!ExplainTriplets(request, *live, tally)) return kDatabaseError;
  }
  if (tally.failed > 0) return Decision(settings, Verdict::kFailed);
  if (tally.greylisted == 0) return Decision(settings, Verdict::kPass);
  const auto path = dova::RejectionPath(request.run.rejection_file, request.run.message_file);
  std::printf("rejection text %s goes to %s\n", Quoted(settings.rejmsg).c_str(),
              path ? Quoted(*path).c_str() : "standard output");
  return Decision(settings, Verdict::kGreylisted);
}

}  // namespace dovadb
