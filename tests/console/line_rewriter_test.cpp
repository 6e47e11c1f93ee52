#include "relocation/line_rewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct PieceCase {
  const char* name;
  std::string in;
  std::string old_text, new_text;
  std::string out;  // with "\n" standing for the line end "<EOL>"
  std::uint64_t count;
  bool found;  // by the search, which knows no new text
};

std::string WithEol(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("<EOL>") : std::string(1, c);
  return out;
}

struct Result {
  std::string out;
  std::uint64_t count = 0;
  std::size_t largest_piece = 0;
};

// Feeds `in` in pieces of `size` bytes, as reads of that size would.
Result Rewrite(const std::string& in, const std::string& old_text, const std::string& new_text,
               std::size_t size) {
  Result result;
  CLineRewriter rewriter(old_text, new_text, "<EOL>", [&](std::string_view bytes) {
    result.out.append(bytes);
    result.largest_piece = std::max(result.largest_piece, bytes.size());
    return true;
  });
  rewriter.SendUnchanged();
  for (std::size_t at = 0; at < in.size(); at += size)
    rewriter.Feed(std::string_view(in).substr(at, size));
  rewriter.Finish();
  result.count = rewriter.Count();
  return result;
}

bool Found(const std::string& in, const std::string& old_text, std::size_t size) {
  CLineRewriter search(old_text);
  for (std::size_t at = 0; at < in.size() && search.Feed(std::string_view(in).substr(at, size));
       at += size) {
  }
  search.Finish();
  return search.Count() > 0;
}

// Whatever the sizes of the reads, the file comes out the same: a text
// split inside the old text, inside the new text standing there, or
// between a CR and its LF is judged as a whole.
TEST(CLineRewriter, PiecesOfAnySizeGiveTheSameResult) {
  const std::string long_run(300, 'x');
  const PieceCase cases[] = {
      {"crlf and lf", "a D:/Old b\r\nkeep\nD:/Old", "D:/Old", "E:/New",
       "a E:/New b\nkeep\nE:/New\n", 2, true},
      {"new extends old, already new", "D:/Mail2/x D:/Mail/y\r\nD:/Mail2\n", "D:/Mail", "D:/Mail2",
       "D:/Mail2/x D:/Mail2/y\nD:/Mail2\n", 1, true},
      {"new extends old, only new there", "D:/Mail2/x\n", "D:/Mail", "D:/Mail2", "D:/Mail2/x\n", 0,
       true},
      {"new extends old, line end after old", "p D:/Mail\r\nD:/Mail", "D:/Mail", "D:/Mail2",
       "p D:/Mail2\nD:/Mail2\n", 2, true},
      {"new extends old in the middle", "/i/Mail/x /Mail/x", "/Mail", "/i/Mail",
       "/i/Mail/x /i/Mail/x\n", 1, true},
      {"new extends old by a folder", "D:/Mail/Mail/a D:/Mail/b", "D:/Mail", "D:/Mail/Mail",
       "D:/Mail/Mail/a D:/Mail/Mail/b\n", 1, true},
      {"old ends with cr", "a\r\r\nD:/Old\rx\nD:/Old\r\n", "D:/Old\r", "E:", "a\r\nE:x\nD:/Old\n",
       1, true},
      {"cr of the line end is not the old text's", "a\r\nD:/Old\r\n", "D:/Old\r",
       "E:", "a\nD:/Old\n", 0, false},
      {"lone cr stays", "a\rD:/Old\r\n\r", "D:/Old", "E:", "a\rE:\n\r\n", 1, true},
      {"long line", long_run + "D:/Old" + long_run + "D:/Old\n", "D:/Old",
       "E:", long_run + "E:" + long_run + "E:\n", 2, true},
      {"overlapping old", "aaaaa\n", "aa", "b", "bba\n", 2, true},
      {"empty lines", "\n\r\n\n", "D:/Old", "E:", "\n\n\n", 0, false},
  };
  for (const PieceCase& c : cases) {
    for (std::size_t size : {1, 2, 3, 4, 5, 7, 8, 13, 64, 100000}) {
      const Result result = Rewrite(c.in, c.old_text, c.new_text, size);
      EXPECT_EQ(result.out, WithEol(c.out)) << c.name << ", pieces of " << size;
      EXPECT_EQ(result.count, c.count) << c.name << ", pieces of " << size;
      EXPECT_EQ(Found(c.in, c.old_text, size), c.found) << c.name << ", pieces of " << size;
    }
  }
}

TEST(CLineRewriter, NulByteStopsTheWork) {
  for (std::size_t size : {1, 5, 100}) {
    bool sent = false;
    CLineRewriter rewriter("D:/Old", "E:", "\n", [&](std::string_view) { return sent = true; });
    const std::string in("D:/Old\nx\0y\n", 11);
    for (std::size_t at = 0; at < in.size(); at += size)
      rewriter.Feed(std::string_view(in).substr(at, size));
    EXPECT_FALSE(rewriter.Finish());
    EXPECT_TRUE(rewriter.IsBinary());
    EXPECT_FALSE(sent);
  }
}

TEST(CLineRewriter, RefusingSinkStopsTheWork) {
  CLineRewriter rewriter("D:/Old", "E:", "\n", [](std::string_view) { return false; });
  const std::string line = "D:/Old " + std::string(CLineRewriter::kOutputPiece, 'x') + "\n";
  EXPECT_FALSE(rewriter.Feed(line));
  EXPECT_TRUE(rewriter.SinkFailed());
  EXPECT_FALSE(rewriter.Finish());
}

// A text past 4 GiB goes through whole, in pieces of bounded size, with
// its last occurrence replaced: no length passes through 32 bits.
TEST(CLineRewriter, TextPastFourGibibytesComesOutWhole) {
  std::string piece(65536, 'x');
  for (std::size_t at = 16383; at < piece.size(); at += 16384) piece[at] = '\n';
  const std::uint64_t pieces = (std::uint64_t{4} << 30) / piece.size() + 16;
  std::uint64_t out_bytes = 0;
  std::size_t largest = 0;
  std::string tail;
  CLineRewriter rewriter("D:/Old", "E:/New Place", "\r\n", [&](std::string_view bytes) {
    out_bytes += bytes.size();
    largest = std::max(largest, bytes.size());
    tail = std::string(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 32)));
    return true;
  });
  ASSERT_TRUE(rewriter.Feed("D:/Old\n"));
  for (std::uint64_t i = 0; i < pieces; ++i) ASSERT_TRUE(rewriter.Feed(piece));
  ASSERT_TRUE(rewriter.Feed("tail D:/Old"));
  ASSERT_TRUE(rewriter.Finish());
  EXPECT_EQ(rewriter.Count(), 2u);
  // Each LF became CR LF, each old text the new one, the last line got its end.
  const std::uint64_t lf_lines = 1 + pieces * 4;
  EXPECT_EQ(out_bytes, 7 + pieces * piece.size() + 11 + lf_lines + 2 + 2 * (12 - 6));
  EXPECT_GT(out_bytes, std::uint64_t{4} << 30);
  EXPECT_EQ(tail.substr(tail.size() - 19), "tail E:/New Place\r\n");
  EXPECT_LE(largest, 2 * CLineRewriter::kOutputPiece);
}

}  // namespace
