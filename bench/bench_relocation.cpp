// Relocates an installation tree of a few thousand files, some of which
// hold the old root, and times it against the shell's way of doing the
// same (grep -rlF OLD | xargs sed -i) on an identical tree, in the same
// run. Prints both medians and their ratio; checks both trees agree.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "relocation/relocate_installation.h"

namespace fs = std::filesystem;

namespace {

const char kOldRoot[] = "D:/Qelmo Mail Server";
const char* const kFolders[] = {"Apache2.2/htdocs/QelmoWA/cgi", "Apache2.2/htdocs/QelmoWM/cgi",
                                "Apache2.2/htdocs/QelmoML/cgi", "filters", ""};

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
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

// A script of about 3 KB; one in `share` holds the old root twice.
std::string Script(int index, int share) {
  std::string text = "#!/usr/bin/perl\n# generated script " + std::to_string(index) + "\n";
  for (int line = 0; line < 60; ++line) {
    text += "my $value" + std::to_string(line) + " = 'some ordinary line of perl text';\n";
    if (index % share == 0 && (line == 5 || line == 40)) text += std::string("require '") + kOldRoot + "/lib/qelmo.pl';\n";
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

double RelocateOnce(const fs::path& root) {
  RelocationHooks hooks;
  std::string program = root.string() + "/bin/Svcdeck";
  std::replace(program.begin(), program.end(), '/', '\\');
  hooks.programPath = [program] { return program; };
  hooks.showMessage = [](const std::string&) {};
  const double start = Seconds();
  RelocateInstallation(hooks);
  return Seconds() - start;
}

double ShellOnce(const fs::path& root) {
  std::string folders;
  for (const char* folder : kFolders) folders += " '" + (root / folder).string() + "'";
  // -r on folders without sub-folders: the same files the relocation sees.
  const std::string command = "grep -rlF '" + std::string(kOldRoot) + "'" + folders +
                              " | xargs -r -d '\\n' sed -i 's|" + kOldRoot + "|" + root.string() + "|g'";
  const double start = Seconds();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "baseline failed: %s\n", command.c_str());
    std::exit(1);
  }
  return Seconds() - start;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int share = argc > 2 ? std::atoi(argv[2]) : 10;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  const fs::path base = fs::temp_directory_path() / ("bench-relocation-" + std::to_string(getpid()));
  const fs::path ours = base / "ours" / "Mail";
  const fs::path shell = base / "shell" / "Mail";

  std::vector<double> ours_times, shell_times;
  for (int round = 0; round < rounds; ++round) {
    MakeTree(ours, files, share);
    MakeTree(shell, files, share);
    ours_times.push_back(RelocateOnce(ours));
    shell_times.push_back(ShellOnce(shell));
  }
  // Same result in both trees, the recorded root aside.
  int mismatches = 0;
  for (int i = 0; i < files; ++i) {
    const std::string name = "script" + std::to_string(i) + ".cgi";
    std::string mine = Get(ours / kFolders[i % 5] / name);
    std::string theirs = Get(shell / kFolders[i % 5] / name);
    const std::string shell_root = shell.string(), our_root = ours.string();
    for (std::size_t at; (at = theirs.find(shell_root)) != std::string::npos;)
      theirs.replace(at, shell_root.size(), our_root);
    if (mine != theirs) ++mismatches;
  }
  fs::remove_all(base);

  const double ours_median = Median(ours_times), shell_median = Median(shell_times);
  std::printf("files %d, holding the old root 1 in %d, %d rounds\n", files, share, rounds);
  std::printf("relocation        %.4f s (median)\n", ours_median);
  std::printf("grep | xargs sed  %.4f s (median)\n", shell_median);
  std::printf("ratio relocation / grep+sed = %.2f\n", ours_median / shell_median);
  if (mismatches) {
    std::printf("MISMATCH in %d files\n", mismatches);
    return 1;
  }
  return 0;
}
