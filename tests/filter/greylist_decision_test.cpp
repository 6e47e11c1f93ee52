// The greylist decision: one triplet against its record, and whole
// messages through the real dova program.
#include <gtest/gtest.h>

#include "database.h"
#include "dova_harness.h"
#include "greylist_decision.h"
#include "records.h"
#include "triplet_store.h"

namespace {

using dova::Verdict;
using namespace greylist_testing;

// Given to DecideTriplet in place of a clock reading, so the record text written back can be
// compared byte for byte.
constexpr std::int64_t kNow = 1700000000;

// One decision: the record text before, the delay in seconds and the clock fixed at kNow give a
// verdict and the text after. The cases pin these rules: a record passes once kNow - rtime is
// greater than timeo, a pass adds one to mcnt, a wait adds one to acnt, both set mtime to kNow,
// and rtime stays. In ClockWentBackWaits rtime lies 256 seconds ahead, so the elapsed time is
// -256, which is not over 1200, and acnt goes from 1 to 2.
struct TripletCase {
  const char* name;
  const char* planted;  // nullptr: no record
  int timeo;
  Verdict result;
  // Given without the closing zero byte, like planted; the test adds it with Z. For kFailed this
  // is the planted text itself, since a record that cannot be parsed must not be rewritten.
  const char* stored;  // record afterwards
};

class TripletDecision : public ::testing::TestWithParam<TripletCase> {};

// Takes the decision through a real store rather than calling DecideTriplet alone, so a verdict
// that is right but written back wrongly fails as well.
TEST_P(TripletDecision, DecidesAndWritesBack) {
  const TripletCase& c = GetParam();
  DataRoot root;
  if (c.planted) root.Plant(root.Greylist(), Z("k,s,r"), Z(c.planted));
  {
    // The inner block ends the store's life before Contents opens the same database again to read
    // the result.
    auto store = dova::OpenTripletStore(dova::RecordStoresOf(root.StoreSettings()));
    ASSERT_TRUE(store);
    // Keeps whatever the decision prints, such as a complaint about a bad record, out of the
    // test's own output. The text is dropped; the message tests below compare the wording.
    testing::internal::CaptureStderr();
    const auto decide = [&](const std::optional<std::string>& found) {
      return dova::DecideTriplet(found, c.timeo, kNow);
    };
    EXPECT_EQ(store->Update("k,s,r", decide), c.result);
    testing::internal::GetCapturedStderr();
  }
  // The lookup with at() throws when the record is missing, so a write that never happened fails
  // the test too.
  EXPECT_EQ(root.Contents(root.Greylist()).at(Z("k,s,r")), Z(c.stored));
}

// kNow is 0x6553f100.
INSTANTIATE_TEST_SUITE_P(
    Cases, TripletDecision,
    ::testing::Values(
        TripletCase{"New", nullptr, 1200, Verdict::kGreylisted,
                    "rtime=6553f100,mtime=6553f100,mcnt=0,acnt=1"},
        TripletCase{"NewWithZeroDelay", nullptr, 0, Verdict::kGreylisted,
                    "rtime=6553f100,mtime=6553f100,mcnt=0,acnt=1"},
        TripletCase{"NewWithNegativeDelay", nullptr, -1, Verdict::kGreylisted,
                    "rtime=6553f100,mtime=6553f100,mcnt=0,acnt=1"},
        // 0x6553ec50 is kNow - 1200, 0x6553ec4f one second earlier.
        TripletCase{"ExactlyTheDelayWaits", "rtime=6553ec50,mtime=6553ec50,mcnt=0,acnt=1", 1200,
                    Verdict::kGreylisted, "rtime=6553ec50,mtime=6553f100,mcnt=0,acnt=2"},
        TripletCase{"OneSecondMorePasses", "rtime=6553ec4f,mtime=6553ec50,mcnt=0,acnt=3", 1200,
                    Verdict::kPass, "rtime=6553ec4f,mtime=6553f100,mcnt=1,acnt=3"},
        TripletCase{"SameSecondWithZeroDelayWaits", "rtime=6553f100,mtime=6553f100,mcnt=0,acnt=1",
                    0, Verdict::kGreylisted, "rtime=6553f100,mtime=6553f100,mcnt=0,acnt=2"},
        TripletCase{"NextSecondWithZeroDelayPasses", "rtime=6553f0ff,mtime=6553f0ff,mcnt=0,acnt=1",
                    0, Verdict::kPass, "rtime=6553f0ff,mtime=6553f100,mcnt=1,acnt=1"},
        TripletCase{"NegativeDelayPassesAnyRecord", "rtime=6553f100,mtime=6553f100,mcnt=0,acnt=1",
                    -1, Verdict::kPass, "rtime=6553f100,mtime=6553f100,mcnt=1,acnt=1"},
        TripletCase{"ClockWentBackWaits", "rtime=6553f200,mtime=6553f200,mcnt=4,acnt=1", 1200,
                    Verdict::kGreylisted, "rtime=6553f200,mtime=6553f100,mcnt=4,acnt=2"},
        TripletCase{"RipeStaysRipe", "rtime=1,mtime=2,mcnt=7,acnt=1", 1200, Verdict::kPass,
                    "rtime=1,mtime=6553f100,mcnt=8,acnt=1"},
        // A count at its largest stays there instead of turning negative.
        TripletCase{"PassCountStopsAtItsLargest", "rtime=1,mtime=2,mcnt=2147483647,acnt=1", 1200,
                    Verdict::kPass, "rtime=1,mtime=6553f100,mcnt=2147483647,acnt=1"},
        TripletCase{"AttemptCountStopsAtItsLargest",
                    "rtime=6553f100,mtime=6553f100,mcnt=0,acnt=2147483647", 1200,
                    Verdict::kGreylisted, "rtime=6553f100,mtime=6553f100,mcnt=0,acnt=2147483647"},
        TripletCase{"BadRecordFailsUnchanged", "rtime=1,mtime=2,mcnt=7", 1200, Verdict::kFailed,
                    "rtime=1,mtime=2,mcnt=7"}),
    [](const auto& info) { return std::string(info.param.name); });

// Check runs through the real program. Planted times lie far from every
// limit so that the clock moving on during the test changes nothing.
class MessageDecision : public ::testing::Test {
 protected:
  // mcnt starts at 2, so one counted pass shows as 3 and an untouched record still shows 2.
  void PlantRipe(const std::string& key) {
    root.Plant(root.Greylist(), Z(key), Z(GreyText(old, old, 2, 1)));
  }
  DataRoot root;
  // Read once for each test, so a test can later compare a stored rtime with exactly the value it
  // planted.
  const std::int64_t old = Now() - 100000;
};

// The new recipient stands between the two ripe ones on purpose: a run that stopped at the first
// greylisted triplet would leave ripe2 at 2 instead of 3.
TEST_F(MessageDecision, OneNewRecipientRejectsButRipeOnesStillCount) {
  PlantRipe("192.0.2.7,s@x,ripe1");
  PlantRipe("192.0.2.7,s@x,ripe2");
  auto r = root.Check("192.0.2.7", "s@x", {"ripe1", "new", "ripe2"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.out, "451 4.7.1 Please try again later" QELMO_EOL);
  EXPECT_EQ(r.err, "");
  auto contents = root.Contents(root.Greylist());
  EXPECT_EQ(ReadGrey(contents, "192.0.2.7,s@x,ripe1")->mcnt, 3);
  EXPECT_EQ(ReadGrey(contents, "192.0.2.7,s@x,ripe2")->mcnt, 3);
  auto fresh = ReadGrey(contents, "192.0.2.7,s@x,new");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->acnt, 1);
  EXPECT_EQ(fresh->mcnt, 0);
}

TEST_F(MessageDecision, AllRipePasses) {
  PlantRipe("192.0.2.7,s@x,a");
  PlantRipe("192.0.2.7,s@x,b");
  auto r = root.Check("192.0.2.7", "s@x", {"a", "b"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto a = ReadGrey(root.Contents(root.Greylist()), "192.0.2.7,s@x,a");
  EXPECT_EQ(a->rtime, old);
  // mtime comes from the run's clock, and Now() is read again after the run has ended, so a few
  // seconds between the two are allowed.
  EXPECT_GE(a->mtime, Now() - 5);
}

// The second "dup" must find the record that the first one made within the same run, so acnt goes
// to 1 and then to 2. Equal times show that the update used the same clock value as the creation.
TEST_F(MessageDecision, SameNewRecipientTwiceIsCountedTwice) {
  auto r = root.Check("192.0.2.7", "s@x", {"dup", "dup"});
  EXPECT_EQ(r.exit_code, 2);
  auto dup = ReadGrey(root.Contents(root.Greylist()), "192.0.2.7,s@x,dup");
  EXPECT_EQ(dup->acnt, 2);
  EXPECT_EQ(dup->rtime, dup->mtime);
}

// The bad record has no mtime field. It stands before "new", so the acnt of 1 there shows that the
// run went on after the error. Exit code 1 replaces the 2 that "new" alone would give, and no
// rejection text is printed.
TEST_F(MessageDecision, ErrorsWinOverGreylistingAndEveryTripletIsStillWritten) {
  root.Plant(root.Greylist(), Z("192.0.2.7,s@x,bad"), Z("rtime=1,mcnt=0,acnt=1"));
  PlantRipe("192.0.2.7,s@x,ripe");
  auto r = root.Check("192.0.2.7", "s@x", {"ripe", "bad", "new"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "bad record format: rec='rtime=1,mcnt=0,acnt=1'" QELMO_EOL);
  auto contents = root.Contents(root.Greylist());
  EXPECT_EQ(contents.at(Z("192.0.2.7,s@x,bad")), Z("rtime=1,mcnt=0,acnt=1"));
  EXPECT_EQ(ReadGrey(contents, "192.0.2.7,s@x,ripe")->mcnt, 3);
  EXPECT_EQ(ReadGrey(contents, "192.0.2.7,s@x,new")->acnt, 1);
}

// The delay boundary seen from outside: the run's own clock reading is the
// mtime it stores, so each outcome is checked against the elapsed time the
// run actually saw; both sides of the boundary must have been met.
TEST_F(MessageDecision, DelayBoundaryAsTheRunSawIt) {
  bool saw_equal = false, saw_over = false;
  // With offset 1200 the run sees 1200 seconds only if the clock does not tick between planting
  // and checking; one tick makes it 1201. Up to six attempts are made to meet both values, and the
  // loop ends early once it has.
  for (int attempt = 0; attempt < 6 && !(saw_equal && saw_over); ++attempt) {
    for (int offset : {1200, 1201}) {
      // Each round uses a recipient of its own, so that it starts from a freshly planted record
      // with mcnt 0 and acnt 1.
      std::string rcpt = "r" + std::to_string(attempt) + "-" + std::to_string(offset);
      std::int64_t rtime = Now() - offset;
      root.Plant(root.Greylist(), Z("192.0.2.7,s@x," + rcpt), Z(GreyText(rtime, rtime, 0, 1)));
      auto r = root.Check("192.0.2.7", "s@x", {rcpt}, {"--timeo", "1200"});
      auto after = ReadGrey(root.Contents(root.Greylist()), "192.0.2.7,s@x," + rcpt);
      ASSERT_TRUE(after);
      std::int64_t elapsed = after->mtime - rtime;
      if (elapsed <= 1200) {
        EXPECT_EQ(r.exit_code, 2) << elapsed;
        EXPECT_EQ(after->acnt, 2);
        saw_equal |= elapsed == 1200;
      } else {
        EXPECT_EQ(r.exit_code, 0) << elapsed;
        EXPECT_EQ(after->mcnt, 1);
        saw_over |= elapsed == 1201;
      }
    }
  }
  // Without these two checks a slow machine could finish the loop having tested just one side of
  // the limit.
  EXPECT_TRUE(saw_equal);
  EXPECT_TRUE(saw_over);
}

// The last run passes although the record may be less than a second old: with a delay of -1 an
// elapsed time of 0 is already enough.
TEST_F(MessageDecision, SecondRunFindsTheFirstRunsRecord) {
  EXPECT_EQ(root.Check("192.0.2.7", "s@x", {"r"}).exit_code, 2);
  EXPECT_EQ(root.Check("192.0.2.7", "s@x", {"r"}).exit_code, 2);
  EXPECT_EQ(ReadGrey(root.Contents(root.Greylist()), "192.0.2.7,s@x,r")->acnt, 2);
  EXPECT_EQ(root.Check("192.0.2.7", "s@x", {"r"}, {"--timeo", "-1"}).exit_code, 0);
}

}  // namespace
