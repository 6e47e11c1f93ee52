/*
 * Checks the text replacement on plain strings first, then on real temporary folders, where a
 * search collects matching paths in m_foundFiles and a replace step rewrites those files and
 * empties the list. The fixture gives each of its tests a new folder with files that must change
 * and files that must not. Results are judged by the bytes on disk and by folder listings, which
 * would show a leftover temporary file. Tests that watch or fail the final swap set m_commit
 * before the replace step.
 */
#include "relocation/text_replacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_helpers.h"
#include "relocation/file_text_rewrite.h"
#include "temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace console_test;

namespace {

// The line end that rewritten text gets, whatever the input used. The last tests spell it out:
// "\r\n" on Windows, "\n" elsewhere.
const std::string kEol = QELMO_EOL;

// One input and its expected result. The input is taken byte for byte, while the expected text
// goes through Eol first.
struct LineCase {
  const char* name;
  std::string in;
  std::string old_text;
  std::string new_text;
  std::string out;  // with "\n" standing for the platform's line end
  std::size_t count;
};

// Expands each "\n" to kEol and copies the rest as it is, so a lone "\r" in an expected text
// survives: with "\r\n" as line end, "a\rE:\n" becomes "a\rE:\r\n".
std::string Eol(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += kEol;
    else out += c;
  }
  return out;
}

// Besides line ends, the cases pin down overlapping texts. Inserted text is not searched again, so
// D:/Mail to D:/Mail/Mail counts 1. An occurrence that is already the start of the new text is
// left alone: with D:/Mail to D:/Mail2, "D:/Mail2/x D:/Mail/y" changes only its second path and
// counts 1.
TEST(ReplaceInLines, FollowsTheLineRules) {
  const LineCase cases[] = {
      {"crlf lines", "a D:/Old b\r\nkeep\r\n", "D:/Old", "E:/New", "a E:/New b\nkeep\n", 1},
      {"lf only", "x\nD:/Old\ny\n", "D:/Old", "E:/New", "x\nE:/New\ny\n", 1},
      {"twice on a line", "D:/Old;D:/Old/x\n", "D:/Old", "E:/N", "E:/N;E:/N/x\n", 2},
      {"last line without end", "a\nD:/Old", "D:/Old", "E:", "a\nE:\n", 1},
      {"lone cr stays", "a\rD:/Old\r\n", "D:/Old", "E:", "a\rE:\n", 1},
      {"new holds old", "D:/Mail/x D:/Mail\n", "D:/Mail", "D:/Mail2", "D:/Mail2/x D:/Mail2\n", 2},
      {"new begins with old", "D:/Mail\n", "D:/Mail", "D:/Mail/Mail", "D:/Mail/Mail\n", 1},
      {"already new is kept", "D:/Mail2/x D:/Mail/y\n", "D:/Mail", "D:/Mail2",
       "D:/Mail2/x D:/Mail2/y\n", 1},
      {"ctrl-z does not end the file",
       "a\x1a"
       "b\nD:/Old\n",
       "D:/Old", "E:",
       "a\x1a"
       "b\nE:\n",
       1},
      {"no occurrence", "a\nb", "D:/Old", "E:", "a\nb\n", 0},
      {"empty", "", "D:/Old", "E:", "", 0},
      {"empty lines kept", "\n\nD:/Old\n\n", "D:/Old", "E:", "\n\nE:\n\n", 1},
  };
  for (const LineCase& c : cases) {
    // Starts at a number that no case expects, so a call that fails to set the count is noticed
    // even where 0 is right.
    std::size_t count = 99;
    EXPECT_EQ(ReplaceInLines(c.in, c.old_text, c.new_text, kEol, count), Eol(c.out)) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
  }
}

// Whether a search limited to two levels, made after the searches before
// it, still rewrites a file one sub-folder down: a search that left its
// depth counted would keep every later one out of sub-folders.
bool LaterSearchEntersSubFolders() {
  testing_support::TempDir dir;
  const std::string folder = dir.path().string();
  MakeFolder(folder + "/sub");
  PutFile(folder + "/sub/x.cgi", "D:/Old\n");
  // A new object, so only a depth count that outlives a single replacer could keep this search out
  // of the sub-folder.
  CTextReplacer replacer(2);
  replacer.SearchFolder(folder, "D:/Old");
  replacer.ReplaceInFoundFiles("D:/Old", "E:");
  return GetFile(folder + "/sub/x.cgi") == "E:" + kEol;
}

// A folder as the relocation meets it: files that hold the old root in
// several forms, and entries that must be passed over.
class TextReplacerFolder : public ::testing::Test {
 protected:
  // Only a.cgi and b.pl are to be rewritten at depth 1. The others each break one condition:
  // letter case, slash direction, hidden or system attribute, depth, read-only, binary content, or
  // no content at all.
  void SetUp() override {
    folder_ = dir_.path().string();
    MakeFolder(Path("sub"));
    PutFile(Path("a.cgi"), "#!perl\r\nmy $root = 'D:/Old/bin';\r\n");
    // Bare "\n" and no end on the last line: a rewrite changes the first where the platform
    // differs and adds the second.
    PutFile(Path("b.pl"), "x\nlast D:/Old");
    PutFile(Path("case.pl"), "d:/old and D:/OLD\n");
    PutFile(Path("slash.pl"), "D:\\Old\\bin\n");
    PutFile(Path(".hidden.cgi"), "D:/Old\n");
    MakeHidden(Path(".hidden.cgi"));
    MakeSystemFile(Path("system.cgi"), "D:/Old\n");
    PutFile(Path("sub/deep.cgi"), "D:/Old\n");
    PutFile(Path("ro.cgi"), "D:/Old\n");
    MakeReadOnly(Path("ro.cgi"));
    // The explicit length of 11 keeps the NUL and what follows it; built from the literal alone,
    // the string would stop after the 7 bytes of the first line.
    PutFile(Path("binary.dat"), std::string("D:/Old\n\0\x01\r\n", 11));
    PutFile(Path("empty.txt"), "");
  }
  // Windows refuses to delete a read-only file, so the flag must go before dir_ is destroyed with
  // the fixture.
  void TearDown() override { MakeWritable(Path("ro.cgi")); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  testing_support::TempDir dir_;
  std::string folder_;
};

TEST_F(TextReplacerFolder, RewritesOnlyTheVisibleFilesThatHoldTheText) {
  CTextReplacer replacer(1);
  // The trailing slash is deliberate input: the other fixture tests pass the folder without one,
  // and both forms must work.
  replacer.SearchFolder(folder_ + "/", "D:/Old");
  // Placed between search and replace: the helper's own search and replace must also leave this
  // replacer's found list as it was, which is read next.
  EXPECT_TRUE(LaterSearchEntersSubFolders());
  // Collected: the plain files that hold it, read-only included.
  std::vector<std::string> names;
  // Found paths may hold backslashes, so they are brought to slash form before the file name is
  // cut off.
  for (const auto& path : replacer.m_foundFiles)
    names.push_back(path.substr(SlashForm(path).rfind('/') + 1));
  // The order in which a folder lists its files is not fixed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.cgi", "b.pl", "ro.cgi"}));

  replacer.ReplaceInFoundFiles("D:/Old", "E:/New Place");
  // The list is emptied even though ro.cgi, which was on it, is not rewritten.
  EXPECT_TRUE(replacer.m_foundFiles.empty());

  EXPECT_EQ(GetFile(Path("a.cgi")), "#!perl" + kEol + "my $root = 'E:/New Place/bin';" + kEol);
  EXPECT_EQ(GetFile(Path("b.pl")), "x" + kEol + "last E:/New Place" + kEol);
  EXPECT_EQ(GetFile(Path("case.pl")), "d:/old and D:/OLD\n");
  EXPECT_EQ(GetFile(Path("slash.pl")), "D:\\Old\\bin\n");
  EXPECT_EQ(GetFile(Path(".hidden.cgi")), "D:/Old\n");
  EXPECT_EQ(GetFile(Path("sub/deep.cgi")), "D:/Old\n");
  EXPECT_EQ(GetFile(Path("ro.cgi")), "D:/Old\n");
  EXPECT_EQ(GetFile(Path("binary.dat")), std::string("D:/Old\n\0\x01\r\n", 11));
  EXPECT_EQ(GetFile(Path("empty.txt")), "");
#ifdef _WIN32
  EXPECT_EQ(GetFile(Path("system.cgi")), "D:/Old\n");
#endif
  // No temporary file is left behind.
  EXPECT_EQ(ListFolder(folder_),
            ".hidden.cgi a.cgi b.pl binary.dat case.pl empty.txt ro.cgi slash.pl sub system.cgi ");
}

// A depth of 1 means the folder itself, 2 adds its direct sub-folders, and 0 sets no limit. So
// sub/deep.cgi needs 2, and sub/sub2/deeper.cgi, a level further down, is reached here only with
// 0.
TEST_F(TextReplacerFolder, DepthLimitDecidesWhichSubFoldersAreEntered) {
  MakeFolder(Path("sub/sub2"));
  PutFile(Path("sub/sub2/deeper.cgi"), "D:/Old\n");
  const struct {
    int depth;
    bool deep, deeper;
  } cases[] = {{1, false, false}, {2, true, false}, {0, true, true}};
  for (const auto& c : cases) {
    CTextReplacer replacer(c.depth);
    replacer.SearchFolder(folder_, "D:/Old");
    // Compares path endings in slash form, as the start of the path is the temporary folder and
    // the separators depend on the platform.
    auto found = [&](const std::string& tail) {
      for (const auto& path : replacer.m_foundFiles)
        if (SlashForm(path).ends_with(tail)) return true;
      return false;
    };
    EXPECT_EQ(found("sub/deep.cgi"), c.deep) << c.depth;
    EXPECT_EQ(found("sub2/deeper.cgi"), c.deeper) << c.depth;
    EXPECT_TRUE(LaterSearchEntersSubFolders()) << c.depth;
  }
}

TEST_F(TextReplacerFolder, FailedReplaceStepLeavesTheOriginalAndNoTemporaryFile) {
  CTextReplacer replacer(1);
  std::vector<std::string> committed;
  replacer.m_commit = [&](const std::string& temp, const std::string& target) {
    committed.push_back(target);
    // The finished new content sits beside the target when the swap fails.
    EXPECT_NE(GetFile(temp).find("E:/New"), std::string::npos);
    // Reports a failed swap without touching either file, so removing the temporary file is left
    // to the replace step.
    return false;
  };
  replacer.SearchFolder(folder_, "D:/Old");
  replacer.ReplaceInFoundFiles("D:/Old", "E:/New");
  EXPECT_EQ(committed.size(), 2u);  // a.cgi and b.pl; ro.cgi is never tried
  // The old line ends are intact too, so the original was not even normalised.
  EXPECT_EQ(GetFile(Path("a.cgi")), "#!perl\r\nmy $root = 'D:/Old/bin';\r\n");
  EXPECT_EQ(GetFile(Path("b.pl")), "x\nlast D:/Old");
  EXPECT_EQ(ListFolder(folder_),
            ".hidden.cgi a.cgi b.pl binary.dat case.pl empty.txt ro.cgi slash.pl sub system.cgi ");
}

TEST_F(TextReplacerFolder, FileChangedAfterTheSearchIsNotWritten) {
  CTextReplacer replacer(1);
  int commits = 0;
  replacer.m_commit = [&](const std::string& temp, const std::string& target) {
    ++commits;
    // Counts and then performs the real swap, so b.pl is rewritten as usual.
    return CommitReplacement(temp, target);
  };
  replacer.SearchFolder(folder_, "D:/Old");
  // The path is already on the found list, but the replace step reads the file again and finds
  // nothing to change.
  PutFile(Path("a.cgi"), "gone\n");
  replacer.ReplaceInFoundFiles("D:/Old", "E:/New");
  // Three files were found: a.cgi no longer holds the text and ro.cgi is read-only, which leaves
  // one swap.
  EXPECT_EQ(commits, 1);  // b.pl only
  EXPECT_EQ(GetFile(Path("a.cgi")), "gone\n");
}

TEST(TextReplacer, MissingFolderAndUnreadableFileHaveNoEffect) {
  CTextReplacer replacer(1);
  testing_support::TempDir dir;
  replacer.SearchFolder(dir.path().string() + "/none", "D:/Old");
  // Search mode on a missing file must add nothing to the list.
  replacer.ProcessFile(dir.path().string() + "/none.txt", "D:/Old", "", CTextReplacer::MODE_SEARCH);
  EXPECT_TRUE(replacer.m_foundFiles.empty());
  EXPECT_TRUE(LaterSearchEntersSubFolders());
  // Put on the list by hand, as a file that vanished after the search would be. The replace step
  // must drop the entry and not create the file.
  replacer.m_foundFiles.push_back(dir.path().string() + "/none.txt");
  replacer.ReplaceInFoundFiles("D:/Old", "E:");
  EXPECT_TRUE(replacer.m_foundFiles.empty());
  EXPECT_FALSE(Exists(dir.path().string() + "/none.txt"));
}

TEST(TextReplacer, FindsTextAcrossTheReadBuffersOfALargeFile) {
  testing_support::TempDir dir;
  const std::string folder = dir.path().string();
  // The old text straddles the 64 KiB mark; a NUL far behind it.
  const std::string large =
      "a\n" + std::string(65530, 'x') + "D:/Old\n" + std::string(200000, 'y') + "\n";
  // The old text starts at offset 2 + 65530 = 65532, so "D:/O" lies before the mark at 65536 and
  // "ld" after it. A search of each 64 KiB block by itself would miss it.
  PutFile(folder + "/large.txt", large);
  // The match at offset 100000 comes before the NUL at 100007, so a match alone must not settle
  // that the file is text.
  PutFile(folder + "/late.bin", std::string(100000, 'z') + "D:/Old\n" + std::string(1, '\0'));
  CTextReplacer replacer(1);
  replacer.SearchFolder(folder, "D:/Old");
  ASSERT_EQ(replacer.m_foundFiles.size(), 1u);
  replacer.ReplaceInFoundFiles("D:/Old", "E:");
  EXPECT_EQ(GetFile(folder + "/large.txt"),
            "a" + kEol + std::string(65530, 'x') + "E:" + kEol + std::string(200000, 'y') + kEol);
}

// More files than one set of the replace phase: every one is rewritten,
// the one that fills a set included.
TEST(TextReplacer, MoreFilesThanOneSetAreAllRewritten) {
  testing_support::TempDir dir;
  const std::string folder = dir.path().string();
  // Two full sets and three files more, so both the change from set to set and a last, partly
  // filled set are covered.
  const int files = static_cast<int>(CRewriteBatch::kMaxFiles) * 2 + 3;
  for (int i = 0; i < files; ++i) PutFile(folder + "/f" + std::to_string(i) + ".cgi", "D:/Old\n");
  CTextReplacer replacer(1);
  replacer.SearchFolder(folder, "D:/Old");
  replacer.ReplaceInFoundFiles("D:/Old", "E:");
  int rewritten = 0;
  for (int i = 0; i < files; ++i)
    rewritten += GetFile(folder + "/f" + std::to_string(i) + ".cgi") == "E:" + kEol;
  EXPECT_EQ(rewritten, files);
  const std::string names = ListFolder(folder);
  // ListFolder puts a space after each name and these names contain none, so the spaces count the
  // entries; a leftover temporary file would raise the number.
  EXPECT_EQ(std::count(names.begin(), names.end(), ' '), files);
}

#ifndef _WIN32
// A rewrite that the disk cannot take (here: the file size limit) fails
// whole: the original stays, no temporary file is left, and the caller
// is told so.
TEST(TextReplacer, RewriteTheDiskCannotHoldLeavesTheOriginal) {
  testing_support::TempDir dir;
  const std::string path = dir.path().string() + "/big.cgi";
  std::string text = "use lib 'D:/Old/lib';\n";
  while (text.size() < (3u << 20)) text += "print 'an ordinary line of a large script';\n";
  PutFile(path, text);
  // The size limit holds for a whole process and cannot simply be raised again, so it is set in a
  // child and the parent stays free to read the results.
  const pid_t child = fork();
  if (child == 0) {
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the rewrite can report.
    signal(SIGXFSZ, SIG_IGN);
    // 1 MiB, against a text of at least 3 MiB, so the new content cannot be written in full.
    const rlimit limit{1u << 20, 1u << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    CRewriteBatch batch(CommitReplacement);
    const RewriteOutcome outcome = RewriteFileText(path, "D:/Old", "E:/New", "\n", batch);
    // The outcome carries the failure, while Finish is still expected to return true. _exit skips
    // destructors, so the child does not remove the temporary folder that the parent checks
    // afterwards.
    _exit(outcome == RewriteOutcome::Failed && batch.Finish() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so a normal exit is required first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(GetFile(path), text);
  EXPECT_EQ(ListFolder(dir.path().string()), "big.cgi ");
}
#endif

#ifdef _WIN32
TEST(TextReplacer, PathsComeBackAbsoluteWithBackslashes) {
  testing_support::TempDir dir;
  const std::string folder = SlashForm(dir.path().string());
  PutFile(folder + "/x.cgi", "D:/Old\n");
  CTextReplacer replacer(1);
  replacer.SearchFolder(folder + "/", "D:/Old");
  // Stops the test here if nothing was found, since the next line reads the first element.
  ASSERT_EQ(replacer.m_foundFiles.size(), 1u);
  EXPECT_EQ(replacer.m_foundFiles[0], BackslashForm(folder) + "\\x.cgi");
}

// The access rules of a file, as text.
std::string Permissions(const std::string& path) {
  DWORD needed = 0;
  // Called without a buffer, this only reports the size needed; the second call fetches the
  // descriptor.
  GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<BYTE> descriptor(needed);
  if (!GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed,
                        &needed))
    return "<none>";
  char* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
    return "<unreadable>";
  // Copied first, because the text was allocated by the conversion and is freed on the next line.
  std::string out = text;
  LocalFree(text);
  return out;
}

FILETIME Created(const std::string& path) {
  FILETIME created{};
  HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  GetFileTime(h, &created, nullptr, nullptr);
  CloseHandle(h);
  return created;
}

// What the original had goes with its new content: attributes, creation
// time and access rules.
TEST(TextReplacer, KeepsTheFileAttributes) {
  testing_support::TempDir dir;
  const std::string path = dir.path().string() + "\\x.cgi";
  PutFile(path, "D:/Old\n");
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  FILETIME long_ago{0x2f5d7000, 0x01c0f3a6};  // 2001
  HANDLE h =
      CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_TRUE(SetFileTime(h, &long_ago, nullptr, nullptr));
  CloseHandle(h);
  PSECURITY_DESCRIPTOR rules = nullptr;
  // A protected list, which inherits nothing from the folder: full access for everyone, read
  // access for users. A file newly created there would normally get other rules, so a rewrite that
  // did not carry them over would show.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      "D:P(A;;FA;;;WD)(A;;FR;;;BU)", SDDL_REVISION_1, &rules, nullptr));
  ASSERT_TRUE(SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, rules));
  LocalFree(rules);
  // What the file system kept of it (Wine keeps no creation time, no
  // content-index flag, and access rules only as far as Linux modes go).
  const DWORD attributes = GetFileAttributesA(path.c_str());
  const std::string permissions = Permissions(path);
  // Where the file system did not store the time set above, the creation check at the end is
  // skipped.
  const bool keeps_creation = Created(path).dwLowDateTime == long_ago.dwLowDateTime;

  CTextReplacer replacer(1);
  // Goes straight to the replace mode, with no search before it.
  replacer.ProcessFile(path, "D:/Old", "E:", CTextReplacer::MODE_REPLACE);
  EXPECT_EQ(GetFile(path), "E:\r\n");
  EXPECT_EQ(GetFileAttributesA(path.c_str()), attributes);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_ARCHIVE, 0u);
  EXPECT_EQ(Permissions(path), permissions);
  if (keeps_creation) {
    EXPECT_EQ(Created(path).dwHighDateTime, long_ago.dwHighDateTime);
  }
}
#else
TEST(TextReplacer, KeepsThePermissions) {
  testing_support::TempDir dir;
  const std::string path = dir.path().string() + "/x.cgi";
  PutFile(path, "D:/Old\n");
  // The execute bits are the point: a newly created file normally lacks them, so they must be
  // carried over from the original.
  chmod(path.c_str(), 0750);
  CTextReplacer replacer(1);
  replacer.ProcessFile(path, "D:/Old", "E:", CTextReplacer::MODE_REPLACE);
  EXPECT_EQ(GetFile(path), "E:\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}
#endif

}  // namespace
