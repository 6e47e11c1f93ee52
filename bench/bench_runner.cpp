// Runs every dova benchmark side by side with its baseline in one go and
// prints the ratios. Paths of the programs come from the build; the 1M
// record database is built once in the work folder and copied per test.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_db.h"
#include "database.h"
#include "records.h"
#include "triplet_decision.h"

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
  double ms = 0;
  long peak_kib = 0;
  int exit_code = -1;
};

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

Run RunOnce(const std::vector<std::string>& args) {
  Run run;
  auto start = Clock::now();
  pid_t pid = Spawn(args);
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Peak memory of a program, measured by the small static peak_memory.
std::string peak_tool;
fs::path peak_file;
Run RunMeasured(std::vector<std::string> args) {
  args.insert(args.begin(), {peak_tool, peak_file.string()});
  Run run = RunOnce(args);
  std::ifstream(peak_file) >> run.peak_kib;
  return run;
}

long PeakKib(const std::vector<std::string>& args) {
  long peak = 0;
  for (int i = 0; i < 3; ++i) peak = std::max(peak, RunMeasured(args).peak_kib);
  return peak;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string Arg(std::map<std::string, std::string>& args, const std::string& name) {
  if (!args.count(name)) {
    std::fprintf(stderr, "missing --%s\n", name.c_str());
    std::exit(2);
  }
  return args[name];
}

// A data root holding a fresh copy of the master database.
std::string Root(const fs::path& work, const std::string& name, const fs::path& master) {
  fs::path root = work / name;
  fs::remove_all(root);
  fs::create_directories(root);
  fs::copy_file(master, root / "dova.dbm");
  ::sync();  // the copy's writeback would otherwise run into the measurements
  std::ofstream(root / "dova.conf.bench") << "root=" << root.string() << "\n";
  return root.string();
}

std::vector<std::string> CheckArgs(const std::string& dova, const std::string& root, long i) {
  // Triplet i of the benchmark database, as the mail server would pass it.
  std::string key = bench::TripletOf(i);
  std::string address = key.substr(0, key.find(','));
  std::string rest = key.substr(address.size() + 1);
  std::string sender = rest.substr(0, rest.find(','));
  std::string recipient = rest.substr(sender.size() + 1);
  return {dova, "--cfg", root + "/dova.conf.bench", "--raddr", address,
          "--sender", sender, "--rcpt", recipient};
}

void StartCost(const std::string& dova, const std::string& trivial, const std::string& root) {
  constexpr int kPairs = 300;
  std::vector<double> check_ms, trivial_ms;
  for (int i = 0; i < kPairs + 10; ++i) {
    Run c = RunOnce(CheckArgs(dova, root, 1 + (i * 7919L) % 999999 / 10 * 10 + 1));
    Run t = RunOnce({trivial});
    if (c.exit_code != 0) std::fprintf(stderr, "check run ended with %d\n", c.exit_code);
    if (i < 10) continue;  // warm-up
    check_ms.push_back(c.ms);
    trivial_ms.push_back(t.ms);
  }
  double c = Median(check_ms), t = Median(trivial_ms);
  std::printf("check run, 1M records:   %.3f ms  vs trivial static start %.3f ms  ratio %.2f "
              "(goal <= 1.3)\n", c, t, c / t);
  std::printf("  peak memory: check run %ld KiB, trivial start %ld KiB\n",
              PeakKib(CheckArgs(dova, root, 21)), PeakKib({trivial}));
}

// Runs `total` programs, `concurrent` at a time; returns runs per second
// and counts those that did not end with `expected`.
double RunsPerSecond(const std::function<std::vector<std::string>()>& next, int total,
                     int concurrent, int expected, int* unexpected) {
  int started = 0, finished = 0;
  auto start = Clock::now();
  while (finished < total) {
    while (started < total && started - finished < concurrent) {
      if (Spawn(next()) > 0) ++started;
      else return 0;
    }
    int status = 0;
    if (wait(&status) <= 0) break;
    ++finished;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) ++*unexpected;
  }
  return finished / std::chrono::duration<double>(Clock::now() - start).count();
}

void Throughput(const std::string& dova, const std::string& trivial, const std::string& root) {
  long next_triplet = 0;
  auto new_triplet = [&] {
    // Each run stores a new record.
    std::string address = "172.16." + std::to_string(next_triplet / 250 % 250) + "." +
                          std::to_string(next_triplet % 250);
    ++next_triplet;
    return std::vector<std::string>{dova, "--cfg", root + "/dova.conf.bench", "--raddr", address,
                                    "--sender", "s@example.org", "--rcpt", "r@example.org"};
  };
  auto trivial_start = [&] { return std::vector<std::string>{trivial}; };
  for (int concurrent : {1, 8, 32, 64}) {
    const int total = concurrent == 1 ? 200 : 640;
    int failed = 0, ignored = 0;
    double messages = RunsPerSecond(new_triplet, total, concurrent, 2, &failed);
    double starts = RunsPerSecond(trivial_start, total, concurrent, 0, &ignored);
    std::printf("messages/s with %2d concurrent runs: %6.0f  vs trivial starts/s %6.0f  "
                "ratio %.2f  (%d runs, %d not greylisted)\n",
                concurrent, messages, starts, starts / messages, total, failed);
  }
}

// The part of a check run spent holding the lock: open, one fetch and
// store, close; measured in this process against the same file.
void InLock(const std::string& root) {
  std::vector<double> open_us, decide_us, close_us;
  std::string path = root + "/dova.dbm";
  for (int i = 0; i < 210; ++i) {
    auto t0 = Clock::now();
    auto db = dova::Database::Open(path);
    auto t1 = Clock::now();
    dova::TestTriplet(*db, bench::TripletOf(10 * i + 3), 1200, std::time(nullptr));
    auto t2 = Clock::now();
    db.reset();
    auto t3 = Clock::now();
    if (i < 10) continue;
    open_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    decide_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    close_us.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
  }
  double o = Median(open_us), d = Median(decide_us), c = Median(close_us);
  std::printf("in-lock time per run: %.0f us (lock+open %.0f, fetch+store %.0f, close %.0f)\n",
              o + d + c, o, d, c);
}

void CleanupCost(const std::string& dova, const std::string& plain, const fs::path& work,
                 const fs::path& master) {
  std::string a = Root(work, "cleanup-dova", master);
  std::string b = Root(work, "cleanup-plain", master);
  Run d = RunMeasured({dova, "--cfg", a + "/dova.conf.bench", "--cleanup"});
  Run p = RunMeasured({plain, b + "/dova.dbm"});
  if (d.exit_code != 0 || p.exit_code != 0)
    std::fprintf(stderr, "cleanup runs ended with %d and %d\n", d.exit_code, p.exit_code);
  std::printf("cleanup of 10%% of 1M:    %.0f ms  vs plain gdbm walk+delete+reorganize %.0f ms  "
              "ratio %.2f (goal <= 1.3)\n", d.ms, p.ms, d.ms / p.ms);
  std::printf("  peak memory: dova cleanup %ld KiB, plain %ld KiB\n", d.peak_kib, p.peak_kib);
  fs::remove_all(a);
  fs::remove_all(b);
}

// A message file for triplet `i`, as the mail server writes it: the
// envelope, the line that starts the data, and `body_bytes` of data
// without an empty line.
void WriteMessage(const fs::path& path, long i, long long body_bytes) {
  const std::string key = bench::TripletOf(i);
  const size_t first = key.find(','), second = key.find(',', first + 1);
  std::ofstream out(path, std::ios::binary);
  out << key.substr(0, first) << ":2525;192.0.2.1:25\r\n"
      << "MAIL FROM:<" << key.substr(first + 1, second - first - 1) << ">\r\n"
      << "RCPT TO:<" << key.substr(second + 1) << ">\r\n<<MAIL-DATA>>\r\n";
  const std::string line = std::string(76, 'x') + "\r\n";
  std::string chunk;
  while (chunk.size() < (1 << 20)) chunk += line;
  for (long long written = 0; written < body_bytes;) {
    const auto n = static_cast<std::streamsize>(
        std::min<long long>(static_cast<long long>(chunk.size()), body_bytes - written));
    out.write(chunk.data(), n);
    written += n;
  }
}

// A check run reading a 200 MB message against one reading a small one:
// the envelope ends where the data starts, so the data's size must not
// cost time or memory.
void MessageSize(const std::string& dova, const fs::path& work, const std::string& root) {
  constexpr int kPairs = 30;
  const fs::path small = work / "small.msg", large = work / "large.msg";
  WriteMessage(small, 31, 1024);
  WriteMessage(large, 31, 200LL << 20);
  auto run = [&](const fs::path& message) {
    return std::vector<std::string>{dova, "--cfg", root + "/dova.conf.bench", "--mfile",
                                    message.string()};
  };
  std::vector<double> small_ms, large_ms;
  for (int i = 0; i < kPairs + 3; ++i) {
    Run s = RunOnce(run(small));
    Run l = RunOnce(run(large));
    if (s.exit_code != 0 || l.exit_code != 0)
      std::fprintf(stderr, "message runs ended with %d and %d\n", s.exit_code, l.exit_code);
    if (i < 3) continue;  // warm-up
    small_ms.push_back(s.ms);
    large_ms.push_back(l.ms);
  }
  const double s = Median(small_ms), l = Median(large_ms);
  const long small_kib = PeakKib(run(small)), large_kib = PeakKib(run(large));
  std::printf("check run, 200 MB message: %.3f ms  vs 1 KiB message %.3f ms  ratio %.2f "
              "(goal <= 1.3)\n", l, s, l / s);
  std::printf("  peak memory: 200 MB message %ld KiB, 1 KiB message %ld KiB  ratio %.2f "
              "(goal <= 1.3)\n", large_kib, small_kib, double(large_kib) / double(small_kib));
  fs::remove(small);
  fs::remove(large);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[std::string(argv[i]).substr(2)] = argv[i + 1];
  const std::string dova = Arg(args, "dova");
  const fs::path work = Arg(args, "work");
  const long records = std::atol(Arg(args, "records").c_str());
  peak_tool = Arg(args, "peak-memory");
  const std::string only = args.count("only") ? args["only"] : "all";

  fs::create_directories(work);
  peak_file = work / "peak-kib";
  const fs::path master = work / ("master-" + std::to_string(records) + ".dbm");
  if (!fs::exists(master)) {
    std::printf("building the %ld-record database once...\n", records);
    fs::path partial = master.string() + ".part";
    if (RunOnce({Arg(args, "make-db"), partial.string(), std::to_string(records)}).exit_code != 0)
      return 1;
    fs::rename(partial, master);
  }
  std::string root = Root(work, "check", master);
  if (only == "all" || only == "start") StartCost(dova, Arg(args, "trivial"), root);
  if (only == "all" || only == "inlock") InLock(root);
  if (only == "all" || only == "throughput") Throughput(dova, Arg(args, "trivial"), root);
  if (only == "all" || only == "message") MessageSize(dova, work, root);
  if (only == "all" || only == "cleanup") CleanupCost(dova, Arg(args, "plain-cleanup"), work, master);
  fs::remove_all(root);
  return 0;
}
