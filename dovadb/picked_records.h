#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "request.h"
#include "triplet_row.h"

namespace dovadb {

// A greylist record a writing command is about to change, as it stood
// under the lock.
struct Picked {
  std::string raw_key;                         // as stored, zero byte included
  std::string key;                             // its text
  std::optional<dova::GreylistRecord> record;  // nothing when it does not parse
  RowState state = RowState::kUnreadable;
};

// The triplet keys of the envelope named by --raddr, --sender, --rcpt and
// --mfile, built as dova builds them, each once. Nothing, with the reason
// written, when the envelope is incomplete or the message file unreadable.
std::optional<std::vector<std::string>> NamedTripletKeys(Request& request);

// The stored records among `keys`; false on a read error.
bool PickByKeys(dova::Database& db, const std::vector<std::string>& keys,
                const dova::Settings& settings, dova::Seconds now, std::vector<Picked>& picked);

// Calls `visit` with the raw key and raw value of every record, read front
// to back as a cleanup reads them. A walk that meets damage mends the file
// as dova does and starts again after `restart`, so that the command goes
// on with what the mended file holds. False when it could not be walked.
using RecordVisit = std::function<void(std::string_view raw_key, std::string_view raw_value)>;
bool WalkMending(dova::Database& db, const std::function<void()>& restart,
                 const RecordVisit& visit);

// Every record the selection holds, in one walk; false on an error.
bool PickBySelection(dova::Database& db, const Selection& selection, const dova::Settings& settings,
                     dova::Seconds now, std::vector<Picked>& picked);

// 'KEY' (state).
std::string Describe(const Picked& picked);

}  // namespace dovadb
