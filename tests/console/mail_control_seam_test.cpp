// The controller against a scripted service manager: the failures the
// real manager cannot be made to show.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mail_control.h"
#include "scripted_manager.h"

namespace {

// Both texts go with a true result: starting a running service and stopping a stopped one count as
// success, and the message is the sole sign that nothing was done.
const std::string kAlreadyStarted = "服务已经启动!!";
const std::string kAlreadyStopped = "服务已经停止!!";

class MailControlSeam : public ::testing::Test {
 protected:
  // Builds the controller once the script is set up.
  CMailControl& Control() {
    // Construction opens the service, and that happens once, so a test must script bManagerOpens,
    // bServiceOpens and dwOpenError before its first call here. Later calls return the same
    // object, whatever the script says by then.
    if (!control_) {
      control_ = std::make_unique<CMailControl>(
          "QelmoMail", manager_, [this](const std::string& text) { messages_.push_back(text); });
      // The worker queries by itself after a successful open. Waiting for that query keeps it from
      // landing in the middle of a script the test changes next. After a failed open the wait is
      // skipped, as no query can be counted on.
      if (control_->m_service.m_nOpenState == OPEN_OK) manager_.WaitForFirstQuery();
    }
    return *control_;
  }
  void ExpectFlags(bool can_start, bool can_stop, bool can_restart) {
    // The worker writes these members from its own thread; under one lock the three flags are read
    // as a set that belongs together.
    CLockGuard guard(Control().m_lock);
    EXPECT_EQ(Control().m_bCanStart, can_start);
    EXPECT_EQ(Control().m_bCanStop, can_stop);
    EXPECT_EQ(Control().m_bCanRestart, can_restart);
  }
  int State() {
    // The lock is released on return, so a test that polls State() lets the worker in between two
    // looks.
    CLockGuard guard(Control().m_lock);
    return Control().m_nState;
  }

  // Declared before control_ and so destroyed after it: the controller keeps using the manager and
  // the message list until its worker has ended.
  CScriptedManager manager_;
  std::vector<std::string> messages_;
  std::unique_ptr<CMailControl> control_;
};

TEST_F(MailControlSeam, ServiceThatCannotBeOpenedIsUnavailableForGood) {
  // The error code decides the open state, not which handle failed: ERROR_SERVICE_DOES_NOT_EXIST
  // gives OPEN_NO_SERVICE, while ERROR_ACCESS_DENIED gives OPEN_FAILED from the manager and from
  // the service alike.
  const struct {
    const char* name;
    bool manager_opens, service_opens;
    DWORD error;
    int open_state;
  } cases[] = {
      {"not installed", true, false, ERROR_SERVICE_DOES_NOT_EXIST, OPEN_NO_SERVICE},
      {"access denied", true, false, ERROR_ACCESS_DENIED, OPEN_FAILED},
      {"manager refused", false, false, ERROR_ACCESS_DENIED, OPEN_FAILED},
  };
  for (const auto& c : cases) {
    CScriptedManager manager;
    manager.Edit([&](auto& s) {
      s.bManagerOpens = c.manager_opens;
      s.bServiceOpens = c.service_opens;
      s.dwOpenError = c.error;
    });
    std::vector<std::string> messages;
    {
      CMailControl control("QelmoMail", manager,
                           [&](const std::string& text) { messages.push_back(text); });
      EXPECT_EQ(control.m_service.m_nOpenState, c.open_state) << c.name;
      EXPECT_EQ(manager.OpenHandles(), 0) << c.name;  // the manager's handle went back
      EXPECT_FALSE(control.QueryState()) << c.name;
      EXPECT_FALSE(control.Start()) << c.name;
      EXPECT_FALSE(control.Stop()) << c.name;
      EXPECT_FALSE(control.Restart()) << c.name;
      EXPECT_EQ(control.m_nState, SVC_UNAVAILABLE) << c.name;
      EXPECT_FALSE(control.m_bCanStart || control.m_bCanStop || control.m_bCanRestart) << c.name;
      // The service appearing later changes nothing: it is opened once.
      manager.Edit([](auto& s) { s.bManagerOpens = s.bServiceOpens = true; });
      EXPECT_FALSE(control.Start()) << c.name;
      EXPECT_EQ(control.GetName(), "QelmoMail");
    }
    // Checked once the controller is gone, so a message shown during its destruction would be
    // caught too.
    EXPECT_TRUE(messages.empty()) << c.name;
    EXPECT_EQ(manager.StartRequests(), 0) << c.name;
  }
}

TEST_F(MailControlSeam, StatesOtherThanRunningCountAsNotRunning) {
  for (DWORD state : {SERVICE_STOPPED, SERVICE_START_PENDING, SERVICE_STOP_PENDING, SERVICE_PAUSED,
                      SERVICE_PAUSE_PENDING, SERVICE_CONTINUE_PENDING}) {
    // The controller is built in the first pass and kept for the others. The new state is scripted
    // before the query, so a worker query in between reads the same value and cannot upset the
    // result.
    manager_.Edit([&](auto& s) { s.dwState = state; });
    EXPECT_FALSE(Control().QueryState()) << state;
    EXPECT_EQ(State(), SVC_NOT_RUNNING) << state;
    ExpectFlags(true, false, false);
  }
  manager_.Edit([](auto& s) { s.dwState = SERVICE_RUNNING; });
  EXPECT_TRUE(Control().QueryState());
  EXPECT_EQ(State(), SVC_RUNNING);
  ExpectFlags(false, true, true);
  EXPECT_TRUE(Control().m_bKeepRunning);
}

TEST_F(MailControlSeam, StartOnRunningAndStopOnStoppedShowTheirMessage) {
  manager_.Edit([](auto& s) { s.dwState = SERVICE_RUNNING; });
  EXPECT_TRUE(Control().Start());
  ExpectFlags(false, true, true);
  EXPECT_EQ(messages_, std::vector<std::string>{kAlreadyStarted});
  EXPECT_EQ(manager_.StartRequests(), 0);

  manager_.Edit([](auto& s) { s.dwState = SERVICE_STOPPED; });
  messages_.clear();
  // The controller last read running, so getting the stopped message shows that Stop looks at the
  // service afresh before it decides.
  EXPECT_TRUE(Control().Stop());
  ExpectFlags(true, false, false);
  EXPECT_EQ(messages_, std::vector<std::string>{kAlreadyStopped});
}

TEST_F(MailControlSeam, OperationsMayBeEnteredAgainFromInsideTheMessage) {
  // A timer running in the message box's loop calls Start on the same
  // object, on the same thread, while the first Start holds the lock.
  manager_.Edit([](auto& s) { s.dwState = SERVICE_RUNNING; });
  // Limits the nesting to one level; without it every message would call Start again without end.
  int depth = 0;
  CMailControl control("QelmoMail", manager_, [&](const std::string& text) {
    messages_.push_back(text);
    if (++depth == 1) {
      // Works because the lock can be taken again by the thread that holds it; with a plain lock
      // this call would block on itself.
      EXPECT_TRUE(control.Start());
    }
  });
  EXPECT_TRUE(control.Start());
  EXPECT_EQ(messages_, (std::vector<std::string>{kAlreadyStarted, kAlreadyStarted}));
}

TEST_F(MailControlSeam, RefusedStartReturnsFalseWithoutMessage) {
  manager_.Edit([](auto& s) { s.bStartAccepted = false; });
  // Start has a request to make here, so no message is due. The refusal shows in the false result
  // and in RESULT_FAILED, and the flags still offer a start.
  EXPECT_FALSE(Control().Start());
  EXPECT_EQ(State(), SVC_NOT_RUNNING);
  ExpectFlags(true, false, false);
  EXPECT_EQ(Control().m_service.m_nLastResult, RESULT_FAILED);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(MailControlSeam, AcceptedStartReadsRunningAtOnce) {
  EXPECT_TRUE(Control().Start());
  // No query comes between Start and this check: an accepted request is enough for the state to
  // read running.
  EXPECT_EQ(State(), SVC_RUNNING);
  ExpectFlags(false, true, true);
  EXPECT_EQ(Control().m_service.m_nLastResult, RESULT_OK);
}

TEST_F(MailControlSeam, StopOutcomes) {
  const struct {
    const char* name;
    bool accepted;
    // What the service reports once the stop is accepted. A stop-pending reading costs one pause
    // and any other ends the wait: three pending readings, then stopped, make 3 pauses. The last
    // entry goes on being reported, so a lone SERVICE_STOP_PENDING runs into the limit.
    std::deque<DWORD> sequence;
    bool query_fails;
    bool result;
    int pauses;
  } cases[] = {
      {"stops at once", true, {SERVICE_STOPPED}, false, true, 0},
      {"pending three polls",
       true,
       {SERVICE_STOP_PENDING, SERVICE_STOP_PENDING, SERVICE_STOP_PENDING, SERVICE_STOPPED},
       false,
       true,
       3},
      {"refused", false, {}, false, false, 0},
      {"never leaves stop-pending",
       true,
       {SERVICE_STOP_PENDING},
       false,
       false,
       static_cast<int>(kStopWaitLimitMs / kStopPollMs)},
      {"ends up running again", true, {SERVICE_STOP_PENDING, SERVICE_RUNNING}, false, false, 1},
      {"status query fails in the wait", true, {}, true, false, 0},
  };
  for (const auto& c : cases) {
    CScriptedManager manager;
    manager.Edit([&](auto& s) {
      s.dwState = SERVICE_RUNNING;
      s.bStopAccepted = c.accepted;
      s.stopSequence = c.sequence;
      s.bQueryFailsAfterStop = c.query_fails;
    });
    std::vector<std::string> messages;
    CMailControl control("QelmoWeb", manager, [&](const std::string& t) { messages.push_back(t); });
    // Lets the worker's opening query pass first, so that the readings after the stop request are
    // those of Stop's own wait.
    manager.WaitForFirstQuery();
    EXPECT_EQ(control.Stop(), c.result) << c.name;
    EXPECT_EQ(manager.Pauses(), c.pauses) << c.name;
    EXPECT_EQ(manager.PausedMs(), c.pauses * kStopPollMs) << c.name;
    // Declared after the controller, the guard is released before the controller is destroyed;
    // held any longer, it could keep the worker from ending.
    CLockGuard guard(control.m_lock);
    // A stop that fails leaves the state at running, even in the case that times out in
    // stop-pending, which QueryState would have read as not running.
    EXPECT_EQ(control.m_nState, c.result ? SVC_NOT_RUNNING : SVC_RUNNING) << c.name;
    EXPECT_EQ(control.m_bCanStart, c.result) << c.name;
    EXPECT_EQ(control.m_bCanStop, !c.result) << c.name;
    // This records whether the request was accepted, not whether the service stopped: the
    // timed-out case returns false and still has RESULT_OK.
    EXPECT_EQ(control.m_service.m_nLastResult, c.accepted ? RESULT_OK : RESULT_FAILED) << c.name;
    EXPECT_TRUE(messages.empty()) << c.name;
  }
}

TEST_F(MailControlSeam, FailingQueryKeepsTheLastRecord) {
  manager_.Edit([](auto& s) { s.dwState = SERVICE_RUNNING; });
  EXPECT_TRUE(Control().QueryState());
  // The failure and the new state are scripted together, so no query can see the stop and the true
  // result below must come from the earlier record.
  manager_.Edit([](auto& s) {
    s.bQueryFails = true;
    s.dwState = SERVICE_STOPPED;
  });
  EXPECT_TRUE(Control().QueryState());
  EXPECT_EQ(State(), SVC_RUNNING);
  EXPECT_EQ(Control().m_service.m_nLastResult, RESULT_OK);
}

TEST_F(MailControlSeam, FailingQueryOnAFreshObjectReadsNotRunning) {
  manager_.Edit([](auto& s) {
    s.bQueryFails = true;
    s.dwState = SERVICE_RUNNING;
  });
  // Scripted to fail before construction, so the worker's first query fails as well and there is
  // no record to fall back on: the running service reads as not running.
  EXPECT_FALSE(Control().QueryState());
  EXPECT_EQ(State(), SVC_NOT_RUNNING);
}

TEST_F(MailControlSeam, RestartOnStoppedShowsStoppedThenStartsEvenWhenRefused) {
  manager_.Edit([](auto& s) { s.bStartAccepted = false; });
  Control().QueryState();
  // True comes from the stop half, for which an already stopped service is a success; the refused
  // start does not change it. The request count below shows that the start was still tried.
  EXPECT_TRUE(Control().Restart());
  EXPECT_EQ(messages_, std::vector<std::string>{kAlreadyStopped});
  EXPECT_EQ(manager_.StartRequests(), 1);
}

TEST_F(MailControlSeam, RestartStopsThenStarts) {
  manager_.Edit([](auto& s) {
    s.dwState = SERVICE_RUNNING;
    s.stopSequence = {SERVICE_STOP_PENDING, SERVICE_STOPPED};
  });
  Control().QueryState();
  EXPECT_TRUE(Control().Restart());
  EXPECT_EQ(manager_.StartRequests(), 1);
  EXPECT_EQ(State(), SVC_RUNNING);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(MailControlSeam, RestartOfUnavailableAskedNothing) {
  manager_.Edit([](auto& s) { s.bServiceOpens = false; });
  EXPECT_FALSE(Control().Restart());
  EXPECT_EQ(manager_.StartRequests(), 0);
}

TEST_F(MailControlSeam, WorkerRefreshesTheStateAndEndsAtOnce) {
  // The test calls no QueryState, so the changes of state it sees are the worker's. The poll that
  // follows allows 100 looks of 20 ms, since the query may have been made before its result is
  // stored.
  Control();
  // The worker's first query comes straight away.
  for (int i = 0; i < 100 && State() != SVC_NOT_RUNNING; ++i) Sleep(20);
  EXPECT_EQ(State(), SVC_NOT_RUNNING);
  manager_.Edit([](auto& s) { s.dwState = SERVICE_RUNNING; });
  const ULONGLONG changed = GetTickCount64();
  while (State() != SVC_RUNNING && GetTickCount64() - changed < 5000) Sleep(50);
  EXPECT_EQ(State(), SVC_RUNNING);
  // The worker's 2-second pause plus 900 ms of slack. The loop above gives up later, at 5000 ms,
  // so a slow worker fails here with its real delay.
  EXPECT_LE(GetTickCount64() - changed, 2900u);

  // Destruction cuts the worker's 2-second pause short and closes both handles.
  const ULONGLONG start = GetTickCount64();
  control_.reset();
  // Below the 2-second pause. The worker has just made a query, so nearly the whole pause lies
  // ahead, and sitting it out would break this limit.
  EXPECT_LT(GetTickCount64() - start, 1900u);
  EXPECT_EQ(manager_.OpenHandles(), 0);
}

}  // namespace
