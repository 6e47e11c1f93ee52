// The shared store against the gdbm files: a check run, throughput at 32
// runs at once, and cleanup of a tenth of the records, each beside its
// baselines. Rounds of every kind are interleaved, three of each; a figure
// is the median of a round, reported as the least and the median of the
// three. The load average is printed with each section.
//   bench_store --dova D --trivial T --make-db M --migrate G --redis-server R
//               --work DIR --records N
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_db.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;

pid_t Spawn(const std::vector<std::string>& args, bool quiet = true) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Milliseconds one run took, or -1 when it did not end with `expected`.
double TimedRun(const std::vector<std::string>& args, int expected) {
  auto start = Clock::now();
  int code = Wait(Spawn(args));
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return code == expected ? ms : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Options {
  std::string dova, trivial, make_db, migrate, redis_server;
  fs::path work;
  long records = 1000000;
};

// One kind of measurement: a name and what one round of it yields.
struct Kind {
  std::string name;
  std::function<double()> round;
};

// Runs the kinds' rounds interleaved and prints the least and the median
// of each kind's round figures, with the ratios to `baseline`; returns the
// medians by kind.
std::map<std::string, double> Interleaved(const std::string& title, const std::string& unit,
                                          std::vector<Kind> kinds) {
  std::printf("%s (load average %s)\n", title.c_str(), LoadAverage().c_str());
  std::map<std::string, std::vector<double>> figures;
  for (int round = 0; round < kRounds; ++round)
    for (Kind& kind : kinds) figures[kind.name].push_back(kind.round());
  for (Kind& kind : kinds) {
    auto& v = figures[kind.name];
    std::printf("  %-28s min %9.3f  median %9.3f %s   [", kind.name.c_str(),
                *std::min_element(v.begin(), v.end()), Median(v), unit.c_str());
    for (double x : v) std::printf(" %.3f", x);
    std::printf(" ]\n");
  }
  for (size_t i = 1; i < kinds.size(); ++i)
    std::printf("  ratio %s / %s: %.2f (medians)\n", kinds[i].name.c_str(), kinds[0].name.c_str(),
                Median(figures[kinds[i].name]) / Median(figures[kinds[0].name]));
  std::printf("  load average after: %s\n", LoadAverage().c_str());
  std::map<std::string, double> medians;
  for (auto& [name, v] : figures) medians[name] = Median(v);
  return medians;
}

// One goal with its ratio (of medians) and whether it is met.
void PrintGoal(const std::string& goal, double ratio, double bound, bool at_most) {
  const bool met = at_most ? ratio <= bound : ratio >= bound;
  std::printf("goal %-58s %.2f %s\n", goal.c_str(), ratio, met ? "met" : "not met");
}

// A data root whose settings name the files in it, or the store.
fs::path Root(const Options& o, const std::string& name, const std::string& store_line) {
  fs::path root = o.work / name;
  fs::create_directories(root);
  std::ofstream(root / "bench.conf") << "root=" << root.string() << "\n" << store_line;
  return root;
}

// A local Redis server on its own port, persisting nothing.
class RedisServer {
 public:
  RedisServer(const Options& o, int port)
      : port_(port), cli_((fs::path(o.redis_server).parent_path() / "redis-cli").string()) {
    fs::create_directories(o.work / "redis");
    pid_ = Spawn({o.redis_server, "--bind", "127.0.0.1", "--port", std::to_string(port), "--dir",
                  (o.work / "redis").string(), "--save", "", "--appendonly", "no"});
    for (int i = 0; i < 100 && Command({"PING"}) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int Command(std::vector<std::string> words) const {
    words.insert(words.begin(), {cli_, "-p", std::to_string(port_)});
    return Wait(Spawn(words));
  }
  ~RedisServer() {
    kill(pid_, SIGTERM);
    Wait(pid_);
  }
  std::string StoreLine(int db) const {
    return "store=redis://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(db) + "\n";
  }

 private:
  int port_;
  std::string cli_;
  pid_t pid_;
};

std::vector<std::string> Check(const Options& o, const fs::path& root, long n) {
  // A new triplet each time, so each run stores a record.
  char address[32], sender[48];
  std::snprintf(address, sizeof address, "172.16.%ld.%ld", n / 250 % 250, n % 250);
  std::snprintf(sender, sizeof sender, "s%ld@example.org", n / 62500);
  return {o.dova,    "--cfg",  (root / "bench.conf").string(),
          "--raddr", address,  "--sender",
          sender,    "--rcpt", "r@example.org"};
}

// Median milliseconds of `count` runs one after the other.
double SequentialRound(const std::function<std::vector<std::string>()>& next, int expected,
                       int count) {
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    double t = TimedRun(next(), expected);
    if (t < 0) std::fprintf(stderr, "a run did not end with %d\n", expected);
    else ms.push_back(t);
  }
  return Median(ms);
}

// Runs per second of `total` runs, `concurrent` at a time.
double ConcurrentRound(const std::function<std::vector<std::string>()>& next, int expected,
                       int total, int concurrent) {
  int started = 0, finished = 0, unexpected = 0;
  auto start = Clock::now();
  while (finished < total) {
    while (started < total && started - finished < concurrent && Spawn(next()) > 0) ++started;
    int status = 0;
    if (wait(&status) <= 0) break;
    ++finished;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) ++unexpected;
  }
  if (unexpected) std::fprintf(stderr, "%d runs did not end with %d\n", unexpected, expected);
  return finished / std::chrono::duration<double>(Clock::now() - start).count();
}

bool Prepare(const Options& o, const fs::path& master) {
  if (fs::exists(master)) return true;
  fs::create_directories(master.parent_path());
  std::printf("building the %ld-record master database...\n", o.records);
  return Wait(Spawn({o.make_db, master.string(), std::to_string(o.records)}, false)) == 0;
}

// Loads the master's records into the store; the seconds it took.
double LoadStore(const Options& o, const fs::path& master_root, const std::string& store_line) {
  std::ofstream(master_root / "migrate.conf") << "root=" << master_root.string() << "\n"
                                              << store_line;
  auto start = Clock::now();
  if (Wait(Spawn({o.migrate, "--cfg", (master_root / "migrate.conf").string(), "to-store"})) != 0)
    std::fprintf(stderr, "loading the store failed\n");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--dova") o.dova = v;
    else if (k == "--trivial") o.trivial = v;
    else if (k == "--make-db") o.make_db = v;
    else if (k == "--migrate") o.migrate = v;
    else if (k == "--redis-server") o.redis_server = v;
    else if (k == "--work") o.work = v;
    else if (k == "--records") o.records = std::atol(v.c_str());
  }
  const fs::path master_root = o.work / ("master-" + std::to_string(o.records));
  const fs::path master = master_root / "dova.dbm";
  if (!Prepare(o, master)) return 1;
  RedisServer redis(o, 26000 + getpid() % 20000);
  fs::remove_all(o.work / "gdbm");
  const fs::path gdbm_root = Root(o, "gdbm", "");
  const fs::path redis_root = Root(o, "shared", redis.StoreLine(1));
  fs::copy_file(master, gdbm_root / "dova.dbm");
  std::printf("store loaded with %ld records by dova-migrate in %.1f s\n", o.records,
              LoadStore(o, master_root, redis.StoreLine(1)));

  long n = 0;
  auto trivial = [&] { return std::vector<std::string>{o.trivial}; };
  auto on_files = [&] { return Check(o, gdbm_root, n++); };
  auto on_store = [&] { return Check(o, redis_root, n++); };
  constexpr int kRuns = 300;
  const auto single = Interleaved(
      "check run, one new triplet, 1M records: median ms of " + std::to_string(kRuns) + " runs",
      "ms",
      {{"trivial static start", [&] { return SequentialRound(trivial, 0, kRuns); }},
       {"check run, gdbm files", [&] { return SequentialRound(on_files, 2, kRuns); }},
       {"check run, shared store", [&] { return SequentialRound(on_store, 2, kRuns); }}});

  constexpr int kTotal = 1280;
  const auto many =
      Interleaved("messages per second, 32 runs at once, " + std::to_string(kTotal) + " runs", "/s",
                  {{"trivial starts", [&] { return ConcurrentRound(trivial, 0, kTotal, 32); }},
                   {"gdbm files", [&] { return ConcurrentRound(on_files, 2, kTotal, 32); }},
                   {"shared store", [&] { return ConcurrentRound(on_store, 2, kTotal, 32); }}});

  // Cleanup removes every tenth record (idle since 1970); each round
  // starts from the full master again.
  auto cleanup_files = [&] {
    fs::remove(gdbm_root / "dova.dbm");
    fs::copy_file(master, gdbm_root / "dova.dbm");
    ::sync();
    return TimedRun({o.dova, "--cfg", (gdbm_root / "bench.conf").string(), "--cleanup"}, 0) / 1000;
  };
  auto cleanup_store = [&] {
    redis.Command({"-n", "1", "FLUSHDB"});
    LoadStore(o, master_root, redis.StoreLine(1));
    return TimedRun({o.dova, "--cfg", (redis_root / "bench.conf").string(), "--cleanup"}, 0) / 1000;
  };
  const auto cleanup = Interleaved(
      "cleanup of 10% of " + std::to_string(o.records) + " records", "s",
      {{"cleanup, gdbm files", cleanup_files}, {"cleanup, shared store", cleanup_store}});

  PrintGoal("check run on the store <= 1.25 x trivial static start",
            single.at("check run, shared store") / single.at("trivial static start"), 1.25, true);
  PrintGoal("messages/s at 32 at once on the store >= 0.85 x trivial starts",
            many.at("shared store") / many.at("trivial starts"), 0.85, false);
  PrintGoal("cleanup of 10% on the store <= 1.0 x on the files",
            cleanup.at("cleanup, shared store") / cleanup.at("cleanup, gdbm files"), 1.0, true);
  return 0;
}
