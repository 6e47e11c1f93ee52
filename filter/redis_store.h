#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "redis_link.h"
#include "data_files.h"

namespace dova {

// How long any wait on the shared store may last: the connect and each
// reply. A store that does not answer by then ends the run as one that
// cannot be opened, so mail delivery is never held up for long.
inline constexpr std::chrono::milliseconds kStoreWait{500};

// The hash that holds the lame records in the shared store, one field per
// key address, beside the greylist records (plain strings) in the same
// numbered database. No greylist key can take this name: each of them
// ends with its zero byte.
inline constexpr std::string_view kLameHash = "dova-lame.dbm";

// Keys and record texts are stored exactly as in the gdbm files: the text
// followed by its terminating zero byte.
inline std::string WithZero(std::string_view text) {
  std::string stored(text);
  stored.push_back('\0');
  return stored;
}

// Why the shared store could not be used: it could not be reached (no
// connection, no reply in time, a server not serving yet), or it was
// reached and refused (a bad setting, a wrong password or database).
enum class StoreFault { kNone, kUnreachable, kRefused };

struct StoreTarget;

// The shared greylist store of one run: a connection that has given the
// password and chosen the database. The store is one Redis server
// ("redis://"), or the primary that Redis Sentinels name
// ("redis-sentinel://"): each run asks the sentinels, one after the other
// until one answers, and uses the server named only if it says it is the
// primary, so a run during a failover ends as with a store out of reach
// and the runs after it use the new primary.
class RedisStore {
 public:
  // Nothing after the failure line when the store cannot be reached, the
  // setting does not parse or the server refuses the password or database;
  // `*fault`, when given, then says which.
  // `then` goes to the server with the greeting (password, database),
  // in the same round trip; its replies are put in `*then_replies`.
  static std::unique_ptr<RedisStore> Open(const SharedStore& shared, StoreFault* fault = nullptr,
                                          const std::vector<RedisCommand>& then = {},
                                          std::vector<RedisReply>* then_replies = nullptr);

  // Sends the commands in one go and reads their replies. False when the
  // store stopped answering; the failure line has then been written, once.
  bool Exchange(const std::vector<RedisCommand>& commands, std::vector<RedisReply>* replies);

  // An error reply of a server that cannot serve now (still loading its
  // data, or no longer the primary) counts as a store that cannot be
  // reached: true after its failure line has been written.
  bool Unavailable(const RedisReply& reply);

  // The store stopped answering or serving during the run.
  bool unreachable() const { return unreachable_ || link_->failed(); }

  // The store as messages name it; never the password.
  const std::string& name() const { return name_; }

 private:
  RedisStore(std::string name, std::unique_ptr<RedisLink> link)
      : name_(std::move(name)), link_(std::move(link)) {}
  static std::unique_ptr<RedisStore> OpenAt(const StoreTarget& target, const std::string& password,
                                            StoreFault* fault,
                                            const std::vector<RedisCommand>& then,
                                            std::vector<RedisReply>* then_replies);

  std::string name_;
  std::unique_ptr<RedisLink> link_;
  bool unreachable_ = false;
};

// "unable to open DB file: store='NAME' error='REASON'": the line of a
// store that cannot be used, like a database file that cannot be opened.
void ReportStoreFailure(const std::string& name, const std::string& reason);

}  // namespace dova
