// The kill drill: the relocation, run by a real program from the
// installation's bin folder as the console runs it at start-up, is killed
// at random moments. After every kill each file must hold its whole old or
// its whole new text; the next start must finish the job with every file
// new, no path rewritten twice and no temporary file left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "file_helpers.h"
#include "process.h"
#include "relocation/temporary_name.h"
#include "temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

using namespace console_test;

namespace {

const std::string kEol = QELMO_EOL;
const char* const kFolders[] = {"/Apache2.2/htdocs/QelmoWA/cgi", "/Apache2.2/htdocs/QelmoWM/cgi",
                                "/Apache2.2/htdocs/QelmoML/cgi", "/filters", ""};
constexpr int kSmallFiles = 2000;
constexpr int kKillsPerCase = 4;
constexpr int kEnoughKills = 12;

// One file of the drill and how it is written for a given root.
struct DrillFile {
  std::string path;  // below the installation root
  enum Kind { kSmall, kLarge, kLongLine, kBinary } kind;
  bool holds_root;  // some lines name the installation root
  std::string eol;  // its own line end before any rewrite
  bool final_eol;   // whether its last line is ended

  // Its text when the files name `root`, each line ended by `line_end`.
  std::string Render(const std::string& root, const std::string& line_end, bool last_ended) const {
    // A file that is not text keeps the root it was made with.
    const std::string named = kind == kBinary ? std::string("D:/Old Place/Mail")
                              : holds_root    ? root
                                              : std::string("C:/Elsewhere");
    std::string text;
    auto line = [&](const std::string& s) { text += s + line_end; };
    line("#!/usr/bin/perl");
    line("# " + path);
    if (kind == kBinary) text += std::string("\0\x01\x02 ", 4);
    const int lines = kind == kLarge ? 6000 : kind == kLongLine ? 1 : 8;
    for (int i = 0; i < lines; ++i) {
      if (kind == kLongLine) {
        line(std::string(300000, 'q') + " " + named + "/long " + std::string(1000, 'r'));
      } else if (i % 3 == 0) {
        line("use lib '" + named + "/lib';  # " + std::to_string(i));
      } else if (i % 3 == 1) {
        line("my $conf = \"" + named + "/bin/qelmoMail.conf\"; my $data = '" + named + "/data';");
      } else {
        line("print \"ordinary line " + std::to_string(i) + "\\n\";");
      }
    }
    text += last_ended ? "exit 0;" + line_end : std::string("exit 0;");
    return text;
  }
  std::string Before(const std::string& root) const { return Render(root, eol, final_eol); }
  // A text file naming the root is rewritten with the platform's line ends.
  std::string After(const std::string& root) const {
    return holds_root && kind != kBinary ? Render(root, kEol, true) : std::string();
  }
};

struct Figures {
  int kills = 0;
  int mid_rewrite = 0;  // kills that left temporary files or some files new, some old
  int max_temporaries = 0;
};

// Milliseconds on a clock that only goes forward.
long long Now() {
#ifdef _WIN32
  return static_cast<long long>(GetTickCount64());
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
#endif
}

class RelocationDrill : public ::testing::Test {
 protected:
  void SetUp() override {
    seed_ = std::random_device()();
    random_.seed(seed_);
    std::printf("drill seed %u\n", seed_);
    base_ = dir_.path().string();
  }

  std::string Root(const std::string& name) const { return base_ + "/" + name; }
  static std::string Conf(const std::string& root) { return root + "/bin/qelmoMail.conf"; }

  // An installation under `root` whose files name `named` (LF and CRLF,
  // with and without final line ends, large, a long line, not text).
  void MakeInstallation(const std::string& root, const std::string& named) {
    for (const char* folder : {"", "/bin", "/filters", "/Apache2.2", "/Apache2.2/htdocs",
                               "/Apache2.2/htdocs/QelmoWA", "/Apache2.2/htdocs/QelmoWA/cgi",
                               "/Apache2.2/htdocs/QelmoWM", "/Apache2.2/htdocs/QelmoWM/cgi",
                               "/Apache2.2/htdocs/QelmoML", "/Apache2.2/htdocs/QelmoML/cgi"})
      MakeFolder(root + folder);
    for (int i = 0; i < kSmallFiles; ++i)
      files_.push_back({std::string(kFolders[i % 5]) + "/s" + std::to_string(i) + ".pl",
                        DrillFile::kSmall, i % 4 == 0, i % 2 ? "\r\n" : "\n", i % 7 != 0});
    int n = 0;
    for (const char* folder : kFolders) {
      const std::string f = std::string(folder) + "/x" + std::to_string(n++);
      files_.push_back({f + "-crlf.cgi", DrillFile::kLarge, true, "\r\n", true});
      files_.push_back({f + "-lf.cgi", DrillFile::kLarge, true, "\n", false});
      files_.push_back({f + "-long.cgi", DrillFile::kLongLine, true, "\n", true});
      files_.push_back({f + ".bin", DrillFile::kBinary, true, "\n", true});
    }
    for (const DrillFile& file : files_) PutFile(root + file.path, file.Before(named));
    const std::string probe = root + "/bin/" + std::string(RELOCATE_PROBE_NAME);
    PutFile(probe, GetFile(RELOCATE_PROBE_PATH));
#ifndef _WIN32
    std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
#endif
  }

  // Starts the console's relocation from `root`; lets it run `ms` at most.
  // True when it ended by itself.
  bool Start(const std::string& root, int ms) {
    const std::string probe = root + "/bin/" + std::string(RELOCATE_PROBE_NAME);
    testing_support::ProcessOptions options;
    options.program = probe;
    testing_support::ChildProcess child({probe}, options);
    EXPECT_TRUE(child.started());
    if (child.WaitFor(ms)) return true;
    child.Kill();
    return false;
  }

  int Temporaries(const std::string& root) const {
    int count = 0;
    for (const char* folder : {"/Apache2.2/htdocs/QelmoWA/cgi", "/Apache2.2/htdocs/QelmoWM/cgi",
                               "/Apache2.2/htdocs/QelmoML/cgi", "/filters", "", "/bin"}) {
      std::istringstream names(ListFolder(root + folder));
      for (std::string name; names >> name;) count += IsTemporaryName(name);
    }
    return count;
  }

  // What each file holds before and after this case: as first written or
  // as the case before rewrote it; empty where it is not to change.
  void Expect(const std::string& was, const std::string& now) {
    before_.clear();
    after_.clear();
    for (const DrillFile& file : files_) {
      const std::string rewritten = file.After(SlashForm(was));
      before_.push_back(was_rewritten_ && !rewritten.empty() ? rewritten
                                                             : file.Before(SlashForm(was)));
      after_.push_back(file.After(SlashForm(now)));
    }
  }

  // Every file holds its whole text before or after; returns how many
  // hold the one after. The record holds the old or the new root. Unless
  // `every_file`, only the files that name a root are read: no other is
  // ever opened for writing.
  int CheckWhollyOldOrNew(const std::string& root, const std::string& conf_before,
                          const std::string& what, bool every_file) {
    int rewritten = 0;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (!every_file && !files_[i].holds_root) continue;
      const std::string bytes = GetFile(root + files_[i].path);
      if (!after_[i].empty() && bytes == after_[i]) {
        ++rewritten;
        continue;
      }
      EXPECT_EQ(bytes, before_[i]) << what << ": " << files_[i].path << " is neither old nor new";
      if (bytes != before_[i]) break;
    }
    const std::string conf = GetFile(Conf(root));
    EXPECT_TRUE(conf == conf_before || conf == SlashForm(root) + kEol)
        << what << ": record " << conf;
    return rewritten;
  }

  // How long a start takes now that searches every file and rewrites
  // none: a case's kills are aimed from there on, whatever the machine's
  // load meanwhile.
  void Calibrate(const std::string& root) {
    PutFile(Conf(root), "Q:/Nowhere\n");
    const long long start = Now();
    EXPECT_TRUE(Start(root, 600000));
    window_ms_ = static_cast<int>(std::max(20LL, Now() - start));
  }

  // Kills the relocation from `now` (recorded: `was`) at random moments,
  // checking after each kill, then lets it finish and checks the end.
  void Drill(const std::string& name, const std::string& was, const std::string& now,
             bool read_only_record) {
    Calibrate(now);
    const std::string conf_before = SlashForm(was) + "\n";
    PutFile(Conf(now), conf_before);
    if (read_only_record) MakeReadOnly(Conf(now));
    Expect(was, now);
    const int holding =
        static_cast<int>(files_.size() - std::count(after_.begin(), after_.end(), ""));

    int last_new = 0, last_temporaries = 0;
    std::printf("%s (a start that only searches: %d ms):", name.c_str(), window_ms_);
    for (int kill = 0; kill < kKillsPerCase; ++kill) {
      const int delay = std::uniform_int_distribution<int>(window_ms_ / 2, window_ms_ * 2)(random_);
      const long long started = Now();
      if (Start(now, delay)) {
        std::printf(" [finished in %lld ms]", Now() - started);
        break;
      }
      ++figures_.kills;
      const std::string what = name + " kill " + std::to_string(kill + 1);
      const int rewritten = CheckWhollyOldOrNew(now, conf_before, what, false);
      const int temporaries = Temporaries(now);
      std::printf(" [%d ms: %d/%d new, %d temp]", delay, rewritten, holding, temporaries);
      figures_.mid_rewrite += temporaries > 0 || (rewritten > 0 && rewritten < holding);
      figures_.max_temporaries = std::max(figures_.max_temporaries, temporaries);
      // A kill that found nothing further done came too early: aim later.
      if (rewritten == last_new && temporaries == last_temporaries) window_ms_ = window_ms_ * 3 / 2;
      last_new = rewritten;
      last_temporaries = temporaries;
      if (::testing::Test::HasFailure()) break;
    }
    std::printf("\n");

    EXPECT_TRUE(Start(now, 600000)) << name << ": the resumed relocation did not end";
    EXPECT_EQ(CheckWhollyOldOrNew(now, conf_before, name + " resumed", true), holding);
    EXPECT_EQ(Temporaries(now), 0) << name;
    EXPECT_EQ(GetFile(Conf(now)), read_only_record ? conf_before : SlashForm(now) + kEol) << name;
    if (read_only_record) {
      // The record still names the old root: the next start relocates
      // again and finds nothing more to do.
      EXPECT_TRUE(Start(now, 600000));
      EXPECT_EQ(CheckWhollyOldOrNew(now, conf_before, name + " started again", true), holding);
      MakeWritable(Conf(now));
    }
    was_rewritten_ = true;
  }

  testing_support::TempDir dir_;
  std::string base_;
  std::vector<DrillFile> files_;
  std::vector<std::string> before_, after_;
  unsigned seed_ = 0;
  std::mt19937 random_;
  int window_ms_ = 0;
  Figures figures_;
  bool was_rewritten_ = false;
};

TEST_F(RelocationDrill, KilledAtRandomMomentsEveryFileIsWhollyOldOrNew) {
  const std::string old_place = "D:/Old Place/Mail";
  MakeInstallation(Root("Mail"), old_place);
  Drill("moved", old_place, Root("Mail"), false);
  // Then moved, again and again, to a folder whose name extends the old
  // one, the record writable and read-only in turn, until enough kills
  // have landed.
  std::string name = "Mail";
  for (int move = 1; move <= 8 && (move <= 2 || figures_.kills < kEnoughKills); ++move) {
    ASSERT_EQ(std::rename(Root(name).c_str(), Root(name + "2").c_str()), 0);
    const bool read_only = move % 2 == 0;
    Drill(read_only ? "extends, read-only record" : "new root extends the old", Root(name),
          Root(name + "2"), read_only);
    name += "2";
  }
  std::printf("drill: %d kills, %d of them mid-rewrite, at most %d temporaries left by a kill\n",
              figures_.kills, figures_.mid_rewrite, figures_.max_temporaries);
  EXPECT_GE(figures_.kills, kEnoughKills);
}

}  // namespace
