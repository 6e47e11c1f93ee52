// The Redis connection on Linux: hiredis, the standard C client.
#include <hiredis/hiredis.h>
#include <sys/time.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "redis_link.h"

namespace dova {

struct RedisLink::Connection {
  explicit Connection(redisContext* c) : context(c) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { redisFree(context); }
  redisContext* context;
};

namespace {

timeval ToTimeval(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
}

// hiredis reports a reply that did not come in time as the system's
// "try again"; a plain word serves the administrator better.
std::string ContextError(const redisContext* context, int saved_errno) {
  if (context->err == REDIS_ERR_IO && (saved_errno == EAGAIN || saved_errno == EWOULDBLOCK))
    return "timed out";
  return context->errstr;
}

RedisReply Convert(const redisReply* reply) {
  RedisReply converted;
  switch (reply->type) {
    case REDIS_REPLY_STRING: converted.kind = RedisReply::Kind::kString; break;
    case REDIS_REPLY_STATUS: converted.kind = RedisReply::Kind::kStatus; break;
    case REDIS_REPLY_ERROR: converted.kind = RedisReply::Kind::kError; break;
    case REDIS_REPLY_INTEGER: converted.kind = RedisReply::Kind::kInteger; break;
    case REDIS_REPLY_ARRAY: converted.kind = RedisReply::Kind::kArray; break;
    default: converted.kind = RedisReply::Kind::kNil; break;
  }
  if (reply->str != nullptr) converted.text.assign(reply->str, reply->len);
  converted.integer = reply->integer;
  converted.elements.reserve(reply->elements);
  for (size_t i = 0; i < reply->elements; ++i)
    converted.elements.push_back(Convert(reply->element[i]));
  return converted;
}

}  // namespace

RedisLink::RedisLink(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

RedisLink::~RedisLink() = default;

std::unique_ptr<RedisLink> RedisLink::Connect(const StoreAddress& address,
                                              std::chrono::milliseconds timeout,
                                              std::string* error) {
  // A server that closes the connection while a command is being written
  // must end in an error line and exit code, not in a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const timeval limit = ToTimeval(timeout);
  redisContext* context = redisConnectWithTimeout(address.host.c_str(), address.port, limit);
  if (context == nullptr) {
    *error = std::strerror(ENOMEM);
    return nullptr;
  }
  auto connection = std::make_unique<Connection>(context);
  if (context->err != 0) {
    *error = ContextError(context, errno);
    return nullptr;
  }
  if (redisSetTimeout(context, limit) != REDIS_OK) {
    *error = ContextError(context, errno);
    return nullptr;
  }
  return std::unique_ptr<RedisLink>(new RedisLink(std::move(connection)));
}

bool RedisLink::Exchange(const std::vector<RedisCommand>& commands,
                         std::vector<RedisReply>* replies) {
  if (failed()) return false;
  redisContext* context = connection_->context;
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  for (const RedisCommand& command : commands) {
    argv.clear();
    lengths.clear();
    for (const std::string& part : command) {
      argv.push_back(part.data());
      lengths.push_back(part.size());
    }
    if (redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(),
                               lengths.data()) != REDIS_OK)
      return Fail(ContextError(context, errno));
  }
  replies->clear();
  for (size_t i = 0; i < commands.size(); ++i) {
    void* raw = nullptr;
    if (redisGetReply(context, &raw) != REDIS_OK) return Fail(ContextError(context, errno));
    replies->push_back(Convert(static_cast<redisReply*>(raw)));
    freeReplyObject(raw);
  }
  return true;
}

}  // namespace dova
