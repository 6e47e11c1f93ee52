// The shared store against a Redis server of the test's own, which the
// test can kill, stop and start again: several mail servers on one store,
// a store that goes away in the middle of the mail, and passwords.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <chrono>
#include <algorithm>
#include <latch>
#include <mutex>
#include <thread>

#include "dova_harness.h"
#include "process.h"
#include "records.h"
#include "redis_harness.h"
#include "redis_process.h"
#include "redis_store.h"
#include "temp_dir.h"

namespace {

using namespace greylist_testing;
using Clock = std::chrono::steady_clock;

// A mail server's data root: its own folder and settings file, the store
// shared.
class MailServer {
 public:
  explicit MailServer(const std::string& settings) : root_(DataRoot::Backing::kFiles) {
    root_.AddSettings(settings);
  }
  testing_support::ProcessResult Check(const std::string& raddr, const std::string& rcpt,
                                       const std::vector<std::string>& options = {}) const {
    return root_.Check(raddr, "s@example.org", {rcpt}, options);
  }
  testing_support::ProcessResult Cleanup(const std::vector<std::string>& options = {}) const {
    return root_.Cleanup(options);
  }

 private:
  DataRoot root_;
};

std::string FailureLine(const std::string& store) {
  return "unable to open DB file: store='" + store + "' error='";
}

// Two mail servers, each with its own data root and settings file naming
// one store: 200 check runs of one new triplet started together from
// both, while both keep cleaning up lame records planted meanwhile.
TEST(SharedStore, RunsFromTwoServersCountExactlyAndCleanupsTallyOnce) {
  constexpr int kChecks = 200;
  OwnRedis redis;
  const std::string store = "store=" + redis.Url(5) + "\n";
  const MailServer primary(store), backup(store);
  RedisClient client(redis.Address(5));
  const std::int64_t lame_time = std::time(nullptr) - 40000;
  const std::string lame_text = Z(dova::FormatGreylistRecord({lame_time, lame_time, 0, 1}));
  int planted = 0;
  auto plant_lame = [&](int round) {
    for (int i = 0; i < 20; ++i)
      client.Command({"SET",
                      Z("198.51.100.3,gone" + std::to_string(round) + ",r" + std::to_string(i)),
                      lame_text});
    planted += 20;
  };
  plant_lame(0);

  std::latch start(kChecks + 2);
  std::atomic<bool> checking{true};
  std::vector<int> cleanup_codes[2];
  std::vector<std::string> cleanup_errors[2];
  std::atomic<int> round{1};
  std::mutex plant_lock;
  auto cleaner = [&](const MailServer& server, int side) {
    start.arrive_and_wait();
    do {
      auto r = server.Cleanup();
      cleanup_codes[side].push_back(r.exit_code);
      if (!r.err.empty()) cleanup_errors[side].push_back(r.err);
      std::lock_guard<std::mutex> hold(plant_lock);
      plant_lame(round++);
    } while (checking);
  };
  std::thread cleaners[2] = {std::thread(cleaner, std::cref(primary), 0),
                             std::thread(cleaner, std::cref(backup), 1)};
  std::vector<testing_support::ProcessResult> results(kChecks);
  std::vector<std::thread> checks;
  for (int i = 0; i < kChecks; ++i) {
    checks.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = (i % 2 ? backup : primary).Check("192.0.2.77", "Same@Example.net");
    });
  }
  for (auto& t : checks) t.join();
  checking = false;
  for (auto& t : cleaners) t.join();
  ASSERT_EQ(primary.Cleanup().exit_code, 0);  // takes what was planted last

  for (int i = 0; i < kChecks; ++i) {
    EXPECT_EQ(results[i].exit_code, 2) << "check " << i << ": " << results[i].err;
    EXPECT_EQ(results[i].err, "") << "check " << i;
  }
  for (int side = 0; side < 2; ++side) {
    EXPECT_FALSE(cleanup_codes[side].empty());
    for (int code : cleanup_codes[side]) EXPECT_EQ(code, 0);
    EXPECT_TRUE(cleanup_errors[side].empty()) << cleanup_errors[side][0];
  }
  const auto strings = client.Strings();
  ASSERT_EQ(strings.size(), 1u);
  auto record =
      dova::ParseGreylistRecord(strings.at(Z("192.0.2.77,s@example.org,same@example.net")));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->acnt, kChecks);
  EXPECT_EQ(record->mcnt, 0);
  auto tally = dova::ParseLameRecord(client.LameRecords().at(Z("198.51.100.3")));
  ASSERT_TRUE(tally);
  EXPECT_EQ(tally->cnt, planted);
}

struct TimedRun {
  int exit_code;
  std::string err;
  double seconds;
  std::string recipient;
  Clock::time_point ended;
};

// Check runs of new triplets from several threads, one after the other on
// each, until told to stop; how many have ended so far, by outcome.
class Storm {
 public:
  Storm(const MailServer& server, int threads) {
    for (int t = 0; t < threads; ++t)
      workers_.emplace_back([this, &server, t] { Work(server, t); });
  }
  ~Storm() { Stop(); }
  // Waits until `count` more runs than now ended with `exit_code`, or the
  // time given is up.
  void AwaitMore(int exit_code, int count, std::chrono::seconds limit) {
    const int goal = Ended(exit_code) + count;
    for (auto end = Clock::now() + limit; Clock::now() < end && Ended(exit_code) < goal;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<TimedRun> Stop() {
    stop_ = true;
    for (auto& w : workers_)
      if (w.joinable()) w.join();
    return runs_;
  }

 private:
  void Work(const MailServer& server, int thread) {
    for (int n = 0; !stop_; ++n) {
      const auto began = Clock::now();
      const std::string recipient = "r" + std::to_string(thread) + "-" + std::to_string(n);
      auto r = server.Check("192.0.2.9", recipient);
      const auto ended = Clock::now();
      const std::chrono::duration<double> took = ended - began;
      std::lock_guard<std::mutex> hold(lock_);
      runs_.push_back({r.exit_code, r.err, took.count(), recipient, ended});
    }
  }
  int Ended(int exit_code) {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(std::count_if(
        runs_.begin(), runs_.end(), [&](const TimedRun& r) { return r.exit_code == exit_code; }));
  }
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<TimedRun> runs_;
  std::vector<std::thread> workers_;
};

// A run waits at most half a second for the connect and for each reply;
// the rest of this bound is a sanitizer-built process starting on a busy
// machine. A run that waited on a stopped store would take until the end
// of the test.
constexpr double kRunBound = 10.0;

// Every run either decided or ended with the store's failure line and
// generr, within the bound.
int ExpectDecidedOrBoundedFailure(const std::vector<TimedRun>& runs, const std::string& store) {
  int failed = 0;
  for (const TimedRun& run : runs) {
    EXPECT_LT(run.seconds, kRunBound) << run.err;
    if (run.exit_code == 2) {
      EXPECT_EQ(run.err, "");
      continue;
    }
    ++failed;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.rfind(FailureLine(store), 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  return failed;
}

TEST(SharedStore, StoreKilledAndRestartedInTheMiddleOfTheMail) {
  OwnRedis redis;
  const MailServer server("store=" + redis.Url() + "\n");
  Storm storm(server, 6);
  storm.AwaitMore(2, 6, std::chrono::seconds(20));
  redis.Kill();
  storm.AwaitMore(1, 6, std::chrono::seconds(20));
  redis.Start();
  storm.AwaitMore(2, 6, std::chrono::seconds(20));
  const std::vector<TimedRun> runs = storm.Stop();

  const int failed = ExpectDecidedOrBoundedFailure(runs, redis.Url());
  EXPECT_GE(failed, 6);
  EXPECT_GE(static_cast<int>(runs.size()) - failed, 12);
  RecordProperty("runs", static_cast<int>(runs.size()));
  RecordProperty("failed", failed);
  // The store is usable after: the server came back empty.
  auto after = server.Check("192.0.2.9", "after");
  EXPECT_EQ(after.exit_code, 2) << after.err;
  EXPECT_EQ(server.Cleanup().exit_code, 0);
}

TEST(SharedStore, StuckStoreEndsEachRunAfterTheTimeout) {
  OwnRedis redis;
  const MailServer server("store=" + redis.Url() + "\n");
  ASSERT_EQ(server.Check("192.0.2.9", "before").exit_code, 2);
  redis.Signal(SIGSTOP);
  Storm storm(server, 4);
  const auto began = Clock::now();
  auto cleanup = server.Cleanup();
  const std::chrono::duration<double> cleanup_took = Clock::now() - began;
  storm.AwaitMore(1, 8, std::chrono::seconds(20));
  const std::vector<TimedRun> runs = storm.Stop();
  redis.Signal(SIGCONT);

  EXPECT_EQ(ExpectDecidedOrBoundedFailure(runs, redis.Url()), static_cast<int>(runs.size()));
  EXPECT_EQ(cleanup.exit_code, 1);
  EXPECT_EQ(cleanup.err, FailureLine(redis.Url()) + "timed out'\n");
  EXPECT_LT(cleanup_took.count(), kRunBound);
  auto after = server.Check("192.0.2.9", "before");
  EXPECT_EQ(after.exit_code, 2) << after.err;
}

// A listener that takes connections into its queue but never answers:
// the connect succeeds, the first reply never comes.
TEST(SharedStore, ServerThatNeverAnswersEndsTheRunAfterTheTimeout) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(listener, 16), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string store = "redis://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/0";
  const MailServer server("store=" + store + "\n");
  for (const auto& run : {server.Check("192.0.2.9", "r"), server.Cleanup()}) {
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, FailureLine(store) + "timed out'\n");
    EXPECT_EQ(run.out, "");
  }
  close(listener);
}

struct PasswordCase {
  const char* name;
  const char* setting;  // the storepass line, or ""
  int exit_code;
  const char* error;  // start of the reason, or "" for none
};

class StorePassword : public ::testing::TestWithParam<PasswordCase> {};

// The password goes to the server and nowhere else: no message of a run
// shows it, whatever the server makes of it.
TEST_P(StorePassword, IsGivenToTheServerAndNeverShown) {
  const PasswordCase& c = GetParam();
  OwnRedis redis({"--requirepass", "Tr0ub4dor&3"});
  const MailServer server("store=" + redis.Url(2) + "\n" + c.setting);
  for (const auto& run : {server.Check("192.0.2.9", "r"), server.Cleanup()}) {
    if (c.exit_code == 0) {
      EXPECT_NE(run.exit_code, 1) << run.err;
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.exit_code, c.exit_code);
      EXPECT_EQ(run.err.rfind(FailureLine(redis.Url(2)) + c.error, 0), 0u) << run.err;
    }
    EXPECT_EQ(run.err.find("Tr0ub4dor"), std::string::npos);
    EXPECT_EQ(run.err.find("wr0ng"), std::string::npos);
    EXPECT_EQ(run.out.find("Tr0ub4dor"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StorePassword,
    ::testing::Values(PasswordCase{"Right", "storepass = Tr0ub4dor&3 \n", 0, ""},
                      PasswordCase{"Wrong", "storepass=wr0ng-Tr0ub4dor\n", 1, "WRONGPASS"},
                      PasswordCase{"Missing", "", 1, "NOAUTH"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- What a check run does when the store cannot be reached (storefail)

constexpr char kPassedLine[] =
    "passed without greylisting: the store cannot be reached (storefail=pass)\n";

// How the store is out of reach: no server on its port (the connect is
// refused), a server that is stopped (no reply comes), or a server that
// takes the run's reads but holds its writes (lost in the middle of the
// run).
enum class Outage { kKilled, kStopped, kWritesHeld };

struct StoreFailCase {
  const char* name;
  const char* setting;               // storefail lines for dova.conf
  std::vector<std::string> options;  // further options of the run
  Outage outage;
  bool passes;  // the message goes through
};

class StoreFail : public ::testing::TestWithParam<StoreFailCase> {};

TEST_P(StoreFail, DecidesWhatARunDoesWithoutTheStore) {
  const StoreFailCase& c = GetParam();
  OwnRedis redis;
  const MailServer server("store=" + redis.Url(1) + "\n" + c.setting);
  // Reachable, every setting greylists as ever.
  auto before = server.Check("192.0.2.9", "known", c.options);
  ASSERT_EQ(before.exit_code, 2) << before.err;
  EXPECT_EQ(before.err, "");
  switch (c.outage) {
    case Outage::kKilled: redis.Kill(); break;
    case Outage::kStopped: redis.Signal(SIGSTOP); break;
    case Outage::kWritesHeld:
      RedisClient(redis.Address()).Command({"CLIENT", "PAUSE", "20000", "WRITE"});
      break;
  }
  const auto run = server.Check("192.0.2.9", "new", c.options);
  const std::string reason = c.outage == Outage::kKilled ? "Connection refused'\n" : "timed out'\n";
  const std::string failure = FailureLine(redis.Url(1)) + reason;
  if (c.passes) {
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, failure + kPassedLine);
  } else {
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, failure);
  }
  EXPECT_EQ(run.out, "");
  // A cleanup has nothing to let through: it fails whatever the setting.
  if (c.outage != Outage::kWritesHeld) {
    auto cleanup = server.Cleanup(c.options);
    EXPECT_EQ(cleanup.exit_code, 1);
    EXPECT_EQ(cleanup.err, failure);
  }
  redis.Signal(SIGCONT);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreFail,
    ::testing::Values(
        StoreFailCase{"Unset", "", {}, Outage::kKilled, false},
        StoreFailCase{"Error", "storefail = error\n", {}, Outage::kKilled, false},
        StoreFailCase{"Pass", "storefail = pass\n", {}, Outage::kKilled, true},
        StoreFailCase{"PassStopped", "storefail=pass\n", {}, Outage::kStopped, true},
        StoreFailCase{"ErrorStopped", "", {}, Outage::kStopped, false},
        StoreFailCase{"PassLostInTheRun", "storefail=pass\n", {}, Outage::kWritesHeld, true},
        StoreFailCase{"ErrorLostInTheRun", "", {}, Outage::kWritesHeld, false},
        StoreFailCase{"UnknownValueKeepsError", "storefail = Pass\n", {}, Outage::kKilled, false},
        StoreFailCase{"OptionPasses", "", {"--storefail", "pass"}, Outage::kKilled, true},
        StoreFailCase{"OptionWinsOverFile",
                      "storefail = pass\n",
                      {"--storefail", "error"},
                      Outage::kKilled,
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal is not an outage: a wrong password is a setting to mend, and
// letting mail through would hide it.
TEST(StoreFailRefused, WrongPasswordFailsTheRunEvenWithPass) {
  OwnRedis redis({"--requirepass", "right"});
  const MailServer server("store=" + redis.Url() + "\nstorepass=wrong\nstorefail=pass\n");
  auto run = server.Check("192.0.2.9", "r");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err.rfind(FailureLine(redis.Url()) + "WRONGPASS", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// A loopback listener that never accepts: whether a run connected shows
// as a connection waiting in its queue.
class Listener {
 public:
  Listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 16) != 0)
      throw std::runtime_error("no listener");
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_) + "/0"; }
  // Takes one waiting connection; false when none came.
  bool TookConnection() const {
    const int accepted = accept(fd_, nullptr, nullptr);
    if (accepted < 0) return false;
    close(accepted);
    return true;
  }

 private:
  int fd_;
  int port_ = 0;
};

TEST(StoreFailExempt, ExemptClientsNeverConnectToTheStore) {
  const Listener store;
  const MailServer server("store=" + store.Url() +
                          "\nstorefail=pass\nxnet=192.0.2.0,255.255.255.0\n");
  auto exempt = server.Check("192.0.2.9", "r");
  EXPECT_EQ(exempt.exit_code, 0);
  EXPECT_EQ(exempt.err, "");
  EXPECT_FALSE(store.TookConnection());
  // Any other client does connect (and, unanswered, passes after the wait).
  auto other = server.Check("198.51.100.9", "r");
  EXPECT_EQ(other.exit_code, 0);
  EXPECT_EQ(other.err, FailureLine(store.Url()) + "timed out'\n" + kPassedLine);
  EXPECT_TRUE(store.TookConnection());
}

}  // namespace

namespace {

// ---- Failover with Redis Sentinel

// Waits until `holds` is true or `limit` is up; whether it held.
template <typename Condition>
bool AwaitCondition(Condition holds, std::chrono::seconds limit) {
  for (auto end = Clock::now() + limit; Clock::now() < end;) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return holds();
}

// The reply to one command (a sentinel has no databases to choose), or
// an error reply when the server does not answer.
dova::RedisReply Ask(const dova::StoreAddress& server, const dova::RedisCommand& command) {
  std::string error;
  std::vector<dova::RedisReply> replies;
  auto link = dova::RedisLink::Connect(server, std::chrono::seconds(2), &error);
  if (link && link->Exchange({command}, &replies)) return replies[0];
  dova::RedisReply failed;
  failed.kind = dova::RedisReply::Kind::kError;
  failed.text = link ? link->error() : error;
  return failed;
}

constexpr char kMonitored[] = "dovastore";

// A primary, its replica and three sentinels that watch them, all on
// loopback ports; the sentinels take a primary for down after a second.
class SentinelSite {
 public:
  SentinelSite()
      : replica_({"--replicaof", "127.0.0.1", std::to_string(primary_.port())}),
        sentinels_{Sentinel(), Sentinel(), Sentinel()} {}
  OwnRedis& primary() { return primary_; }
  OwnRedis& replica() { return replica_; }
  std::string Url() const {
    std::string url = "redis-sentinel://";
    for (size_t i = 0; i < 3; ++i)
      url += (i ? ",127.0.0.1:" : "127.0.0.1:") + std::to_string(sentinels_[i]->port());
    return url + "/" + kMonitored + "/0";
  }
  // The replica copies the primary, and every sentinel knows the replica
  // and the two other sentinels.
  bool Ready() const {
    if (Ask(replica_.Address(), {"INFO", "replication"}).text.find("master_link_status:up") ==
        std::string::npos)
      return false;
    for (const auto& s : sentinels_) {
      if (Ask(s->Address(), {"SENTINEL", "replicas", kMonitored}).elements.size() != 1 ||
          Ask(s->Address(), {"SENTINEL", "sentinels", kMonitored}).elements.size() != 2)
        return false;
    }
    return true;
  }
  // The port the sentinels name the primary at, by every one of them.
  bool AllName(int port) const {
    for (const auto& s : sentinels_) {
      auto named = Ask(s->Address(), {"SENTINEL", "get-master-addr-by-name", kMonitored});
      if (named.elements.size() != 2 || named.elements[1].text != std::to_string(port))
        return false;
    }
    return true;
  }

 private:
  std::unique_ptr<OwnRedis> Sentinel() const {
    return std::make_unique<OwnRedis>(
        std::vector<std::string>{"--sentinel"},
        "sentinel monitor " + std::string(kMonitored) + " 127.0.0.1 " +
            std::to_string(primary_.port()) + " 2\n" + "sentinel down-after-milliseconds " +
            kMonitored + " 1000\n" + "sentinel failover-timeout " + kMonitored + " 10000\n");
  }
  OwnRedis primary_;
  OwnRedis replica_;
  std::unique_ptr<OwnRedis> sentinels_[3];
};

// The primary is killed in the middle of a storm of check runs: runs
// during the failover end with the store's failure line within the bound,
// none hangs, the runs after it go on against the replica the sentinels
// promote, and it holds every record replication had carried over. The
// replication is asynchronous: the writes of the last moment before the
// kill may be lost, never older ones.
TEST(SentinelStore, PrimaryKilledInTheMiddleOfTheMail) {
  SentinelSite site;
  ASSERT_TRUE(AwaitCondition([&] { return site.Ready(); }, std::chrono::seconds(60)));
  const MailServer server("store=" + site.Url() + "\n");
  auto first = server.Check("192.0.2.9", "first");
  ASSERT_EQ(first.exit_code, 2) << first.err;

  Storm storm(server, 4);
  storm.AwaitMore(2, 20, std::chrono::seconds(60));
  const auto killed = Clock::now();
  site.primary().Kill();
  storm.AwaitMore(1, 4, std::chrono::seconds(60));
  EXPECT_TRUE(AwaitCondition([&] { return site.AllName(site.replica().port()); },
                             std::chrono::seconds(60)));
  storm.AwaitMore(2, 20, std::chrono::seconds(60));
  const std::vector<TimedRun> runs = storm.Stop();

  const int failed = ExpectDecidedOrBoundedFailure(runs, site.Url());
  EXPECT_GE(failed, 4);
  const auto stored = RedisClient(site.replica().Address()).Strings();
  int after = 0, lost = 0, lost_long_before = 0;
  for (const TimedRun& run : runs) {
    if (run.exit_code != 2) continue;
    const bool kept = stored.count(Z("192.0.2.9,s@example.org," + run.recipient)) > 0;
    if (run.ended > killed) {
      ++after;
      EXPECT_TRUE(kept) << run.recipient << " ended after the failover began";
      continue;
    }
    if (kept) continue;
    ++lost;
    if (killed - run.ended > std::chrono::seconds(1)) ++lost_long_before;
  }
  EXPECT_GE(after, 20);
  EXPECT_EQ(lost_long_before, 0);
  // Mail flows again with the first run to pass or greylist after the
  // first that failed.
  auto first_failure = Clock::time_point::max(), back = Clock::time_point::max();
  for (const TimedRun& run : runs)
    if (run.exit_code != 2) first_failure = std::min(first_failure, run.ended);
  for (const TimedRun& run : runs)
    if (run.exit_code == 2 && run.ended > first_failure) back = std::min(back, run.ended);
  const std::chrono::duration<double> took = back - killed;
  RecordProperty("runs", static_cast<int>(runs.size()));
  RecordProperty("failed", failed);
  RecordProperty("lost_at_failover", lost);
  std::cout << runs.size() << " runs, " << failed << " ended with the store's failure line, "
            << lost << " finished writes lost at the failover; runs succeed again " << took.count()
            << " s after the kill\n";
  RecordProperty("back_after_ms", static_cast<int>(took.count() * 1000));
}

}  // namespace
