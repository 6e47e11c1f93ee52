#include "redis_triplets.h"

#include <cstdio>

#include "records.h"
#include "redis_store.h"

namespace dova {
namespace {

// Each attempt that loses means another run's write went in, so the
// runs as a whole always move on; this only bounds one run's share of bad
// luck.
constexpr int kMaxAttempts = 1000;

// Each triplet is decided by dova's own decision on the record as read,
// and written back only if nobody changed the record meanwhile (the
// server's WATCH, MULTI and EXEC); otherwise it is decided again on what
// the other run wrote. So many runs on many servers count every attempt
// exactly as one server's lock does.
class RedisTriplets : public TripletStore {
 public:
  // `first_read`: the replies to WATCH and GET of `first_key`, sent with
  // the greeting.
  RedisTriplets(std::unique_ptr<RedisStore> store, std::string first_key,
                std::vector<RedisReply> first_read)
      : store_(std::move(store)),
        first_key_(std::move(first_key)),
        first_read_(std::move(first_read)) {}

  // The commands that watch and read the record of `stored_key`.
  static std::vector<RedisCommand> ReadCommands(const std::string& stored_key) {
    return {{"WATCH", stored_key}, {"GET", stored_key}};
  }

  bool Unreachable() const override { return store_->unreachable(); }

  Verdict Update(const std::string& key, const Step& decide) override {
    const std::string stored_key = WithZero(key);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
      std::optional<std::string> found;
      if (!Read(stored_key, &found)) return Verdict::kFailed;
      const TripletStep step = decide(found);
      if (!step.write) {
        std::vector<RedisReply> replies;
        store_->Exchange({{"UNWATCH"}}, &replies);
        return step.stored;
      }
      switch (Write(stored_key, *step.write)) {
        case Written::kYes: return step.stored;
        case Written::kRaced: continue;
        case Written::kNo: return step.unstored;
        case Written::kStoreLost: return Verdict::kFailed;
      }
    }
    std::fprintf(stderr, "unable to store to DB file\n");
    return Verdict::kFailed;
  }

 private:
  enum class Written { kYes, kRaced, kNo, kStoreLost };

  // Watches the key and reads its record text; false when it cannot be
  // read (its line has been written).
  bool Read(const std::string& stored_key, std::optional<std::string>* found) {
    std::vector<RedisReply> replies;
    if (!first_key_.empty() && stored_key == first_key_ && first_read_.size() == 2) {
      replies = std::move(first_read_);
      first_key_.clear();
    } else if (!store_->Exchange(ReadCommands(stored_key), &replies)) {
      return false;
    }
    const RedisReply& value = replies[1];
    if (store_->Unavailable(value)) return false;
    if (value.IsError()) {
      std::fprintf(stderr, "unable to read DB file: key='%s' error='%s'\n",
                   std::string(StoredText(stored_key)).c_str(), value.text.c_str());
      store_->Exchange({{"UNWATCH"}}, &replies);
      return false;
    }
    if (value.IsString()) *found = std::string(StoredText(value.text));
    return true;
  }

  Written Write(const std::string& stored_key, const std::string& text) {
    std::vector<RedisReply> replies;
    if (!store_->Exchange({{"MULTI"}, {"SET", stored_key, WithZero(text)}, {"EXEC"}}, &replies))
      return Written::kStoreLost;
    // A server that is no longer the primary refuses the write itself.
    if (store_->Unavailable(replies[1])) return Written::kStoreLost;
    const RedisReply& exec = replies[2];
    if (exec.IsNil()) return Written::kRaced;
    if (exec.IsArray() && exec.elements.size() == 1 && !exec.elements[0].IsError())
      return Written::kYes;
    std::fprintf(stderr, "unable to store to DB file\n");
    return Written::kNo;
  }

  std::unique_ptr<RedisStore> store_;
  std::string first_key_;  // stored key, zero byte included; empty once used
  std::vector<RedisReply> first_read_;
};

}  // namespace

std::unique_ptr<TripletStore> OpenRedisTriplets(const SharedStore& shared, bool* unreachable,
                                                const std::string& first_key) {
  StoreFault fault = StoreFault::kNone;
  const std::string stored_key = first_key.empty() ? std::string() : WithZero(first_key);
  std::vector<RedisReply> first_read;
  std::unique_ptr<RedisStore> store = RedisStore::Open(
      shared, &fault,
      stored_key.empty() ? std::vector<RedisCommand>() : RedisTriplets::ReadCommands(stored_key),
      &first_read);
  if (unreachable != nullptr) *unreachable = fault == StoreFault::kUnreachable;
  if (!store) return nullptr;
  return std::make_unique<RedisTriplets>(std::move(store), stored_key, std::move(first_read));
}

}  // namespace dova
