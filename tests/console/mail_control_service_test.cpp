// The controller against real services registered in the test's own Wine
// prefix: a service program of ours, slow to stop where asked.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mail_control.h"
#include "process.h"
#include "test_services.h"

namespace {

// Milliseconds since the system started. (<chrono> cannot be built with
// the GBK execution character set: its "µs" suffix has no GBK form.)
ULONGLONG Now() { return GetTickCount64(); }

const std::string kAlreadyStarted = "服务已经启动!!";
const std::string kAlreadyStopped = "服务已经停止!!";
// Long enough to tell a Stop that waits from one that returns at once. The timing checks take off
// 500 ms, so they ask for at least 2500 ms.
constexpr DWORD kMailStopDelayMs = 3000;

using test_services::RequestStop;
using test_services::WaitForState;

// A failed ASSERT returns from this function alone, so the suite's set-up goes on to register the
// remaining services.
void Register(const char* name, const std::string& args) {
  const std::string program = testing_support::NativePath(TEST_SERVICE_PATH);
  ASSERT_EQ(test_services::Install(name, program, args), 0u) << name;
}

class MailControlService : public ::testing::Test {
 protected:
  // The services are registered once and shared by the tests, so every test has to leave them
  // stopped for the next one.
  static void SetUpTestSuite() {
    Register("QelmoMail", "--stop-delay " + std::to_string(kMailStopDelayMs));
    Register("QelmoWeb", "--stop-delay 0");
    Register("QelmoQuits", "--quit-after 300");
  }
  static void TearDownTestSuite() {
    for (const char* name : {"QelmoMail", "QelmoWeb", "QelmoQuits"}) test_services::Remove(name);
  }
  void TearDown() override {
    // QelmoQuits is left out because it ends by itself after 300 ms. The wait is made even when no
    // stop was requested, which covers a service that a test left in stop-pending.
    for (const char* name : {"QelmoMail", "QelmoWeb"}) {
      if (test_services::State(name) == SERVICE_RUNNING) RequestStop(name);
      WaitForState(name, SERVICE_STOPPED);
    }
  }

  AlertFn Capture() {
    // The callback writes to the fixture, which outlives the controllers, as these are local to
    // the test bodies.
    return [this](const std::string& text) { messages_.push_back(text); };
  }
  static int State(CMailControl& control) {
    CLockGuard guard(control.m_lock);
    return control.m_nState;
  }
  // Waits for the worker alone to bring the state to `state`.
  static bool WorkerSees(CMailControl& control, int state, int seconds) {
    // The loop makes no QueryState call, which would refresh the state itself and hide a worker
    // that does nothing.
    const ULONGLONG end = Now() + seconds * 1000ull;
    while (State(control) != state)
      if (Now() > end) return false;
      else Sleep(20);
    return true;
  }

  std::vector<std::string> messages_;
};

TEST_F(MailControlService, MissingServiceIsUnavailableWithoutMessage) {
  CMailControl control("QelmoNotInstalled", Win32ServiceManager(), Capture());
  EXPECT_EQ(control.m_service.m_nOpenState, OPEN_NO_SERVICE);
  EXPECT_FALSE(control.QueryState());
  EXPECT_FALSE(control.Start());
  EXPECT_FALSE(control.Stop());
  EXPECT_FALSE(control.Restart());
  EXPECT_EQ(control.m_nState, SVC_UNAVAILABLE);
  EXPECT_FALSE(control.m_bCanStart || control.m_bCanStop || control.m_bCanRestart);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(MailControlService, StartStopAndRestartASlowStoppingService) {
  CMailControl control("QelmoMail", Win32ServiceManager(), Capture());
  EXPECT_EQ(control.m_service.m_nOpenState, OPEN_OK);
  EXPECT_FALSE(control.QueryState());
  EXPECT_TRUE(control.m_bCanStart);

  ASSERT_TRUE(control.Start());
  EXPECT_EQ(State(control), SVC_RUNNING);
  // Start reports running as soon as the request is accepted; this waits for the service itself,
  // so that the next steps meet one that is really up.
  ASSERT_TRUE(WaitForState("QelmoMail", SERVICE_RUNNING));

  // Already running: the message, and success.
  EXPECT_TRUE(control.Start());
  EXPECT_EQ(messages_, std::vector<std::string>{kAlreadyStarted});
  EXPECT_FALSE(control.m_bCanStart);
  EXPECT_TRUE(control.m_bCanStop && control.m_bCanRestart);

  // Stop waits through the service's stop-pending time.
  ULONGLONG begin = Now();
  EXPECT_TRUE(control.Stop());
  EXPECT_GE(Now() - begin, kMailStopDelayMs - 500);
  // Asks the service manager directly, so the controller's own record is not the only witness of
  // the stop.
  EXPECT_EQ(test_services::State("QelmoMail"), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(State(control), SVC_NOT_RUNNING);
  EXPECT_TRUE(control.m_bCanStart);

  // Already stopped: the other message, and success.
  EXPECT_TRUE(control.Stop());
  EXPECT_EQ(messages_, (std::vector<std::string>{kAlreadyStarted, kAlreadyStopped}));

  ASSERT_TRUE(control.Start());
  ASSERT_TRUE(WaitForState("QelmoMail", SERVICE_RUNNING));
  begin = Now();
  EXPECT_TRUE(control.Restart());
  EXPECT_GE(Now() - begin, kMailStopDelayMs - 500);
  EXPECT_EQ(State(control), SVC_RUNNING);
  EXPECT_TRUE(WaitForState("QelmoMail", SERVICE_RUNNING));
  // Still the two messages from before: Restart had a running service to stop and a stopped one to
  // start, so neither half had anything to announce.
  EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(MailControlService, WorkerNoticesAStopMadeFromOutside) {
  CMailControl control("QelmoWeb", Win32ServiceManager(), Capture());
  ASSERT_TRUE(control.Start());
  ASSERT_TRUE(WaitForState("QelmoWeb", SERVICE_RUNNING));
  ASSERT_TRUE(WorkerSees(control, SVC_RUNNING, 3));

  RequestStop("QelmoWeb");
  ASSERT_TRUE(WaitForState("QelmoWeb", SERVICE_STOPPED));
  // The clock starts when the service is known to be stopped, so the 2900 ms below cover the
  // worker's 2-second pause and some slack, not the stop itself.
  const ULONGLONG stopped = Now();
  EXPECT_TRUE(WorkerSees(control, SVC_NOT_RUNNING, 4));
  EXPECT_LE(Now() - stopped, 2900u);
  EXPECT_TRUE(control.m_bCanStart);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(MailControlService, ServiceThatFailsToComeUpReadsRunningUntilTheNextQuery) {
  CMailControl control("QelmoQuits", Win32ServiceManager(), Capture());
  // Lets the worker's first query pass before the start; coming later, it could replace the
  // running state that the next check expects.
  ASSERT_TRUE(WorkerSees(control, SVC_NOT_RUNNING, 3));
  ASSERT_TRUE(control.Start());
  EXPECT_EQ(State(control), SVC_RUNNING);
  // The service is gone after 300 ms, but the record is corrected by the worker's next query,
  // which 4 seconds leave ample time for.
  EXPECT_TRUE(WorkerSees(control, SVC_NOT_RUNNING, 4));
}

TEST_F(MailControlService, DestructionDoesNotWaitOutTheWorkersPause) {
  auto control = std::make_unique<CMailControl>("QelmoWeb", Win32ServiceManager(), Capture());
  // Its first query made, the worker waits out its 2-second pause.
  ASSERT_TRUE(WorkerSees(*control, SVC_NOT_RUNNING, 3));
  const ULONGLONG begin = Now();
  control.reset();
  // With the first query just made, most of the 2-second pause is still ahead; a destructor that
  // waited it out would exceed 1900 ms.
  EXPECT_LT(Now() - begin, 1900u);
}

}  // namespace
