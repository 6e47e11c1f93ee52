/*
 * Turns one stored key and value into a listing row, and gives the words for its state and fate.
 * ReadRow parses the value once, then judges fate and state from that one record at the same
 * `now`.
 */
#include "triplet_row.h"

#include "greylist_decision.h"

namespace dovadb {
namespace {

// The text before the first comma; `rest` keeps what follows it.
std::string_view TakeField(std::string_view& rest) {
  const size_t comma = rest.find(',');
  const std::string_view field = rest.substr(0, comma);
  // Without a comma the whole text is the field and `rest` ends up empty, so "a,b" gives client
  // "a", sender "b" and an empty recipient; npos + 1 would wrap to 0 and keep the text.
  rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  return field;
}

}  // namespace

std::string_view StateName(RowState state) {
  switch (state) {
    case RowState::kWaiting: return "waiting";
    case RowState::kRipe: return "ripe";
    case RowState::kUnreadable: break;
  }
  return "unreadable";
}

std::optional<RowState> ParseStateName(std::string_view name) {
  // Matching against StateName keeps both directions in step, but a new state must be added to
  // this list too.
  for (RowState state : {RowState::kWaiting, RowState::kRipe, RowState::kUnreadable})
    if (StateName(state) == name) return state;
  return std::nullopt;
}

std::string_view FateName(dova::Prune fate) {
  switch (fate) {
    case dova::Prune::kLame: return "lame";
    case dova::Prune::kExpired: return "expired";
    case dova::Prune::kKeep: break;
  }
  return "keep";
}

TripletRow ReadRow(std::string_view key_text, std::string_view value_text,
                   const dova::Settings& settings, dova::Seconds now) {
  TripletRow row;
  std::string_view rest = key_text;
  row.client = TakeField(rest);
  row.sender = TakeField(rest);
  row.recipient = rest;
  row.record = dova::ReadGreylistRecord(value_text);
  row.fate = dova::PruneRuleFor(row.record, dova::PruneTimesOf(settings), now);
  if (row.record) {
    // dova's own step on a copy: an attempt now passes only when ripe.
    dova::GreylistRecord attempt = *row.record;
    const bool ripe = dova::Attempt(attempt, settings.timeo, now) == dova::Verdict::kPass;
    row.state = ripe ? RowState::kRipe : RowState::kWaiting;
  }
  return row;
}

}  // namespace dovadb
