// dova reading the head of a message as the mail server hands it over: a
// message file or standard input, up to the line that starts the data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dova_harness.h"
#include "temp_dir.h"

namespace {

using namespace greylist_testing;

struct LongLine {
  size_t length;
  const char* end;
};

class LongHeadLine : public ::testing::TestWithParam<LongLine> {};

// A line that just fills a piece ends there, however the line ends, and the
// recipient after it is read.
TEST_P(LongHeadLine, EndsLikeAnyOtherLine) {
  DataRoot root;
  const std::string message = root.Root() + "/msg";
  testing_support::WriteFile(message, "X-Long: " + std::string(GetParam().length - 8, 'x') +
                                          GetParam().end + "RCPT TO:<r@example.org>" +
                                          GetParam().end + GetParam().end + "body" +
                                          GetParam().end);
  auto r = root.Check("192.0.2.9", "s@x", {}, {"--mfile", message});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_TRUE(ReadGrey(root.Contents(root.Greylist()), "192.0.2.9,s@x,r@example.org"));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongHeadLine,
                         ::testing::Values(LongLine{1021, "\r\n"}, LongLine{1021, "\n"},
                                           LongLine{1022, "\r\n"}, LongLine{1022, "\n"},
                                           LongLine{1022, "\r\r\n"}));

// The mail server may still be writing the data when dova has what it
// needs: the decision does not wait for it, and nothing in it counts.
TEST(MailData, EndsTheReadingOfStandardInput) {
  DataRoot root;
  testing_support::ProcessOptions writer;
  writer.input =
      "RCPT TO:<r@example.org>\r\n<<MAIL-DATA>>\r\n"
      "RCPT TO:<late@example.org>\r\nMAIL FROM:<late@example.org>\r\n";
  writer.hold_input_ms = 20000;
  auto r = root.Check("192.0.2.9", "s@x", {}, {}, writer);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_TRUE(r.ended_with_input_open);
  const auto contents = root.Contents(root.Greylist());
  EXPECT_EQ(contents.size(), 1u);
  EXPECT_TRUE(ReadGrey(contents, "192.0.2.9,s@x,r@example.org"));
}

}  // namespace
