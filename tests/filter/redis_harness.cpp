/*
 * Connects tests to the fixture's Redis server and gives them numbered databases to work in. The
 * server's address comes from the environment and a port file, and FreshDatabase turns it into the
 * address of an emptied database by drawing from a counter kept on the server. Requests go through
 * RedisClient::Command, which turns both a broken link and an error reply into an exception, so
 * callers read replies without checking for either.
 */
#include "redis_harness.h"

#include <cstdlib>
#include <stdexcept>

#include "process.h"
#include "redis_store.h"
#include "temp_dir.h"

namespace greylist_testing {
namespace {

// The fixture starts its server with this many databases; database 0
// keeps only the counter that hands the others out.
constexpr int kDatabases = 4096;

}  // namespace

std::optional<dova::StoreAddress> FixtureRedis() {
  const char* folder = std::getenv("DOVA_TEST_REDIS");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  const std::string port =
      testing_support::ReadFile(testing_support::NativePath(std::string(folder) + "/port"));
  if (port.empty()) throw std::runtime_error("no Redis fixture in " + std::string(folder));
  dova::StoreAddress address;
  address.host = "127.0.0.1";
  // atoi stops at the first character that is no digit, so a newline after the port does no harm.
  address.port = std::atoi(port.c_str());
  return address;
}

RedisClient::RedisClient(const dova::StoreAddress& address) {
  std::string error;
  link_ = dova::RedisLink::Connect(address, std::chrono::seconds(10), &error);
  if (!link_) throw std::runtime_error("connect to Redis: " + error);
  // Going through Command makes a refused database number throw here, before any record is
  // touched.
  Command({"SELECT", std::to_string(address.db)});
}

dova::RedisReply RedisClient::Command(const dova::RedisCommand& command) {
  std::vector<dova::RedisReply> replies;
  if (!link_->Exchange({command}, &replies)) throw std::runtime_error("Redis: " + link_->error());
  if (replies[0].IsError()) throw std::runtime_error(command[0] + ": " + replies[0].text);
  return replies[0];
}

// SCAN starts and ends with cursor 0, hence the loop that tests at its end. It may return a key
// twice, which the map absorbs.
std::map<std::string, std::string> RedisClient::Strings() {
  std::map<std::string, std::string> all;
  std::string cursor = "0";
  do {
    auto step = Command({"SCAN", cursor, "COUNT", "1000", "TYPE", "string"});
    cursor = step.elements[0].text;
    for (const auto& key : step.elements[1].elements)
      all[key.text] = Command({"GET", key.text}).text;
  } while (cursor != "0");
  return all;
}

std::map<std::string, std::string> RedisClient::LameRecords() {
  std::map<std::string, std::string> all;
  auto fields = Command({"HGETALL", std::string(dova::kLameHash)});
  for (size_t i = 0; i + 1 < fields.elements.size(); i += 2)
    all[fields.elements[i].text] = fields.elements[i + 1].text;
  return all;
}

dova::StoreAddress FreshDatabase(const dova::StoreAddress& server) {
  RedisClient counter(server);
  const long long n = counter.Command({"INCR", "dova-test-databases"}).integer;
  dova::StoreAddress address = server;
  // The remainder plus 1 stays within 1 to 4095, so database 0 is never flushed: 4094 gives 4095,
  // 4095 gives 1. Numbers come round again after 4095 draws, which is why the database is emptied
  // below.
  address.db = 1 + static_cast<int>(n % (kDatabases - 1));
  RedisClient fresh(address);
  fresh.Command({"FLUSHDB"});
  return address;
}

}  // namespace greylist_testing
