#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_net.h"
#include "triplet_row.h"

namespace dovadb {

// Which records a command works on. Each kind of filter given must match;
// several values of one kind match when any of them does.
struct Selection {
  std::vector<ClientNet> clients;       // --client
  std::vector<std::string> senders;     // --sender patterns
  std::vector<std::string> recipients;  // --rcpt patterns
  std::optional<RowState> state;        // --state

  bool Empty() const { return clients.empty() && senders.empty() && recipients.empty() && !state; }
  bool HoldsClient(std::string_view key_address) const;
  bool Holds(const TripletRow& row) const;
};

}  // namespace dovadb
