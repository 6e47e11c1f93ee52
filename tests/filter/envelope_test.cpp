// Reading a message head and taking the envelope out of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "envelope.h"
#include "file_handle.h"
#include "settings.h"

namespace {

using dova::Envelope;

// Ends each line, the last included, with a bare line feed. That is the form ReadEnvelopeText
// returns and the one the parser tests pass on.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

struct ExtractCase {
  const char* line;
  // No value means that the line holds no usable address.
  std::optional<std::string> address;
};

class Extract : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(Extract, FindsTheAddressAroundTheLastAtSign) {
  const auto found = dova::ExtractAddress(GetParam().line);
  // Presence is asserted first, which ends the case on a mismatch, so the comparison below never
  // reads an empty optional.
  ASSERT_EQ(found.has_value(), GetParam().address.has_value()) << GetParam().line;
  if (found) {
    EXPECT_EQ(std::string(*found), *GetParam().address);
  }
}

// The address grows from the last at sign in both directions until a delimiter, and needs at least
// two characters after the sign. So "a@bc" is found and "a@b" is not, while "@ab" passes with no
// local part. In "<'x'@b.c>" the quote beside the sign is kept and the one before x ends the walk,
// which gives "x'@b.c".
INSTANTIATE_TEST_SUITE_P(
    Lines, Extract,
    ::testing::Values(
        ExtractCase{"MAIL FROM:<Sender@Example.ORG>", "Sender@Example.ORG"},
        ExtractCase{"MAIL FROM:sender@example.org", "sender@example.org"},
        ExtractCase{"MAIL FROM:<a@b.c> SIZE=1024 BODY=8BITMIME", "a@b.c"},
        ExtractCase{"RCPT TO:<'x'@b.c>", "x'@b.c"}, ExtractCase{"RCPT TO: \"a b\"@b.c", "b\"@b.c"},
        ExtractCase{"RCPT TO:<a/b\\c@d.e>", "c@d.e"}, ExtractCase{"RCPT TO:<a,b;c@d.e;f>", "c@d.e"},
        ExtractCase{"RCPT TO:<x@y@example.org>", "y@example.org"},
        ExtractCase{"RCPT TO:<postmaster@[192.0.2.1]>", "postmaster@[192.0.2.1]"},
        ExtractCase{"RCPT TO:<a@bc>", "a@bc"}, ExtractCase{"RCPT TO:<a@b>", std::nullopt},
        ExtractCase{"RCPT TO:<a@>", std::nullopt}, ExtractCase{"RCPT TO:a@", std::nullopt},
        ExtractCase{"RCPT TO:a@b", std::nullopt}, ExtractCase{"MAIL FROM:<>", std::nullopt},
        ExtractCase{"", std::nullopt}, ExtractCase{"@", std::nullopt}, ExtractCase{"@ab", "@ab"},
        // The characters next to the at sign belong to the address even
        // when they are delimiters.
        ExtractCase{"RCPT TO:<@>x", "<@>x"}, ExtractCase{"RCPT TO:a@\tb.c", "a@\tb.c"}));

struct StripCase {
  const char* address;
  const char* stripped;
};

class Strip : public ::testing::TestWithParam<StripCase> {};

TEST_P(Strip, DropsTheDetailOfTheLocalPart) {
  EXPECT_EQ(dova::StripDetail(GetParam().address), GetParam().stripped);
}

INSTANTIATE_TEST_SUITE_P(Addresses, Strip,
                         ::testing::Values(StripCase{"name+tag@example.org", "name@example.org"},
                                           StripCase{"Name+a+b@Example.org", "Name@Example.org"},
                                           StripCase{"name@ex+ample.org", "name@ex+ample.org"},
                                           StripCase{"+tag@example.org", "@example.org"},
                                           StripCase{"a+b@c@d.e", "a@d.e"},
                                           StripCase{"name+tag", "name+tag"},
                                           StripCase{"name@example.org", "name@example.org"},
                                           StripCase{"", ""}));

// Envelope parsing against a settings record with one grouping network.
class Parse : public ::testing::Test {
 protected:
  Parse() {
    dova::ApplySettingsLine(settings_, "mnet = 198.51.100.0,255.255.255.0,255.255.255.240");
  }
  // The envelope comes in by value and is filled in place, so a test can start from command line
  // values without its own copy changing.
  Envelope ParseLines(const std::vector<std::string>& lines, Envelope envelope = {}) const {
    dova::ParseEnvelopeText(Lines(lines), settings_.mnet, envelope);
    return envelope;
  }
  dova::Settings settings_;
};

TEST_F(Parse, TwoFieldAddressLine) {
  const Envelope e = ParseLines({"[192.0.2.1]:2525;[192.0.2.2]:25"});
  EXPECT_EQ(e.remote_address, "192.0.2.1");
  // This client is outside the grouping network, so key and remote address are equal.
  EXPECT_EQ(e.key_address, "192.0.2.1");
  EXPECT_EQ(e.local_address, "192.0.2.2");
}

TEST_F(Parse, FourFieldAddressLineAndEmptyFields) {
  Envelope e = ParseLines({"smtp;[198.51.100.77]:2525;;;esmtp;[2001:db8::1]:25;more"});
  EXPECT_EQ(e.remote_address, "198.51.100.77");
  // The last byte 77 masked with 240 gives 64. The remote address itself stays unmasked.
  EXPECT_EQ(e.key_address, "198.51.100.64");
  EXPECT_EQ(e.local_address, "2001:db8::1");
  // Empty fields don't count, so this is the two-field form despite its many semicolons. In the
  // line above, the same rule makes the addresses the second and fourth fields.
  e = ParseLines({";;192.0.2.1|25;;;192.0.2.2|25"});
  EXPECT_EQ(e.remote_address, "192.0.2.1");
  EXPECT_EQ(e.local_address, "192.0.2.2");
}

// The line is taken whole or not at all: in the first case the remote address is valid, yet it is
// dropped because the local field is a host name.
TEST_F(Parse, AddressLineNeedsBothAddresses) {
  for (const char* line : {"[192.0.2.1]:2525;mail.example.org:25", "[192.0.2.1]:2525",
                           "a;[192.0.2.1]:1;b", "a;[192.0.2.1]:1;b;c", ""}) {
    const Envelope e = ParseLines({line});
    EXPECT_FALSE(e.remote_address) << line;
    EXPECT_FALSE(e.key_address) << line;
    EXPECT_FALSE(e.local_address) << line;
  }
}

TEST_F(Parse, AddressLineReplacesTheCommandLineAddress) {
  Envelope given;
  given.remote_address = given.key_address = "203.0.113.5";
  const Envelope e = ParseLines({"192.0.2.1:1;192.0.2.2:2"}, given);
  // The key address has to change along with the remote one, or the triplet would be stored under
  // the address given before.
  EXPECT_EQ(e.remote_address, "192.0.2.1");
  EXPECT_EQ(e.key_address, "192.0.2.1");
}

TEST_F(Parse, OnlyTheFirstLineIsAnAddressLine) {
  // A first line that is no address line is still read as an ordinary one, so its sender counts,
  // with the detail "+x" removed.
  const Envelope e = ParseLines({"MAIL FROM:<s+x@example.org>", "192.0.2.1:1;192.0.2.2:2"});
  EXPECT_FALSE(e.remote_address);
  EXPECT_EQ(e.sender, "s@example.org");
}

TEST_F(Parse, SenderLines) {
  // The leading "x" takes up the place of the address line. The sender is "null" until a line with
  // an address matches; case is ignored, but a leading or doubled space prevents the match.
  EXPECT_EQ(ParseLines({"x", "mail from:<a@example.org>"}).sender, "a@example.org");
  EXPECT_EQ(ParseLines({"x", " MAIL FROM:<a@example.org>"}).sender, "null");
  EXPECT_EQ(ParseLines({"x", "MAIL FROM:<>"}).sender, "null");
  EXPECT_EQ(ParseLines({"x", "MAIL  FROM:<a@example.org>"}).sender, "null");
  EXPECT_EQ(ParseLines({"x", "MAIL FROM:<a@example.org>", "MAIL FROM:<b@example.org>"}).sender,
            "b@example.org");
  // An empty sender doesn't clear an earlier one, whether it came from a line or was given
  // beforehand.
  EXPECT_EQ(ParseLines({"x", "MAIL FROM:<a@example.org>", "MAIL FROM:<>"}).sender, "a@example.org");
  Envelope given;
  given.sender = "given@example.org";
  EXPECT_EQ(ParseLines({"x", "MAIL FROM:<>"}, given).sender, "given@example.org");
}

TEST_F(Parse, RecipientsMostRecentFirstWithRepeats) {
  Envelope given;
  given.recipients.push_front("cmd@example.org");
  const Envelope e = ParseLines({"x", "RCPT TO:<a+1@example.org>", "rcpt to:<B@Example.org>",
                                 "RCPT TO:<>", "RCPT TO:<a@example.org>"},
                                given);
  // Each recipient goes to the front, so the given one ends up last. "a+1" loses its detail and
  // equals the later "a", yet both stay; the empty recipient adds nothing.
  EXPECT_EQ(e.recipients, (std::deque<std::string>{"a@example.org", "B@Example.org",
                                                   "a@example.org", "cmd@example.org"}));
}

TEST_F(Parse, MailDataEndsTheEnvelope) {
  const Envelope e = ParseLines({"x", "RCPT TO:<a@example.org>", "<<mail-data>>",
                                 "RCPT TO:<b@example.org>", "MAIL FROM:<c@example.org>"});
  EXPECT_EQ(e.recipients, (std::deque<std::string>{"a@example.org"}));
  EXPECT_EQ(e.sender, "null");
}

// The head of a message with exactly these bytes, read as a run reads it,
// through a buffer of a few bytes so that lines cross its refills.
std::optional<std::string> ReadBytes(const std::string& bytes) {
  // A temporary file is opened in binary mode, so carriage returns and line feeds reach the reader
  // unchanged on any system.
  dova::FileHandle file(std::tmpfile());
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  // The source below reads from the descriptor, past the stream's own buffer. Rewinding writes the
  // buffered bytes out and moves back to the start; without it the reader could find nothing.
  std::rewind(file.get());
  char buffer[5];
  dova::DescriptorSource source(fileno(file.get()), buffer, sizeof buffer);
  return dova::ReadEnvelopeText(source);
}

TEST(ReadHead, StopsAtTheFirstEmptyLine) {
  EXPECT_EQ(ReadBytes("a\r\nRCPT TO:<x@y.z>\r\n\r\nRCPT TO:<q@y.z>\r\n"), "a\nRCPT TO:<x@y.z>\n");
  EXPECT_EQ(ReadBytes("a\n\nb\n"), "a\n");
  // An empty head is a result with empty text, not a missing result.
  EXPECT_EQ(ReadBytes("\na\n"), "");
  EXPECT_EQ(ReadBytes(""), "");
}

TEST(ReadHead, LineEndsAreNormalised) {
  // All carriage returns before a line feed go, but one inside a line stays. A last line without
  // an end gets one, and a line holding a space is not empty, so reading goes on.
  EXPECT_EQ(ReadBytes("a\r\r\nb\rc\n"), "a\nb\rc\n");
  EXPECT_EQ(ReadBytes("one line without end"), "one line without end\n");
  EXPECT_EQ(ReadBytes("a\n \nb"), "a\n \nb\n");
}

TEST(ReadHead, LongLinesAreReadInPieces) {
  const std::string line(1500, 'x');
  // A piece holds at most 1022 characters, so 1500 are split into 1022 and 478, each with its own
  // line end.
  EXPECT_EQ(ReadBytes(line + "\nb\n"),
            std::string(1022, 'x') + "\n" + std::string(478, 'x') + "\nb\n");
}

// Carriage returns right before a line feed are not part of the line, so
// they never count against a piece; elsewhere they are characters of it.
struct PieceCase {
  std::string bytes;
  std::string head;
};

class LinePieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(LinePieces, LineEndsNeverCountAgainstAPiece) {
  EXPECT_EQ(ReadBytes(GetParam().bytes), GetParam().head);
}

const std::string k1021(1021, 'x');
const std::string k1022(1022, 'x');
// A recipient behind the long line shows that reading went on. If a line end left over from a full
// piece counted as an empty line, the head would stop there and lose it.
const std::string kNext = "RCPT TO:<r@example.org>\n";

// With 1021 characters, a carriage return followed by "y" is the 1022nd character and fills the
// piece, so "y" starts the next one. With 1022 the piece is already full and the returns move to
// the next piece. At the end of the input no line feed follows, so the return is kept as well.
INSTANTIATE_TEST_SUITE_P(
    Ends, LinePieces,
    ::testing::Values(PieceCase{k1021 + "\r\n" + kNext, k1021 + "\n" + kNext},
                      PieceCase{k1021 + "\n" + kNext, k1021 + "\n" + kNext},
                      PieceCase{k1022 + "\n" + kNext, k1022 + "\n" + kNext},
                      PieceCase{k1022 + "\r\n" + kNext, k1022 + "\n" + kNext},
                      PieceCase{k1022 + "\r\r\r\n" + kNext, k1022 + "\n" + kNext},
                      PieceCase{k1022 + k1022 + "\r\n" + kNext,
                                k1022 + "\n" + k1022 + "\n" + kNext},
                      // Carriage returns followed by anything else stay in the line.
                      PieceCase{k1021 + "\ry\r\n" + kNext, k1021 + "\r\ny\n" + kNext},
                      PieceCase{k1022 + "\r\ry\n" + kNext, k1022 + "\n\r\ry\n" + kNext},
                      PieceCase{k1022 + "\r", k1022 + "\n\r\n"}, PieceCase{"a\r", "a\r\n"}));

TEST(ReadHead, StopsAfterTheMailDataLine) {
  const std::string head =
      Lines({"[192.0.2.1]:1;[192.0.2.2]:25", "RCPT TO:<a@example.org>", "<<mail-data>> 123"});
  dova::FileHandle file(std::tmpfile());
  const std::string rest = "RCPT TO:<late@example.org>\nMAIL FROM:<late@example.org>\n";
  std::fputs((head + rest).c_str(), file.get());
  std::rewind(file.get());
  // Reading through the stream itself lets ftell below tell how far the reader went. A source on
  // the descriptor would leave that position out of step.
  dova::StreamSource source(file.get());
  EXPECT_EQ(dova::ReadEnvelopeText(source), head);
  // Nothing after the line was read.
  EXPECT_EQ(std::ftell(file.get()), static_cast<long>(head.size()));
  // Only at the very start of a line.
  EXPECT_EQ(ReadBytes(" <<MAIL-DATA>>\nb\n"), " <<MAIL-DATA>>\nb\n");
}

// The 2000 lines add up to 54890 characters of head, far beyond a single piece and the small read
// buffer, so the text has to grow without losing or reordering lines.
TEST(ReadHead, LargeHeadsAreKeptWhole) {
  std::string bytes, expected;
  for (int i = 0; i < 2000; ++i) {
    const std::string line = "RCPT TO:<r" + std::to_string(i) + "@example.org>";
    bytes += line + "\r\n";
    expected += line + "\n";
  }
  EXPECT_EQ(ReadBytes(bytes + "\r\nbody\r\n"), expected);
}

}  // namespace
