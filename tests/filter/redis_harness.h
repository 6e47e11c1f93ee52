// The Redis server of the test fixture "redis" (scripts/redis-fixture.sh),
// and plain access to its databases for planting and reading records.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "redis_link.h"
#include "store_address.h"

namespace greylist_testing {

// The fixture's server when the tests run against Redis: DOVA_TEST_REDIS
// names the fixture's folder, whose file "port" holds the server's port.
std::optional<dova::StoreAddress> FixtureRedis();
inline bool RedisUnderTest() { return FixtureRedis().has_value(); }

// A connection for the test's own commands; any failure throws.
class RedisClient {
 public:
  explicit RedisClient(const dova::StoreAddress& address);
  dova::RedisReply Command(const dova::RedisCommand& command);
  // Every greylist record (plain string keys) and every lame record (the
  // hash's fields), raw bytes as stored.
  std::map<std::string, std::string> Strings();
  std::map<std::string, std::string> LameRecords();

 private:
  std::unique_ptr<dova::RedisLink> link_;
};

// A database of the fixture's server of its own, emptied: each test's data
// root gets one, so tests can run side by side.
dova::StoreAddress FreshDatabase(const dova::StoreAddress& server);

}  // namespace greylist_testing
