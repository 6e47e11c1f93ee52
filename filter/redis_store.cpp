#include "redis_store.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "store_address.h"

namespace dova {
namespace {

// The first error reply among the first `count` of `replies`, or nothing.
const RedisReply* FirstError(const std::vector<RedisReply>& replies, size_t count) {
  for (size_t i = 0; i < count && i < replies.size(); ++i)
    if (replies[i].IsError()) return &replies[i];
  return nullptr;
}

// Replies of a server that is up but cannot serve the greylist now: it is
// loading its data after a start, or it is a replica (a primary demoted
// by a failover), or a replica that lost its primary.
bool IsUnavailableReply(const RedisReply& reply) {
  if (!reply.IsError()) return false;
  for (std::string_view code : {"LOADING", "READONLY", "MASTERDOWN"})
    if (reply.text.compare(0, code.size(), code) == 0 &&
        (reply.text.size() == code.size() || reply.text[code.size()] == ' '))
      return true;
  return false;
}

void SetFault(StoreFault* fault, StoreFault value) {
  if (fault != nullptr) *fault = value;
}

}  // namespace

void ReportStoreFailure(const std::string& name, const std::string& reason) {
  std::fprintf(stderr, "unable to open DB file: store='%s' error='%s'\n", name.c_str(),
               reason.c_str());
}

// Where the store's primary is and how messages name the store.
struct StoreTarget {
  std::string name;      // the store as messages name it
  std::string prefix;    // put before a reason that concerns the primary itself
  StoreAddress primary;  // host, port and database
  bool check_role;       // named by sentinels, which can be behind a failover
};

namespace {

// Asks one sentinel where the primary `name` is now; false with the
// reason when it does not say.
bool AskSentinel(const StoreAddress& sentinel, const SentinelAddress& address,
                 StoreAddress* primary, std::string* reason) {
  const std::string where = "sentinel " + PrimaryName(sentinel) + ": ";
  std::unique_ptr<RedisLink> link = RedisLink::Connect(sentinel, kStoreWait, reason);
  std::vector<RedisReply> replies;
  if (link && !link->Exchange({{"SENTINEL", "get-master-addr-by-name", address.primary}}, &replies))
    *reason = link->error();
  if (!link || link->failed()) {
    *reason = where + *reason;
    return false;
  }
  const RedisReply& reply = replies[0];
  if (!reply.IsArray() || reply.elements.size() != 2 || !reply.elements[0].IsString()) {
    *reason = where + (reply.IsError() ? reply.text : "no primary named '" + address.primary + "'");
    return false;
  }
  primary->host = reply.elements[0].text;
  primary->port = std::atoi(reply.elements[1].text.c_str());
  primary->db = address.db;
  return primary->port > 0;
}

// The primary the first sentinel that answers names; nothing after the
// failure line when none does.
std::optional<StoreTarget> TargetOf(const SentinelAddress& address, StoreFault* fault) {
  StoreTarget target{SentinelName(address), "", {}, true};
  std::string reason;
  for (const StoreAddress& sentinel : address.sentinels) {
    if (!AskSentinel(sentinel, address, &target.primary, &reason)) continue;
    target.prefix = "primary " + PrimaryName(target.primary) + ": ";
    return target;
  }
  // No sentinel that could be asked: the store is out of reach for now.
  SetFault(fault, StoreFault::kUnreachable);
  ReportStoreFailure(target.name, reason);
  return std::nullopt;
}

// A server that sentinels named may have been demoted since: it serves
// only as the primary.
bool IsPrimary(const RedisReply& role) {
  return role.IsArray() && !role.elements.empty() && role.elements[0].text == "master";
}

}  // namespace

std::unique_ptr<RedisStore> RedisStore::Open(const SharedStore& shared, StoreFault* fault,
                                             const std::vector<RedisCommand>& then,
                                             std::vector<RedisReply>* then_replies) {
  SetFault(fault, StoreFault::kRefused);
  if (std::optional<SentinelAddress> sentinels = ParseSentinelAddress(shared.address)) {
    std::optional<StoreTarget> target = TargetOf(*sentinels, fault);
    if (!target) return nullptr;
    return OpenAt(*target, shared.password, fault, then, then_replies);
  }
  std::optional<StoreAddress> address = ParseStoreAddress(shared.address);
  if (!address) {
    ReportStoreFailure(ShownStoreText(shared.address), "not a store address");
    return nullptr;
  }
  return OpenAt(StoreTarget{StoreName(*address), "", *address, false}, shared.password, fault, then,
                then_replies);
}

std::unique_ptr<RedisStore> RedisStore::OpenAt(const StoreTarget& target,
                                               const std::string& password, StoreFault* fault,
                                               const std::vector<RedisCommand>& then,
                                               std::vector<RedisReply>* then_replies) {
  std::string reason;
  std::unique_ptr<RedisLink> link = RedisLink::Connect(target.primary, kStoreWait, &reason);
  if (!link) {
    SetFault(fault, StoreFault::kUnreachable);
    ReportStoreFailure(target.name, target.prefix + reason);
    return nullptr;
  }
  std::vector<RedisCommand> hello;
  if (!password.empty()) hello.push_back({"AUTH", password});
  hello.push_back({"SELECT", std::to_string(target.primary.db)});
  if (target.check_role) hello.push_back({"ROLE"});
  const size_t greeting = hello.size();
  // What follows the greeting is read only: when the greeting is refused
  // (a wrong password or database), its replies go with the connection.
  hello.insert(hello.end(), then.begin(), then.end());
  std::vector<RedisReply> replies;
  if (!link->Exchange(hello, &replies)) {
    SetFault(fault, StoreFault::kUnreachable);
    ReportStoreFailure(target.name, target.prefix + link->error());
    return nullptr;
  }
  if (const RedisReply* refused = FirstError(replies, greeting)) {
    if (IsUnavailableReply(*refused)) SetFault(fault, StoreFault::kUnreachable);
    ReportStoreFailure(target.name, target.prefix + refused->text);
    return nullptr;
  }
  if (target.check_role && !IsPrimary(replies[greeting - 1])) {
    SetFault(fault, StoreFault::kUnreachable);
    ReportStoreFailure(target.name, target.prefix + "not the primary (a failover is under way)");
    return nullptr;
  }
  SetFault(fault, StoreFault::kNone);
  if (then_replies != nullptr)
    then_replies->assign(std::make_move_iterator(replies.begin() + static_cast<long>(greeting)),
                         std::make_move_iterator(replies.end()));
  return std::unique_ptr<RedisStore>(new RedisStore(target.name, std::move(link)));
}

bool RedisStore::Unavailable(const RedisReply& reply) {
  if (!IsUnavailableReply(reply)) return false;
  ReportStoreFailure(name_, reply.text);
  unreachable_ = true;
  return true;
}

bool RedisStore::Exchange(const std::vector<RedisCommand>& commands,
                          std::vector<RedisReply>* replies) {
  if (link_->failed()) return false;
  if (link_->Exchange(commands, replies)) return true;
  ReportStoreFailure(name_, link_->error());
  return false;
}

}  // namespace dova
