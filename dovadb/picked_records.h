#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "record_changes.h"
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
bool PickByKeys(RecordChanges& db, const std::vector<std::string>& keys,
                const dova::Settings& settings, dova::Seconds now, std::vector<Picked>& picked);

// Every record the selection holds, in one walk; false on an error.
bool PickBySelection(RecordChanges& db, const Selection& selection, const dova::Settings& settings,
                     dova::Seconds now, std::vector<Picked>& picked);

// 'KEY' (state).
std::string Describe(const Picked& picked);

}  // namespace dovadb
