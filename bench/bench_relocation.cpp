// Relocation against the shell's way of doing the same on identical files,
// measured in the same run, rounds interleaved (the order alternates from
// round to round) so that the machine's drift weighs on both alike:
//
// 1. The installation tree: a few thousand scripts, some naming the old
//    root, relocated by the console's relocation run as its own process,
//    against `grep -rlF OLD folders | xargs sed -i s|OLD|NEW|g`. Each starts
//    with everything written out (sync), so neither pays for the other's
//    writes. Goal: relocation <= 0.8 x grep + sed.
// 2. One file holding a single line of many megabytes with the old root at
//    its end: searching it against `grep -lF`, and relocating it against
//    grep + sed, at two sizes, so that the time per megabyte shows whether
//    the work grows with the line.
//
//   bench_relocation [FILES [ONE-IN-N-HOLDS-OLD-ROOT [ROUNDS [LONG-LINE-MB]]]]
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "relocation/relocate_installation.h"
#include "relocation/text_replacer.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

const char kOldRoot[] = "D:/Qelmo Mail Server";
const char* const kFolders[] = {"Apache2.2/htdocs/QelmoWA/cgi", "Apache2.2/htdocs/QelmoWM/cgi",
                                "Apache2.2/htdocs/QelmoML/cgi", "filters", ""};
constexpr double kGoal = 0.8;

double Seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void Put(const fs::path& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::string Get(const fs::path& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

std::string LoadAverage() {
  std::string text = Get("/proc/loadavg");
  return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

// Runs argv as a process of its own and waits: the time it took.
double TimeProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const double start = Seconds();
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", argv.back().c_str());
    std::exit(1);
  }
  return Seconds() - start;
}

double Shell(const std::string& command) { return TimeProcess({"/bin/sh", "-c", command}); }

// Built by appending: gcc 12 warns falsely (restrict) on "'" + string.
std::string Quoted(const fs::path& path) {
  std::string quoted(1, '\'');
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

// A script of about 3 KB; one in `share` holds the old root twice.
std::string Script(int index, int share) {
  std::string text = "#!/usr/bin/perl\n# generated script " + std::to_string(index) + "\n";
  for (int line = 0; line < 60; ++line) {
    text += "my $value" + std::to_string(line) + " = 'some ordinary line of perl text';\n";
    if (index % share == 0 && (line == 5 || line == 40))
      text += std::string("require '") + kOldRoot + "/lib/qelmo.pl';\n";
  }
  return text;
}

// The installation under `root`, files spread over the rewritten folders.
void MakeTree(const fs::path& root, int files, int share) {
  fs::remove_all(root);
  for (const char* folder : kFolders) fs::create_directories(root / folder);
  fs::create_directories(root / "bin");
  Put(root / "bin/qelmoMail.conf", std::string(kOldRoot) + "\n");
  for (int i = 0; i < files; ++i)
    Put(root / kFolders[i % 5] / ("script" + std::to_string(i) + ".cgi"), Script(i, share));
}

// The relocation as the console runs it at start-up, from `root`.
int RelocateFrom(const fs::path& root) {
  RelocationHooks hooks;
  std::string program = root.string() + "/bin/Svcdeck";
  std::replace(program.begin(), program.end(), '/', '\\');
  hooks.programPath = [program] { return program; };
  hooks.showMessage = [](const std::string&) {};
  RelocateInstallation(hooks);
  return 0;
}

// The search phase alone over `folder`: the files collected.
int SearchIn(const fs::path& folder) {
  CTextReplacer replacer(1);
  replacer.SearchFolder(folder.string(), kOldRoot);
  return replacer.m_foundFiles.size() == 1 ? 0 : 1;
}

std::string GrepSed(const std::vector<fs::path>& folders, const fs::path& new_root) {
  std::string list;
  for (const fs::path& folder : folders) {
    list += ' ';
    list += Quoted(folder);
  }
  // -r on folders without sub-folders: the same files the relocation sees.
  return "grep -rlF '" + std::string(kOldRoot) + "'" + list + " | xargs -r -d '\\n' sed -i 's|" +
         kOldRoot + "|" + new_root.string() + "|g'";
}

struct Figures {
  std::vector<double> ours, theirs, ratios;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Min(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

// Runs `rounds` rounds of prepare, then ours and theirs in alternating order.
Figures Interleaved(int rounds, const std::function<void()>& prepare,
                    const std::function<double()>& ours, const std::function<double()>& theirs) {
  Figures figures;
  for (int round = 0; round < rounds; ++round) {
    prepare();
    // Each starts with nothing of the other's left to write: a sync of
    // ours would otherwise pay for the baseline's unsynced files.
    sync();
    double a, b;
    if (round % 2 == 0) {
      a = ours();
      sync();
      b = theirs();
    } else {
      b = theirs();
      sync();
      a = ours();
    }
    figures.ours.push_back(a);
    figures.theirs.push_back(b);
    figures.ratios.push_back(a / b);
  }
  return figures;
}

void Print(const char* what, const char* baseline, const Figures& f) {
  std::printf("%-34s min %.4f s  median %.4f s\n", what, Min(f.ours), Median(f.ours));
  std::printf("%-34s min %.4f s  median %.4f s\n", baseline, Min(f.theirs), Median(f.theirs));
  std::printf("%-34s min %.2f  median %.2f  (per round:", "  ratio", Min(f.ratios),
              Median(f.ratios));
  for (double r : f.ratios) std::printf(" %.2f", r);
  std::printf(")\n");
}

// Every file of `ours` equals its twin in `theirs` once each tree's root is
// written the same; the count of those that differ.
int Mismatches(const fs::path& ours, const fs::path& theirs, int files) {
  int mismatches = 0;
  for (int i = 0; i < files; ++i) {
    const std::string name = "script" + std::to_string(i) + ".cgi";
    const std::string mine = Get(ours / kFolders[i % 5] / name);
    std::string other = Get(theirs / kFolders[i % 5] / name);
    const std::string their_root = theirs.string(), our_root = ours.string();
    for (std::size_t at = 0; (at = other.find(their_root, at)) != std::string::npos;
         at += our_root.size())
      other.replace(at, their_root.size(), our_root);
    mismatches += mine != other;
  }
  return mismatches;
}

int TreeBenchmark(const std::string& self, const fs::path& base, int files, int share, int rounds) {
  const fs::path ours = base / "ours" / "Mail", theirs = base / "theirs" / "Mail";
  std::vector<fs::path> folders;
  for (const char* folder : kFolders) folders.push_back(theirs / folder);
  const Figures f = Interleaved(
      rounds,
      [&] {
        MakeTree(ours, files, share);
        MakeTree(theirs, files, share);
      },
      [&] {
        return TimeProcess({self, "--relocate", ours.string()});
      },
      [&] { return Shell(GrepSed(folders, theirs)); });
  const int mismatches = Mismatches(ours, theirs, files);

  std::printf("installation tree: %d files, 1 in %d holding the old root, %d rounds\n", files,
              share, rounds);
  Print("relocation", "grep -rlF | xargs sed -i", f);
  const double ratio = Median(f.ratios);
  std::printf("goal relocation <= %.2f x grep + sed: %.2f %s\n", kGoal, ratio,
              ratio <= kGoal ? "met" : "not met");
  if (mismatches) std::printf("MISMATCH in %d files\n", mismatches);
  return mismatches ? 1 : 0;
}

void LongLineBenchmark(const std::string& self, const fs::path& base, int megabytes, int rounds) {
  const fs::path ours = base / "long-ours" / "Mail", theirs = base / "long-theirs" / "Mail";
  const std::string line =
      std::string(static_cast<std::size_t>(megabytes) << 20, 'x') + " " + kOldRoot + "/lib\n";
  auto prepare = [&] {
    for (const fs::path& root : {ours, theirs}) {
      MakeTree(root, 0, 1);
      Put(root / "filters/long.pl", line);
    }
  };
  const Figures search = Interleaved(
      rounds, prepare,
      [&] {
        return TimeProcess({self, "--search", (ours / "filters").string()});
      },
      [&] {
        return Shell("grep -lF '" + std::string(kOldRoot) + "' " +
                     Quoted(theirs / "filters/long.pl") + " >/dev/null");
      });
  const Figures relocate = Interleaved(
      rounds, prepare,
      [&] {
        return TimeProcess({self, "--relocate", ours.string()});
      },
      [&] { return Shell(GrepSed({theirs / "filters"}, theirs)); });
  std::printf("one line of %d MB, old root at its end, %d rounds\n", megabytes, rounds);
  Print("  search", "  grep -lF", search);
  Print("  relocation", "  grep -lF | xargs sed -i", relocate);
  std::printf("  search %.1f ms per MB, relocation %.1f ms per MB (median)\n",
              Median(search.ours) * 1000 / megabytes, Median(relocate.ours) * 1000 / megabytes);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = fs::canonical("/proc/self/exe").string();
  if (argc == 3 && std::string(argv[1]) == "--relocate") return RelocateFrom(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--search") return SearchIn(argv[2]);

  const int files = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int share = argc > 2 ? std::atoi(argv[2]) : 10;
  const int rounds = std::max(3, argc > 3 ? std::atoi(argv[3]) : 5);
  const int long_mb = argc > 4 ? std::atoi(argv[4]) : 80;
  const fs::path base =
      fs::temp_directory_path() / ("bench-relocation-" + std::to_string(getpid()));

  std::printf("load average before: %s\n", LoadAverage().c_str());
  const int status = TreeBenchmark(self, base, files, share, rounds);
  std::printf("load average: %s\n", LoadAverage().c_str());
  for (int mb : {long_mb / 8, long_mb}) LongLineBenchmark(self, base, std::max(1, mb), rounds);
  std::printf("load average after: %s\n", LoadAverage().c_str());
  fs::remove_all(base);
  return status;
}
