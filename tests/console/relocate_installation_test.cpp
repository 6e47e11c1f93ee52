/*
 * Checks that an installation moved to another folder gets its old root replaced by the new one in
 * its files, and that odd records, paths and leftovers do no harm. The fixture builds a folder
 * tree, a test writes the recorded root to bin/qelmoMail.conf and sample files around it, and
 * Relocate() runs the relocation with hooks that supply the program path and collect the messages.
 * The new root comes from that path and the old one from the record's first line, so the record
 * has to be written before the run. Results are read back from disk byte by byte. The last test
 * does the same through a separate program copied into the bin folder.
 */
#include "relocation/relocate_installation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "file_helpers.h"
#include "process.h"
#include "relocation/temporary_name.h"
#include "temp_dir.h"

using namespace console_test;

namespace {

// A rewritten file gets this line end on its lines, whatever it had before; an untouched file
// keeps its own. Comparing line ends therefore also tells the two apart where the platform's is
// not a bare line feed.
const std::string kEol = QELMO_EOL;

// How many of a folder's entries bear a rewriting temporary's name.
int TemporariesIn(const std::string& folder) {
  // The listing is split at white space, so this suits folders whose entries have no blanks in
  // their names.
  std::istringstream names(ListFolder(folder));
  int count = 0;
  for (std::string name; names >> name;) count += IsTemporaryName(name);
  return count;
}
const std::string kMissingConf = "qelmoMail.conf文件丢失，请联系Dorvane公司以获取帮助！！";

TEST(InstallationRoot, CutsTwoFoldersCharacterByCharacter) {
  // The file name and one folder are cut off and the rest gets forward slashes: D:\Mail
  // Server\bin\Svcdeck.exe loses \Svcdeck.exe, then \bin. With fewer than two separators, as in
  // C:\Svcdeck.exe, the root is empty.
  const struct {
    std::string program, root;
  } cases[] = {
      {"D:\\Mail Server\\bin\\Svcdeck.exe", "D:/Mail Server"},
      {"D:\\a\\b\\c\\bin\\Svcdeck.exe", "D:/a/b/c"},
      {"C:\\bin\\Svcdeck.exe", "C:"},
      {"C:\\Svcdeck.exe", ""},
      {"Svcdeck.exe", ""},
      {"", ""},
      // 0x81 0x5C is one double-byte character: neither a cut point nor a slash.
      {"D:\\Mail\x81\x5c\\bin\\Svcdeck.exe", "D:/Mail\x81\x5c"},
      {"D:\\Mail\\\x81\x5c\\Svcdeck.exe", "D:/Mail"},
      {"D:\\\x81\x5c\x81\x5c\\bin\\\x81\x5c.exe", "D:/\x81\x5c\x81\x5c"},
  };
  for (const auto& c : cases) EXPECT_EQ(InstallationRoot(c.program), c.root) << c.program;
}

TEST(InstallationRoot, OwnProgramPathGivesTheFolderTwoLevelsUp) {
  // This program lies in <build>/tests/console, so its root is <build>/tests,
  // where no installation's record is to be found.
  const std::string path = CurrentProgramPath();
  EXPECT_NE(path.find("relocate_installation_test"), std::string::npos) << path;
  const std::string root = InstallationRoot(path);
  EXPECT_TRUE(root.ends_with("/tests")) << root;
  EXPECT_EQ(root.find('\\'), std::string::npos) << root;

  std::vector<std::string> messages;
  // The programPath hook stays unset, so the relocation finds this program's own path. The message
  // below shows that it then looked for the record under that root.
  RelocationHooks hooks;
  hooks.showMessage = [&](const std::string& text) { messages.push_back(text); };
  RelocateInstallation(hooks);
  EXPECT_EQ(messages, std::vector<std::string>{kMissingConf});
}

// An installation in a fresh folder, with the console's program two levels
// below its root, and the relocation driven as the window drives it.
class Relocation : public ::testing::Test {
 protected:
  void SetUp() override { MakeInstallation("Mail"); }

  void MakeInstallation(const std::string& name) {
    // A second call moves root_ to a new tree in the same temporary folder; the earlier tree stays
    // on disk but is no longer looked at.
    root_ = dir_.path().string() + "/" + name;
    // Parents stand before their children, so every folder is made inside one that already exists.
    for (const char* folder :
         {"", "/bin", "/filters", "/filters/sub", "/Apache2.2", "/Apache2.2/htdocs",
          "/Apache2.2/htdocs/QelmoWA", "/Apache2.2/htdocs/QelmoWA/cgi",
          "/Apache2.2/htdocs/QelmoWA/cgi/lib", "/Apache2.2/htdocs/QelmoWM",
          "/Apache2.2/htdocs/QelmoWM/cgi", "/Apache2.2/htdocs/QelmoML",
          "/Apache2.2/htdocs/QelmoML/cgi", "/Apache2.2/htdocs/other"})
      MakeFolder(root_ + folder);
  }

  // Every file the relocation may touch, and some it must not.
  const std::vector<std::string>& Listed() const {
    static const std::vector<std::string> files = {
        "/Apache2.2/htdocs/QelmoWA/cgi/a.cgi", "/Apache2.2/htdocs/QelmoWM/cgi/b.cgi",
        "/Apache2.2/htdocs/QelmoML/cgi/c.pl", "/filters/f.conf", "/root.ini"};
    return files;
  }
  const std::vector<std::string>& Unlisted() const {
    // Near misses: folders below a listed one, a neighbour in htdocs and another file beside the
    // record. They show that the search does not go down into subfolders or take in the whole
    // tree.
    static const std::vector<std::string> files = {
        "/Apache2.2/htdocs/QelmoWA/cgi/lib/deep.pm", "/filters/sub/deep.conf",
        "/Apache2.2/htdocs/other/o.cgi", "/bin/other.conf"};
    return files;
  }
  void PutEverywhere(const std::string& bytes) {
    for (const auto& file : Listed()) PutFile(root_ + file, bytes);
    for (const auto& file : Unlisted()) PutFile(root_ + file, bytes);
  }

  // The root as the relocation derives it: forward slashes.
  std::string CurrentRoot() const { return SlashForm(root_); }
  std::string Conf() const { return root_ + "/bin/qelmoMail.conf"; }

  void Relocate(const std::string& program_path = "") {
    RelocationHooks hooks;
    // By default the path has backslashes, as Windows reports it, while the expected root has
    // forward slashes, so every run also exercises the conversion.
    const std::string path =
        program_path.empty() ? BackslashForm(root_) + "\\bin\\Svcdeck.exe" : program_path;
    hooks.programPath = [path] { return path; };
    hooks.showMessage = [this](const std::string& text) { messages_.push_back(text); };
    RelocateInstallation(hooks);
  }

  testing_support::TempDir dir_;
  std::string root_;
  std::vector<std::string> messages_;
};

TEST_F(Relocation, MovedInstallationIsRewrittenAndRecordedLast) {
  PutFile(Conf(), "D:/Mail\r\nsecond line\r\n");
  // The root stands in the middle of a line, at its end and twice in one line, so replacing just
  // the first match would be noticed.
  PutEverywhere("root=D:/Mail/bin\nagain D:/Mail;D:/Mail\n");
  Relocate();
  const std::string now = CurrentRoot();
  for (const auto& file : Listed())
    EXPECT_EQ(GetFile(root_ + file),
              "root=" + now + "/bin" + kEol + "again " + now + ";" + now + kEol)
        << file;
  for (const auto& file : Unlisted())
    EXPECT_EQ(GetFile(root_ + file), "root=D:/Mail/bin\nagain D:/Mail;D:/Mail\n") << file;
  // The record is written anew with the root alone; its second line is gone.
  EXPECT_EQ(GetFile(Conf()), now + kEol);
  EXPECT_TRUE(messages_.empty());
  // Next start: nothing left to do.
  PutFile(root_ + "/root.ini", "D:/Mail\n");
  // The old root was put back into root.ini while the record already names the current one. That
  // it survives shows that the record decides whether files are searched at all.
  Relocate();
  EXPECT_EQ(GetFile(root_ + "/root.ini"), "D:/Mail\n");
}

TEST_F(Relocation, UnmovedInstallationWritesNothing) {
  // The second line and the bare line feed would both be lost if the record were written again, so
  // they serve as a check beside the time stamp.
  const std::string conf = CurrentRoot() + "\nsecond line\n";
  PutFile(Conf(), conf);
  PutEverywhere("root=D:/Mail/bin " + CurrentRoot() + "\n");
  // Stamps two days old: any write would renew them.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  auto age = [&](const std::string& path) {
    // Whole hours, rounded down: an untouched file gives about 48 and a rewritten one 0, so the
    // limit of 47 leaves room for rounding.
    return std::chrono::duration_cast<std::chrono::hours>(
               std::filesystem::file_time_type::clock::now() -
               std::filesystem::last_write_time(path))
        .count();
  };
  // Set after the contents are in place, since writing them renews the stamps.
  for (const auto& file : Listed()) std::filesystem::last_write_time(root_ + file, old);
  std::filesystem::last_write_time(Conf(), old);
  Relocate();
  EXPECT_EQ(GetFile(Conf()), conf);
  EXPECT_GE(age(Conf()), 47);
  for (const auto& file : Listed()) {
    EXPECT_EQ(GetFile(root_ + file), "root=D:/Mail/bin " + CurrentRoot() + "\n") << file;
    EXPECT_GE(age(root_ + file), 47) << file;
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Relocation, RecordedRootIsMatchedExactlyAsWritten) {
  // The recorded text is matched byte for byte. With "D:/Mail " recorded, the blank belongs to the
  // match and goes with it: "a D:/Mail /x" becomes "a @/x", while the "D:/Mail" at the end of the
  // line, having no blank after it, stays.
  const struct {
    const char* name;
    std::string recorded;
    std::string file, expected;  // expected with "@" for the current root
  } cases[] = {
      {"backslash form", "D:\\Mail", "a D:\\Mail\\x b D:/Mail\n", "a @\\x b D:/Mail\n"},
      {"letter case", "d:/mail", "a d:/mail/x b D:/Mail\n", "a @/x b D:/Mail\n"},
      {"trailing blank", "D:/Mail ", "a D:/Mail /x b D:/Mail\n", "a @/x b D:/Mail\n"},
      {"new root holds the old", "", "a #/x\n", "a @/x\n"},
  };
  for (const auto& c : cases) {
    // The last case records the current root cut short by a character.
    const std::string recorded =
        c.recorded.empty() ? CurrentRoot().substr(0, CurrentRoot().size() - 1) : c.recorded;
    // Here # stands for the recorded root and @ for the current one. The loops end because the
    // replaced marks do not come back, so neither root may contain its own mark.
    auto fill = [&](std::string text) {
      for (std::size_t at; (at = text.find('#')) != std::string::npos;)
        text.replace(at, 1, recorded);
      for (std::size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, CurrentRoot());
      return text;
    };
    // Needed in every pass, as the run before left the current root in the record and the next one
    // would find nothing to do.
    PutFile(Conf(), recorded + "\n");
    PutFile(root_ + "/filters/f.conf", fill(c.file));
    Relocate();
    std::string expected = fill(c.expected);
    // Works because the sample texts are single lines: their one line feed is the last character.
    expected.replace(expected.size() - 1, 1, kEol);
    EXPECT_EQ(GetFile(root_ + "/filters/f.conf"), expected) << c.name;
    EXPECT_EQ(GetFile(Conf()), CurrentRoot() + kEol) << c.name;
  }
}

TEST_F(Relocation, MissingOrEmptyRecordShowsTheMessageAndChangesNothing) {
  PutEverywhere("D:/Mail\n");
  for (const std::string& conf : {std::string("<none>"), std::string(""),
                                  std::string("\nD:/Mail\n"), std::string("\r\nD:/Mail\n")}) {
    messages_.clear();
    RemoveFile(Conf());
    if (conf != "<none>") PutFile(Conf(), conf);
    Relocate();
    EXPECT_EQ(messages_, std::vector<std::string>{kMissingConf}) << conf;
    // GetFile gives "<missing>" for an absent file, so this also checks that no record is created.
    EXPECT_EQ(GetFile(Conf()), conf == "<none>" ? "<missing>" : conf);
    for (const auto& file : Listed()) EXPECT_EQ(GetFile(root_ + file), "D:/Mail\n") << file;
  }
}

TEST_F(Relocation, ProgramOutsideAnInstallationDoesNothing) {
  PutFile(Conf(), "D:/Mail\n");
  // Both paths give an empty root, so there is no place to look for a record: the run ends
  // silently, unlike one whose record is missing.
  for (const std::string& path : {std::string("Svcdeck.exe"), std::string("C:\\Svcdeck.exe")}) {
    Relocate(path);
    EXPECT_TRUE(messages_.empty()) << path;
    EXPECT_EQ(GetFile(Conf()), "D:/Mail\n");
  }
}

TEST_F(Relocation, LongRecordIsCutTo259Bytes) {
  const std::string recorded(300, 'D');
  PutFile(Conf(), recorded + "\n");
  PutFile(root_ + "/root.ini", recorded + "\n");
  Relocate();
  // The first 259 of the file's 300 bytes match the shortened record and are replaced. The other
  // 41 are too few for a second match and stay behind the new root.
  EXPECT_EQ(GetFile(root_ + "/root.ini"), CurrentRoot() + std::string(41, 'D') + kEol);
  EXPECT_EQ(GetFile(Conf()), CurrentRoot() + kEol);
}

TEST_F(Relocation, DoubleByteFolderNameWithBackslashTrailByte) {
  // "乗" in code page 936 is 0x81 0x5C.
  MakeInstallation("Mail\x81\x5c");
  PutFile(Conf(), "D:/Old\n");
  PutFile(root_ + "/filters/f.conf", "D:/Old/filters\n");
  Relocate();
  // The last byte of the name equals a backslash but belongs to a two-byte character, so the slash
  // conversion must leave it alone; the six bytes are "Mail" and that character.
  EXPECT_EQ(CurrentRoot().substr(CurrentRoot().size() - 6), "Mail\x81\x5c");
  EXPECT_EQ(GetFile(root_ + "/filters/f.conf"), CurrentRoot() + "/filters" + kEol);
  EXPECT_EQ(GetFile(Conf()), CurrentRoot() + kEol);
}

TEST_F(Relocation, NewRootExtendingTheOldIsNeverAppliedTwice) {
  // Moved from .../Mail to .../Mail2. One file was rewritten by a run that
  // was killed before it could record the new root; the record cannot be
  // written at all, so every start relocates again.
  MakeInstallation("Mail2");
  // The old root is the new one without its final 2, so each mention of the new root also contains
  // the old. Replacing blindly would turn .../Mail2 into .../Mail22, and into .../Mail222 at the
  // next start.
  const std::string now = CurrentRoot(), old = now.substr(0, now.size() - 1);
  PutFile(Conf(), old + "\n");
  MakeReadOnly(Conf());
  PutFile(root_ + "/filters/done.conf", "lib=" + now + "/lib" + kEol + "bin=" + now + kEol);
  PutFile(root_ + "/filters/todo.conf", "lib=" + old + "/lib\nbin=" + old + "\n");
  // Both roots in one line: the first must stay and the second must change, so the choice has to
  // be made for each match and not for the file or the line.
  PutFile(root_ + "/root.ini", "both " + now + "/a " + old + "/b\n");
  // The first start rewrites what is left to do; the second and third meet files that are already
  // done, with the record still naming the old root.
  for (int start = 1; start <= 3; ++start) {
    Relocate();
    EXPECT_EQ(GetFile(root_ + "/filters/done.conf"),
              "lib=" + now + "/lib" + kEol + "bin=" + now + kEol)
        << start;
    EXPECT_EQ(GetFile(root_ + "/filters/todo.conf"),
              "lib=" + now + "/lib" + kEol + "bin=" + now + kEol)
        << start;
    EXPECT_EQ(GetFile(root_ + "/root.ini"), "both " + now + "/a " + now + "/b" + kEol) << start;
    EXPECT_EQ(GetFile(Conf()), old + "\n") << start;
  }
  EXPECT_TRUE(messages_.empty());
  // Windows does not delete read-only files, so the mark is taken off before the temporary folder
  // is cleared.
  MakeWritable(Conf());
}

TEST_F(Relocation, LeftoversOfAKilledRunAreRemovedAndNothingElse) {
  PutFile(Conf(), "D:/Mail\n");
  // What a killed run leaves: temporary files under names only it makes.
  const std::vector<std::string> leftovers = {"/Apache2.2/htdocs/QelmoWA/cgi/",
                                              "/Apache2.2/htdocs/QelmoML/cgi/", "/filters/", "/",
                                              "/bin/"};
  for (const auto& folder : leftovers) {
    PutFile(root_ + folder + MakeTemporaryName(), "half written");
    // Hidden leftovers have to go as well as plain ones.
    MakeHidden(root_ + folder + MakeTemporaryName());
  }
  // Names alike that no relocation made, and one in a folder not listed.
  std::string wrong_check = MakeTemporaryName();
  // Swaps the fifth character from the end for a different one: a 0 becomes 1 and anything else
  // becomes 0. One wrong character is enough for the name to count as foreign.
  wrong_check[wrong_check.size() - 5] = wrong_check[wrong_check.size() - 5] == '0' ? '1' : '0';
  const std::vector<std::string> kept = {"/filters/" + wrong_check,
                                         "/filters/.qelmo-rewrite-AbC123", "/filters/qrw1A2B.tmp",
                                         "/filters/sub/" + MakeTemporaryName()};
  // These must survive the run: the first three because their names do not pass as temporary
  // names, the last because its folder is not searched.
  for (const auto& file : kept) PutFile(root_ + file, "not ours");

  Relocate();
  EXPECT_EQ(GetFile(Conf()), CurrentRoot() + kEol);
  for (const auto& folder : leftovers) EXPECT_EQ(TemporariesIn(root_ + folder), 0) << folder;
  for (const auto& file : kept) EXPECT_EQ(GetFile(root_ + file), "not ours") << file;
}

// Files whose paths reach the platform's limit are rewritten like any
// other: the temporary file's name is no shorter road to failure.
TEST_F(Relocation, FilesAtTheLongestPathAreRewritten) {
  const std::string file = "/Apache2.2/htdocs/QelmoWA/cgi/a.pl";
  for (const std::size_t length : {252, 259}) {
    const std::size_t base = dir_.path().string().size() + 1 + file.size();
    // The x's pad the folder name until the file's path has the wanted length; the 4 taken off are
    // the L and three digits. With a temporary folder of 40 characters, base is 40 + 1 + 34 = 75,
    // and 252 needs 173 x's. The temporary folder's path must be short enough for the subtraction
    // to stay above zero.
    MakeInstallation("L" + std::to_string(length) + std::string(length - base - 4, 'x'));
    ASSERT_EQ((root_ + file).size(), length);
    PutFile(Conf(), "D:/Mail\n");
    PutFile(root_ + file, "use lib 'D:/Mail/lib';\n");
    PutFile(root_ + "/root.ini", "D:/Mail\n");
    Relocate();
    EXPECT_EQ(GetFile(root_ + file), "use lib '" + CurrentRoot() + "/lib';" + kEol) << length;
    EXPECT_EQ(GetFile(root_ + "/root.ini"), CurrentRoot() + kEol) << length;
    EXPECT_EQ(GetFile(Conf()), CurrentRoot() + kEol) << length;
    // The whole listing is compared, so a temporary file left beside the rewritten one would show.
    EXPECT_EQ(ListFolder(root_ + "/Apache2.2/htdocs/QelmoWA/cgi"), "a.pl lib ") << length;
  }
}

}  // namespace

namespace {

// The relocation run by a real program lying in the installation's bin
// folder, its path found the way the console finds its own.
TEST_F(Relocation, RunFromTheProgramsOwnFolder) {
  for (const std::string& name : {std::string("Mail Server"), std::string("Mail\x81\x5c")}) {
    MakeInstallation(name);
    PutFile(Conf(), "D:/Old\n");
    PutFile(root_ + "/filters/f.conf", "D:/Old/filters\n");
    const std::string program = root_ + "/bin/" + std::string(RELOCATE_PROBE_NAME);
    // This copies the contents and not the permissions, so outside Windows the copy has to be made
    // executable before it can run.
    PutFile(program, GetFile(RELOCATE_PROBE_PATH));
#ifndef _WIN32
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
#endif

    testing_support::ProcessOptions options;
    options.program = program;
    const auto result = testing_support::RunProcess({program}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The probe prints a message line ahead of this one when there is something to show, so a lone
    // root line also proves that the relocation was silent.
    EXPECT_EQ(result.out, "root=" + CurrentRoot() + kEol);
    EXPECT_EQ(GetFile(root_ + "/filters/f.conf"), CurrentRoot() + "/filters" + kEol);
    EXPECT_EQ(GetFile(Conf()), CurrentRoot() + kEol);

    // Started again: nothing to do, nothing shown.
    EXPECT_EQ(testing_support::RunProcess({program}, options).out, "root=" + CurrentRoot() + kEol);
    // Without a record the message appears, yet the root is still printed, because it is derived
    // from the program's path and not from the record.
    RemoveFile(Conf());
    EXPECT_EQ(testing_support::RunProcess({program}, options).out,
              "message=" + kMissingConf + kEol + "root=" + CurrentRoot() + kEol);
  }
}

}  // namespace
