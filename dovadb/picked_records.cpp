/*
 * Collects the greylist records a command is about to change, as copies that outlive the read.
 * There are two ways in: NamedTripletKeys builds keys from the envelope and PickByKeys fetches
 * them one by one, or PickBySelection walks the records and tests each row. Both judge a record
 * through ReadRow and build the entry in FromRow, so a record looks the same on either path.
 */
#include "picked_records.h"

#include <algorithm>
#include <cstdio>

#include "escape.h"
#include "run.h"

namespace dovadb {
namespace {

Picked FromRow(const std::string& raw_key, const TripletRow& row) {
  return Picked{raw_key, std::string(dova::StoredText(raw_key)), row.record, row.state};
}

}  // namespace

std::optional<std::vector<std::string>> NamedTripletKeys(Request& request) {
  dova::Envelope& envelope = request.envelope;
  // Like dova, the message file is read only when the options leave the
  // envelope incomplete; standard input is never read here.
  if (!envelope.Complete() && request.run.message_file &&
      !dova::ReadEnvelope(request.run, request.settings.mnet, envelope))
    return std::nullopt;
  if (!envelope.Complete()) {
    std::fprintf(stderr, "a triplet needs a remote address dova accepts and a recipient\n");
    return std::nullopt;
  }
  std::vector<std::string> keys;
  for (const std::string& recipient : envelope.recipients) {
    std::string key = dova::TripletKey(*envelope.key_address, envelope.sender, recipient);
    // Keeps the first of equal keys and the order of the recipients; a recipient given twice
    // yields one key.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  return keys;
}

bool PickByKeys(RecordChanges& db, const std::vector<std::string>& keys,
                const dova::Settings& settings, dova::Seconds now, std::vector<Picked>& picked) {
  for (const std::string& key : keys) {
    std::string value;
    switch (db.Fetch(key, &value)) {
      case dova::Database::Fetched::kError: return false;
      // A key without a record is left out and is no error, so picked can end up shorter than
      // keys.
      case dova::Database::Fetched::kAbsent: break;
      case dova::Database::Fetched::kFound:
        // Fetch takes the key as text; the zero byte is put back here so that raw_key has its
        // stored form.
        picked.push_back(FromRow(key + '\0', ReadRow(key, value, settings, now)));
        break;
    }
  }
  return true;
}

bool PickBySelection(RecordChanges& db, const Selection& selection, const dova::Settings& settings,
                     dova::Seconds now, std::vector<Picked>& picked) {
  // The first callback empties the list, so whenever it is called the records gathered until then
  // are dropped instead of being listed twice.
  return db.ForEachRawRecord([&] { picked.clear(); },
                             [&](std::string_view raw_key, std::string_view raw_value) {
                               const TripletRow row =
                                   ReadRow(dova::StoredText(raw_key), dova::StoredText(raw_value),
                                           settings, now);
                               if (selection.Holds(row))
                                 picked.push_back(FromRow(std::string(raw_key), row));
                             });
}

std::string Describe(const Picked& picked) {
  std::string text = Quoted(picked.key);
  text.append(" (").append(StateName(picked.state)).append(")");
  return text;
}

}  // namespace dovadb
