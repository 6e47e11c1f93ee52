#include "redis_store.h"

#include <cstdio>

#include "store_address.h"

namespace dova {
namespace {

// The first error reply among `replies`, or nothing.
const RedisReply* FirstError(const std::vector<RedisReply>& replies) {
  for (const RedisReply& reply : replies)
    if (reply.IsError()) return &reply;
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

std::unique_ptr<RedisStore> RedisStore::Open(const SharedStore& shared, StoreFault* fault) {
  SetFault(fault, StoreFault::kRefused);
  std::optional<StoreAddress> address = ParseStoreAddress(shared.address);
  if (!address) {
    ReportStoreFailure(ShownStoreText(shared.address), "not a store address");
    return nullptr;
  }
  std::string name = StoreName(*address);
  std::string reason;
  std::unique_ptr<RedisLink> link = RedisLink::Connect(*address, kStoreWait, &reason);
  if (!link) {
    SetFault(fault, StoreFault::kUnreachable);
    ReportStoreFailure(name, reason);
    return nullptr;
  }
  std::vector<RedisCommand> hello;
  if (!shared.password.empty()) hello.push_back({"AUTH", shared.password});
  hello.push_back({"SELECT", std::to_string(address->db)});
  std::vector<RedisReply> replies;
  if (!link->Exchange(hello, &replies)) {
    SetFault(fault, StoreFault::kUnreachable);
    ReportStoreFailure(name, link->error());
    return nullptr;
  }
  if (const RedisReply* refused = FirstError(replies)) {
    if (IsUnavailableReply(*refused)) SetFault(fault, StoreFault::kUnreachable);
    ReportStoreFailure(name, refused->text);
    return nullptr;
  }
  SetFault(fault, StoreFault::kNone);
  return std::unique_ptr<RedisStore>(new RedisStore(std::move(name), std::move(link)));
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
