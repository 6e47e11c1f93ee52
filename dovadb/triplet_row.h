#pragma once

#include <optional>
#include <string_view>

#include "prune_rule.h"
#include "records.h"
#include "settings.h"

namespace dovadb {

// A triplet's state as dova's decision sees it, or a record that does not
// parse (dova fails every message of that triplet until cleanup takes it).
enum class RowState { kWaiting, kRipe, kUnreadable };

std::string_view StateName(RowState state);
std::optional<RowState> ParseStateName(std::string_view name);
std::string_view FateName(dova::Prune fate);

// One greylist record as the administrator sees it. The views point into
// the key text it was read from.
struct TripletRow {
  std::string_view client;
  std::string_view sender;
  std::string_view recipient;
  std::optional<dova::GreylistRecord> record;  // nothing when it does not parse
  RowState state = RowState::kUnreadable;
  dova::Prune fate = dova::Prune::kKeep;
};

// Splits a stored triplet key at its first two commas (the key address
// never holds one; a sender that does is cut there, as the lame tally
// cuts it) and judges its record at `now` with dova's own rules.
TripletRow ReadRow(std::string_view key_text, std::string_view value_text,
                   const dova::Settings& settings, dova::Seconds now);

}  // namespace dovadb
