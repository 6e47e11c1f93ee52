// The Redis connection on Linux: hiredis, the standard C client.
#include <hiredis/hiredis.h>
#include <sys/time.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "host_lookup.h"
#include "redis_link.h"

namespace dova {

namespace {

struct FreeContext {
  void operator()(redisContext* context) const { redisFree(context); }
};
using OwnedContext = std::unique_ptr<redisContext, FreeContext>;

}  // namespace

struct RedisLink::Connection {
  explicit Connection(OwnedContext c) : context(std::move(c)) {}
  OwnedContext context;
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

// A connection to one numeric address within `connect_wait`, whose
// replies then wait at most `reply_wait`; nothing with the reason.
OwnedContext ConnectTo(const std::string& numeric, int port, std::chrono::milliseconds connect_wait,
                       std::chrono::milliseconds reply_wait, std::string* error) {
  OwnedContext context(redisConnectWithTimeout(numeric.c_str(), port, ToTimeval(connect_wait)));
  if (!context) {
    *error = std::strerror(ENOMEM);
    return nullptr;
  }
  if (context->err != 0 || redisSetTimeout(context.get(), ToTimeval(reply_wait)) != REDIS_OK) {
    *error = ContextError(context.get(), errno);
    return nullptr;
  }
  return context;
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
  // The name is looked up here, not by hiredis through the C library,
  // whose name service a static program cannot rely on; hiredis gets
  // numeric addresses only. The lookup and the connect share the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::vector<std::string> addresses = LookUpHost(address.host, deadline, error);
  for (const std::string& numeric : addresses) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *error = "timed out";
      break;
    }
    if (OwnedContext context = ConnectTo(numeric, address.port, left, timeout, error))
      return std::unique_ptr<RedisLink>(
          new RedisLink(std::make_unique<Connection>(std::move(context))));
  }
  return nullptr;
}

bool RedisLink::Exchange(const std::vector<RedisCommand>& commands,
                         std::vector<RedisReply>* replies) {
  if (failed()) return false;
  redisContext* context = connection_->context.get();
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
