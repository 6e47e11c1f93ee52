#include "store_copy.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data_files.h"
#include "database.h"
#include "redis_store.h"

namespace dova {
namespace {

// Records sent to the store in one go.
constexpr size_t kBatch = 1000;

// Every key and record text dova writes is a text followed by its one
// terminating zero byte; anything else is not a record of dova's and is
// left out, as a copy of it could not be exact.
bool IsStoredText(std::string_view raw) { return !raw.empty() && raw.find('\0') == raw.size() - 1; }

// Sends the queued commands once enough are queued, or at `flush`.
class Batch {
 public:
  explicit Batch(RedisStore& store) : store_(store) {}
  bool Add(RedisCommand command) {
    commands_.push_back(std::move(command));
    return commands_.size() < kBatch || Send();
  }
  bool Send() {
    if (commands_.empty()) return true;
    std::vector<RedisReply> replies;
    const bool sent = store_.Exchange(commands_, &replies);
    commands_.clear();
    if (!sent) return false;
    for (const RedisReply& reply : replies) {
      if (!reply.IsError()) continue;
      std::fprintf(stderr, "unable to store to DB file: store='%s' error='%s'\n",
                   store_.name().c_str(), reply.text.c_str());
      return false;
    }
    return true;
  }

 private:
  RedisStore& store_;
  std::vector<RedisCommand> commands_;
};

// Sends every record of the file at `path` as the command `to_command`
// makes of its raw key and raw value.
template <typename ToCommand>
bool SendFile(const std::string& path, RedisStore& store, CopyCounts* counts, long* count,
              ToCommand to_command) {
  std::unique_ptr<Database> db = Database::Open(path, Database::Use::kWholeFile);
  if (!db) return false;
  std::vector<LeftOutRecord> left_out;
  bool sent = true;
  const auto walk = [&] {
    Batch batch(store);
    *count = 0;
    left_out.clear();
    const Database::Walk walked =
        db->ForEachRecord([&](std::size_t, std::string_view raw_key, std::string_view raw_value) {
          if (!sent) return true;
          if (!IsStoredText(raw_key) || !IsStoredText(raw_value)) {
            left_out.push_back({std::string(raw_key), std::string(raw_value)});
            return true;
          }
          sent = batch.Add(to_command(std::string(raw_key), std::string(raw_value)));
          ++*count;
          return true;
        });
    if (walked == Database::Walk::kDone && sent) sent = batch.Send();
    return walked == Database::Walk::kDone;
  };
  // A walk that meets damage mends the file and starts again from the
  // beginning; what it had sent goes to the store once more, unchanged.
  const bool walked = walk() || (sent && db->Heal() && walk());
  if (!walked && sent) std::fprintf(stderr, "unable to walk DB file: file='%s'\n", path.c_str());
  counts->left_out.insert(counts->left_out.end(), left_out.begin(), left_out.end());
  return walked && sent;
}

// Walks the store with `scan` (SCAN or HSCAN with its key) and stores what
// `pairs` makes of each step's reply into the file at `path`.
bool ReceiveFile(RedisStore& store, const RedisCommand& scan, const std::string& path,
                 CopyCounts* counts, long* count,
                 bool (*pairs)(RedisStore&, const RedisReply&, std::vector<std::string>*)) {
  std::unique_ptr<Database> db = Database::Open(path, Database::Use::kWholeFile);
  if (!db) return false;
  std::string cursor = "0";
  do {
    RedisCommand step = scan;
    step.insert(step.begin() + (scan[0] == "SCAN" ? 1 : 2), cursor);
    std::vector<RedisReply> replies;
    if (!store.Exchange({step}, &replies)) return false;
    const RedisReply& reply = replies[0];
    if (!reply.IsArray() || reply.elements.size() != 2 || !reply.elements[1].IsArray()) {
      ReportStoreFailure(store.name(), reply.IsError() ? reply.text : "unexpected reply");
      return false;
    }
    cursor = reply.elements[0].text;
    std::vector<std::string> flat;
    if (!pairs(store, reply.elements[1], &flat)) return false;
    for (size_t i = 0; i + 1 < flat.size(); i += 2) {
      if (!IsStoredText(flat[i]) || !IsStoredText(flat[i + 1])) {
        counts->left_out.push_back({flat[i], flat[i + 1]});
        continue;
      }
      if (!db->Store(std::string(StoredText(flat[i])), std::string(StoredText(flat[i + 1]))))
        return false;
      ++*count;
    }
  } while (cursor != "0");
  return true;
}

// SCAN lists keys: their values are read with one MGET.
bool GreylistPairs(RedisStore& store, const RedisReply& keys, std::vector<std::string>* flat) {
  if (keys.elements.empty()) return true;
  RedisCommand get{"MGET"};
  for (const RedisReply& key : keys.elements) get.push_back(key.text);
  std::vector<RedisReply> replies;
  if (!store.Exchange({get}, &replies)) return false;
  for (size_t i = 0; i < keys.elements.size() && i < replies[0].elements.size(); ++i) {
    if (!replies[0].elements[i].IsString()) continue;  // gone meanwhile
    flat->push_back(keys.elements[i].text);
    flat->push_back(replies[0].elements[i].text);
  }
  return true;
}

// HSCAN lists fields and values already.
bool LamePairs(RedisStore&, const RedisReply& fields, std::vector<std::string>* flat) {
  for (const RedisReply& field : fields.elements) flat->push_back(field.text);
  return true;
}

}  // namespace

bool CopyFilesToStore(const RecordStores& stores, CopyCounts* counts) {
  std::unique_ptr<RedisStore> store = RedisStore::Open(stores.shared);
  if (!store) return false;
  const DataFiles& files = stores.files;
  return SendFile(files.greylist, *store, counts, &counts->greylist,
                  [](const std::string& key, std::string value) {
                    return RedisCommand{"SET", key, std::move(value)};
                  }) &&
         SendFile(files.lame, *store, counts, &counts->lame,
                  [](const std::string& key, std::string value) {
                    return RedisCommand{"HSET", std::string(kLameHash), key, std::move(value)};
                  });
}

bool CopyStoreToFiles(const RecordStores& stores, CopyCounts* counts) {
  std::unique_ptr<RedisStore> store = RedisStore::Open(stores.shared);
  if (!store) return false;
  const DataFiles& files = stores.files;
  return ReceiveFile(*store, {"SCAN", "COUNT", "1000", "TYPE", "string"}, files.greylist, counts,
                     &counts->greylist, GreylistPairs) &&
         ReceiveFile(*store, {"HSCAN", std::string(kLameHash), "COUNT", "1000"}, files.lame, counts,
                     &counts->lame, LamePairs);
}

}  // namespace dova
