// Runs every dova benchmark beside its baseline and prints each goal with
// its ratio and whether it is met. The program and its baseline always
// alternate (run by run, or round by round for throughput), so load that
// drifts during the run weighs on both alike; each figure is given as the
// minimum and median of its rounds with the load average beside it.
// Paths of the programs come from the build; the master database is built
// once in the work folder and copied for every test that changes it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "background_posix.h"
#include "bench_db.h"
#include "database.h"
#include "db_file.h"
#include "records.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

namespace {

struct Programs {
  std::string dova, dova_timed, trivial, peak_memory, plain_cleanup;
};

struct Run {
  double ms = 0;
  double cpu_ms = 0;  // user and system time of the process itself
  long peak_kib = 0;
  int exit_code = -1;
};

// ---- starting programs ----------------------------------------------------

// Starts `args` with standard output and error thrown away; descriptor 3
// goes to `report` when one is named.
pid_t Spawn(const Args& args, const std::string& report = "") {
  return testing_support::StartInBackground(args, {.error_file = "", .report_file = report});
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

Run RunOnce(const Args& args, const std::string& report = "") {
  Run run;
  const auto start = Clock::now();
  const pid_t pid = Spawn(args, report);
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  run.exit_code = ExitCode(status);
  return run;
}

// The kernel's peak figure for a child started from this process would
// include this process's own memory, so the small static peak_memory
// starts the program and reports its peak.
Programs programs;
fs::path peak_file;
Run RunMeasured(Args args) {
  args.insert(args.begin(), {programs.peak_memory, peak_file.string()});
  Run run = RunOnce(args);
  std::ifstream(peak_file) >> run.peak_kib;
  return run;
}

long PeakKib(const Args& args) {
  long peak = 0;
  for (int i = 0; i < 3; ++i) peak = std::max(peak, RunMeasured(args).peak_kib);
  return peak;
}

// ---- figures --------------------------------------------------------------

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Min(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Max(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

// One goal as the summary prints it: the ratio is the median of the
// rounds; the goal holds when it is at most (or at least) the bound.
struct Goal {
  std::string name;
  double median = 0, worst = 0;
  double bound = 0;
  bool at_most = true;
  std::string note;
  bool sound = true;  // false when the runs behind it lost or broke something
  bool Met() const { return sound && (at_most ? median <= bound : median >= bound); }
};
std::vector<Goal> goals;

void AddGoal(const std::string& name, const std::vector<double>& ratios, double bound, bool at_most,
             const std::string& note = "") {
  goals.push_back(
      {name, Median(ratios), at_most ? Max(ratios) : Min(ratios), bound, at_most, note});
}

// ---- data roots -----------------------------------------------------------

// A data root holding a fresh copy of the master database.
std::string Root(const fs::path& work, const std::string& name, const fs::path& master) {
  const fs::path root = work / name;
  fs::remove_all(root);
  fs::create_directories(root);
  fs::copy_file(master, root / "dova.dbm");
  ::sync();  // the copy's writeback would otherwise run into the measurements
  std::ofstream(root / "dova.conf.bench") << "root=" << root.string() << "\n";
  return root.string();
}

Args CheckArgs(const std::string& dova, const std::string& root, const std::string& address,
               const std::string& sender, const std::string& recipient) {
  return {dova,     "--cfg",  root + "/dova.conf.bench", "--raddr", address, "--sender", sender,
          "--rcpt", recipient};
}

// Triplet i of the master database, as the mail server would pass it.
Args KnownTriplet(const std::string& dova, const std::string& root, long i) {
  const std::string key = bench::TripletOf(i);
  const size_t first = key.find(','), second = key.find(',', first + 1);
  return CheckArgs(dova, root, key.substr(0, first), key.substr(first + 1, second - first - 1),
                   key.substr(second + 1));
}

// A triplet no run has seen; `series` keeps sets of them apart.
std::string NewAddress(int series, long i) {
  return "172." + std::to_string(16 + series) + "." + std::to_string(i / 250 % 250) + "." +
         std::to_string(i % 250);
}
Args NewTriplet(const std::string& dova, const std::string& root, int series, long i) {
  return CheckArgs(dova, root, NewAddress(series, i), "s@example.org", "r@example.org");
}

// A record of the master database that stays at cleanup, picked spread out.
long KnownIndex(long n, long records) { return (n * 7919L) % (records / 10) * 10 + 3; }

// ---- goal 1: one check run against one trivial start ----------------------

// Times of one kind of run within a round: wall clock and CPU time.
struct Times {
  std::vector<double> wall, cpu;
  void Add(const Run& run) {
    wall.push_back(run.ms);
    cpu.push_back(run.cpu_ms);
  }
};

void StartCost(const std::string& root, long records, int rounds) {
  constexpr int kRuns = 150, kWarmup = 10;
  std::printf(
      "\n== check run against a trivial static start (%d runs of each per round, "
      "alternating; wall clock, and CPU time of the process)\n",
      kRuns);
  std::vector<double> known_ratio, new_ratio, known_cpu_ratio, new_cpu_ratio;
  long n = 0;
  int unexpected = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string load = LoadAverage();
    Times known, fresh, trivial;
    for (int i = 0; i < kRuns + (round == 0 ? kWarmup : 0); ++i, ++n) {
      const Run k = RunOnce(KnownTriplet(programs.dova, root, KnownIndex(n, records)));
      const Run t1 = RunOnce({programs.trivial});
      const Run f = RunOnce(NewTriplet(programs.dova, root, 0, n));
      const Run t2 = RunOnce({programs.trivial});
      if (k.exit_code != 0 || f.exit_code != 2) ++unexpected;
      if (round == 0 && i < kWarmup) continue;
      known.Add(k);
      fresh.Add(f);
      trivial.Add(t1);
      trivial.Add(t2);
    }
    const double k = Median(known.wall), f = Median(fresh.wall), t = Median(trivial.wall);
    const double kc = Median(known.cpu), fc = Median(fresh.cpu), tc = Median(trivial.cpu);
    known_ratio.push_back(k / t);
    new_ratio.push_back(f / t);
    known_cpu_ratio.push_back(kc / tc);
    new_cpu_ratio.push_back(fc / tc);
    std::printf(
        "round %d  load %s  wall: known %.3f new %.3f trivial %.3f ms, ratios %.2f %.2f"
        "  cpu: known %.3f new %.3f trivial %.3f ms, ratios %.2f %.2f\n",
        round + 1, load.c_str(), k, f, t, k / t, f / t, kc, fc, tc, kc / tc, fc / tc);
  }
  std::printf("known triplet / trivial: wall min %.2f median %.2f;  cpu min %.2f median %.2f\n",
              Min(known_ratio), Median(known_ratio), Min(known_cpu_ratio), Median(known_cpu_ratio));
  std::printf("new triplet / trivial:   wall min %.2f median %.2f;  cpu min %.2f median %.2f\n",
              Min(new_ratio), Median(new_ratio), Min(new_cpu_ratio), Median(new_cpu_ratio));
  if (unexpected) std::printf("%d check runs ended with an unexpected code\n", unexpected);
  std::printf("peak memory: known %ld KiB, new %ld KiB, trivial start %ld KiB\n",
              PeakKib(KnownTriplet(programs.dova, root, 13)),
              PeakKib(NewTriplet(programs.dova, root, 1, 0)), PeakKib({programs.trivial}));
  AddGoal("check run, known triplet <= 1.15 x trivial start", known_ratio, 1.15, true);
  AddGoal("check run, new triplet   <= 1.15 x trivial start", new_ratio, 1.15, true);
  // Under load the wall clock mostly measures the wait for a processor;
  // the CPU time is what the run itself costs.
  AddGoal("  the same in CPU time, known triplet", known_cpu_ratio, 1.15, true);
  AddGoal("  the same in CPU time, new triplet", new_cpu_ratio, 1.15, true);
}

// ---- the lock, timed inside real runs -------------------------------------

struct LockFigures {
  std::vector<double> wait, open, decide, close, held;
};

LockFigures ReadLockReport(const std::string& report) {
  LockFigures f;
  std::ifstream in(report);
  double w, o, d, c, h;
  while (in >> w >> o >> d >> c >> h) {
    f.wait.push_back(w);
    f.open.push_back(o);
    f.decide.push_back(d);
    f.close.push_back(c);
    f.held.push_back(h);
  }
  return f;
}

void PrintLock(const char* what, const LockFigures& f) {
  std::printf(
      "%-26s held %4.0f us (open %.0f, fetch+store %.0f, close %.0f); waited %.0f us;"
      " %zu runs\n",
      what, Median(f.held), Median(f.open), Median(f.decide), Median(f.close), Median(f.wait),
      f.held.size());
}

// Runs `total` programs, `concurrent` at a time; returns runs per second
// and counts those that did not end with `expected`.
double RunsPerSecond(const std::function<Args()>& next, int total, int concurrent, int expected,
                     int* unexpected, const std::string& report = "") {
  int started = 0, finished = 0;
  const auto start = Clock::now();
  while (finished < total) {
    while (started < total && started - finished < concurrent) {
      if (Spawn(next(), report) < 0) return 0;
      ++started;
    }
    int status = 0;
    if (wait(&status) <= 0) break;
    ++finished;
    if (ExitCode(status) != expected) ++*unexpected;
  }
  return finished / std::chrono::duration<double>(Clock::now() - start).count();
}

void InLock(const fs::path& work, const std::string& root, long records) {
  std::printf("\n== time holding the database lock, inside real check runs (medians)\n");
  const std::string report = (work / "lock-report").string();
  long n = 0;
  for (int kind = 0; kind < 2; ++kind) {
    fs::remove(report);
    for (int i = 0; i < 200; ++i, ++n)
      RunOnce(kind == 0 ? KnownTriplet(programs.dova_timed, root, KnownIndex(n, records))
                        : NewTriplet(programs.dova_timed, root, 2, n),
              report);
    PrintLock(kind == 0 ? "one at a time, known:" : "one at a time, new:", ReadLockReport(report));
  }
  fs::remove(report);
  int unexpected = 0;
  RunsPerSecond([&] { return NewTriplet(programs.dova_timed, root, 3, n++); }, 640, 32, 2,
                &unexpected, report);
  PrintLock("32 at once, new:", ReadLockReport(report));
  fs::remove(report);
}

// ---- goal 2: many runs at once --------------------------------------------

// Counts the runs whose record is not in the database as exactly one run
// left it: each of `count` new triplets of `series` greylisted once.
long LostNewRecords(const std::string& root, int series, long count) {
  auto db = dova::Database::Open(root + "/dova.dbm");
  if (!db) return count;
  long lost = 0;
  for (long i = 0; i < count; ++i) {
    std::string text;
    const std::string key = NewAddress(series, i) + ",s@example.org,r@example.org";
    std::optional<dova::GreylistRecord> record;
    if (db->Fetch(key, &text) == dova::Database::Fetched::kFound)
      record = dova::ParseGreylistRecord(text);
    if (!record || record->acnt != 1 || record->mcnt != 0) ++lost;
  }
  return lost;
}

// The pass count of one known triplet.
long PassCount(const std::string& root, const std::string& key) {
  auto db = dova::Database::Open(root + "/dova.dbm");
  std::string text;
  if (!db || db->Fetch(key, &text) != dova::Database::Fetched::kFound) return -1;
  const auto record = dova::ParseGreylistRecord(text);
  return record ? record->mcnt : -1;
}

void Throughput(const std::string& root, long records, int rounds) {
  std::printf(
      "\n== messages/s against trivial starts/s at the same concurrency "
      "(rounds alternate which goes first)\n");
  int series = 10;
  for (int concurrent : {1, 8, 32, 64}) {
    const int total = concurrent == 1 ? 200 : 640;
    std::vector<double> ratios, dova_rates, trivial_rates;
    int unexpected = 0, ignored = 0;
    long lost = 0;
    for (int round = 0; round < rounds; ++round, ++series) {
      const std::string load = LoadAverage();
      long i = 0;
      auto new_triplet = [&] { return NewTriplet(programs.dova, root, series, i++); };
      auto trivial = [&] { return Args{programs.trivial}; };
      double messages = 0, starts = 0;
      if (round % 2 == 0) {
        messages = RunsPerSecond(new_triplet, total, concurrent, 2, &unexpected);
        starts = RunsPerSecond(trivial, total, concurrent, 0, &ignored);
      } else {
        starts = RunsPerSecond(trivial, total, concurrent, 0, &ignored);
        messages = RunsPerSecond(new_triplet, total, concurrent, 2, &unexpected);
      }
      lost += LostNewRecords(root, series, total);
      dova_rates.push_back(messages);
      trivial_rates.push_back(starts);
      ratios.push_back(messages / starts);
      std::printf(
          "%2d at once, round %d  load %s  messages/s %5.0f  trivial starts/s %5.0f  "
          "ratio %.2f\n",
          concurrent, round + 1, load.c_str(), messages, starts, messages / starts);
    }
    std::printf(
        "%2d at once: ratio min %.2f median %.2f; %d of %d runs ended unexpectedly, "
        "%ld records not stored exactly once\n",
        concurrent, Min(ratios), Median(ratios), unexpected, total * rounds, lost);
    if (concurrent == 32) {
      // Many runs on one triplet at once: every pass must be counted.
      const long index = KnownIndex(1, records);
      const long before = PassCount(root, bench::TripletOf(index));
      int same_unexpected = 0;
      RunsPerSecond([&] { return KnownTriplet(programs.dova, root, index); }, 320, 32, 0,
                    &same_unexpected);
      const long counted = PassCount(root, bench::TripletOf(index)) - before;
      std::printf("32 at once on one triplet: %ld of 320 passes counted, %d ended unexpectedly\n",
                  counted, same_unexpected);
      char note[160];
      std::snprintf(note, sizeof note, "%ld updates lost, %d unexpected exits",
                    lost + (320 - counted), unexpected + same_unexpected);
      AddGoal("messages/s at 32 at once >= 0.85 x trivial starts/s", ratios, 0.85, false, note);
      goals.back().sound = lost == 0 && counted == 320 && unexpected == 0 && same_unexpected == 0;
    }
  }
  std::printf("peak memory per run: new triplet %ld KiB, trivial start %ld KiB\n",
              PeakKib(NewTriplet(programs.dova, root, 4, 0)), PeakKib({programs.trivial}));
}

// ---- a large message ------------------------------------------------------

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

// A check run reading a 200 MB message against one reading a small one,
// alternating: the envelope ends where the data starts, so the data's size
// must cost neither time nor memory.
void MessageSize(const fs::path& work, const std::string& root, int rounds) {
  constexpr int kPairs = 30, kWarmup = 3;
  std::printf(
      "\n== check run on a 200 MB message against one on a 1 KiB message "
      "(alternating)\n");
  const fs::path small = work / "small.msg", large = work / "large.msg";
  WriteMessage(small, 31, 1024);
  WriteMessage(large, 31, 200LL << 20);
  auto run = [&](const fs::path& message) {
    return Args{programs.dova, "--cfg", root + "/dova.conf.bench", "--mfile", message.string()};
  };
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    const std::string load = LoadAverage();
    std::vector<double> small_ms, large_ms;
    for (int i = 0; i < kPairs + kWarmup; ++i) {
      const Run s = RunOnce(run(small)), l = RunOnce(run(large));
      if (s.exit_code != 0 || l.exit_code != 0)
        std::fprintf(stderr, "message runs ended with %d and %d\n", s.exit_code, l.exit_code);
      if (i < kWarmup) continue;
      small_ms.push_back(s.ms);
      large_ms.push_back(l.ms);
    }
    ratios.push_back(Median(large_ms) / Median(small_ms));
    std::printf("round %d  load %s  200 MB %.3f ms  1 KiB %.3f ms  ratio %.2f\n", round + 1,
                load.c_str(), Median(large_ms), Median(small_ms), ratios.back());
  }
  const long small_kib = PeakKib(run(small)), large_kib = PeakKib(run(large));
  std::printf("peak memory: 200 MB message %ld KiB, 1 KiB message %ld KiB\n", large_kib, small_kib);
  AddGoal("check run, 200 MB message <= 1.3 x 1 KiB message", ratios, 1.3, true);
  AddGoal("  its peak memory <= 1.3 x", {double(large_kib) / double(small_kib)}, 1.3, true);
  fs::remove(small);
  fs::remove(large);
}

// ---- goal 3: cleanup ------------------------------------------------------

void CleanupCost(const fs::path& work, const fs::path& master, int rounds) {
  std::printf(
      "\n== cleanup of 10%% against plain gdbm walk+delete+reorganize (same lock file),"
      " rounds alternate which goes first\n");
  const double size_kib = fs::file_size(master) / 1024.0;
  std::vector<double> ratios, peak_ratios;
  for (int round = 0; round < rounds; ++round) {
    const std::string a = Root(work, "cleanup-dova", master);
    const std::string b = Root(work, "cleanup-plain", master);
    const std::string load = LoadAverage();
    const Args dova = {programs.dova, "--cfg", a + "/dova.conf.bench", "--cleanup"};
    const Args plain = {programs.plain_cleanup, b + "/dova.dbm"};
    Run d, p;
    if (round % 2 == 0) {
      d = RunMeasured(dova);
      p = RunMeasured(plain);
    } else {
      p = RunMeasured(plain);
      d = RunMeasured(dova);
    }
    if (d.exit_code != 0 || p.exit_code != 0)
      std::printf("cleanup runs ended with %d and %d\n", d.exit_code, p.exit_code);
    ratios.push_back(d.ms / p.ms);
    peak_ratios.push_back(d.peak_kib / size_kib);
    std::printf(
        "round %d  load %s  dova %.0f ms, peak %ld KiB  plain %.0f ms, peak %ld KiB  "
        "ratio %.2f  peak/database %.2f\n",
        round + 1, load.c_str(), d.ms, d.peak_kib, p.ms, p.peak_kib, d.ms / p.ms,
        d.peak_kib / size_kib);
    fs::remove_all(a);
    fs::remove_all(b);
  }
  std::printf("database %.0f KiB; ratio min %.2f median %.2f; peak/database min %.2f median %.2f\n",
              size_kib, Min(ratios), Median(ratios), Min(peak_ratios), Median(peak_ratios));
  AddGoal("cleanup time <= 0.80 x plain gdbm", ratios, 0.8, true);
  AddGoal("cleanup peak memory <= 0.60 x database size", peak_ratios, 0.6, true);
}

// ---- the run as a whole ---------------------------------------------------

void PrintGoals() {
  if (goals.empty()) return;
  std::printf("\n== goals (ratio: median of the rounds; worst round beside it)\n");
  for (const Goal& g : goals) {
    std::printf("%-56s %5.2f (worst %5.2f)  %s%s%s\n", g.name.c_str(), g.median, g.worst,
                g.Met() ? "met" : "not met", g.note.empty() ? "" : "; ", g.note.c_str());
  }
}

std::string Arg(std::map<std::string, std::string>& args, const std::string& name) {
  if (!args.count(name)) {
    std::fprintf(stderr, "missing --%s\n", name.c_str());
    std::exit(2);
  }
  return args[name];
}

bool Wanted(const std::string& only, const std::string& part) {
  return only == "all" || ("," + only + ",").find("," + part + ",") != std::string::npos;
}

fs::path MasterDatabase(const fs::path& work, long records, int block_size,
                        const std::string& make_db) {
  const fs::path master =
      work / ("master-" + std::to_string(records) + "-b" + std::to_string(block_size) + ".dbm");
  if (fs::exists(master)) return master;
  std::printf("building the %ld-record database (block size %d) once...\n", records, block_size);
  const fs::path partial = master.string() + ".part";
  if (RunOnce({make_db, partial.string(), std::to_string(records), std::to_string(block_size)})
          .exit_code != 0) {
    std::fprintf(stderr, "could not build %s\n", partial.c_str());
    std::exit(1);
  }
  fs::rename(partial, master);
  return master;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as it is measured
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[std::string(argv[i]).substr(2)] = argv[i + 1];
  programs = {Arg(args, "dova"), Arg(args, "dova-timed"), Arg(args, "trivial"),
              Arg(args, "peak-memory"), Arg(args, "plain-cleanup")};
  const fs::path work = Arg(args, "work");
  const long records = std::atol(Arg(args, "records").c_str());
  const int rounds = std::max(3, std::atoi(args.count("rounds") ? args["rounds"].c_str() : "3"));
  const int block_size = args.count("block-size") && std::atoi(args["block-size"].c_str()) > 0
                             ? std::atoi(args["block-size"].c_str())
                             : dova::DatabaseBlockSize();
  const std::string only = args.count("only") ? args["only"] : "all";

  fs::create_directories(work);
  peak_file = work / "peak-kib";
  const fs::path master = MasterDatabase(work, records, block_size, Arg(args, "make-db"));
  std::printf("%ld records, block size %d, %d rounds; load average at start %s\n", records,
              block_size, rounds, LoadAverage().c_str());
  const std::string root = Root(work, "check", master);
  if (Wanted(only, "start")) StartCost(root, records, rounds);
  if (Wanted(only, "inlock")) InLock(work, root, records);
  if (Wanted(only, "throughput")) Throughput(root, records, rounds);
  if (Wanted(only, "message")) MessageSize(work, root, rounds);
  if (Wanted(only, "cleanup")) CleanupCost(work, master, rounds);
  fs::remove_all(root);
  PrintGoals();
  return 0;
}
