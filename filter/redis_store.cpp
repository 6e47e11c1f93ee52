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

}  // namespace

void ReportStoreFailure(const std::string& name, const std::string& reason) {
  std::fprintf(stderr, "unable to open DB file: store='%s' error='%s'\n", name.c_str(),
               reason.c_str());
}

std::unique_ptr<RedisStore> RedisStore::Open(const SharedStore& shared) {
  std::optional<StoreAddress> address = ParseStoreAddress(shared.address);
  if (!address) {
    ReportStoreFailure(ShownStoreText(shared.address), "not a store address");
    return nullptr;
  }
  std::string name = StoreName(*address);
  std::string reason;
  std::unique_ptr<RedisLink> link = RedisLink::Connect(*address, kStoreWait, &reason);
  if (!link) {
    ReportStoreFailure(name, reason);
    return nullptr;
  }
  std::vector<RedisCommand> hello;
  if (!shared.password.empty()) hello.push_back({"AUTH", shared.password});
  hello.push_back({"SELECT", std::to_string(address->db)});
  std::vector<RedisReply> replies;
  if (!link->Exchange(hello, &replies)) {
    ReportStoreFailure(name, link->error());
    return nullptr;
  }
  if (const RedisReply* refused = FirstError(replies)) {
    ReportStoreFailure(name, refused->text);
    return nullptr;
  }
  return std::unique_ptr<RedisStore>(new RedisStore(std::move(name), std::move(link)));
}

bool RedisStore::Exchange(const std::vector<RedisCommand>& commands,
                          std::vector<RedisReply>* replies) {
  if (link_->failed()) return false;
  if (link_->Exchange(commands, replies)) return true;
  ReportStoreFailure(name_, link_->error());
  return false;
}

}  // namespace dova
