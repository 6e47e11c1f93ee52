/*
 * Carries batches of commands over one bounded connection: Connect opens the socket, then each
 * Exchange writes a whole batch and reads its replies in the same order. The first failure is kept
 * in the link, and later exchanges stop before touching the connection, because a reply still on
 * its way could be taken for the answer to another command.
 */
#include "redis_link.h"

#include "redis_connection.h"
#include "redis_wire.h"

namespace dova {

RedisLink::RedisLink(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

// Defaulted here, where Connection is complete: unique_ptr cannot delete the type the header only
// declares.
RedisLink::~RedisLink() = default;

std::unique_ptr<RedisLink> RedisLink::Connect(const StoreAddress& address,
                                              std::chrono::milliseconds timeout,
                                              std::string* error) {
  std::unique_ptr<Connection> connection = Connection::Open(address, timeout, error);
  if (!connection) return nullptr;
  return std::unique_ptr<RedisLink>(new RedisLink(std::move(connection)));
}

bool RedisLink::Exchange(const std::vector<RedisCommand>& commands,
                         std::vector<RedisReply>* replies) {
  if (failed()) return false;
  // One write for all the commands, as one round trip.
  std::string wire;
  for (const RedisCommand& command : commands) wire += FormatCommand(command);
  std::string reason;
  if (!connection_->Send(wire, &reason)) return Fail(reason);
  // A failed receive leaves its text in `reason`, which Fail then stores.
  ReplyReader reader([&](std::string& buffer) { return connection_->Receive(buffer, &reason); });
  replies->clear();
  for (size_t i = 0; i < commands.size(); ++i) {
    std::optional<RedisReply> reply = reader.Read();
    if (!reply) return Fail(reader.malformed() ? "Protocol error" : reason);
    replies->push_back(std::move(*reply));
  }
  return true;
}

}  // namespace dova
