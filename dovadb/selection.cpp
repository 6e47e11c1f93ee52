/*
 * Tests a record against the filters a command was given, stopping at the first kind that rejects
 * it; a kind with no values rejects nothing, so a Selection without filters holds every record.
 */
#include "selection.h"

#include "glob.h"

namespace dovadb {
namespace {

bool AnyPattern(const std::vector<std::string>& patterns, std::string_view text) {
  if (patterns.empty()) return true;
  for (const std::string& pattern : patterns)
    if (GlobMatches(pattern, text)) return true;
  return false;
}

}  // namespace

bool Selection::HoldsClient(std::string_view key_address) const {
  if (clients.empty()) return true;
  for (const ClientNet& net : clients)
    if (net.Holds(key_address)) return true;
  return false;
}

bool Selection::Holds(const TripletRow& row) const {
  if (state && row.state != *state) return false;
  return AnyPattern(senders, row.sender) && AnyPattern(recipients, row.recipient) &&
         HoldsClient(row.client);
}

}  // namespace dovadb
