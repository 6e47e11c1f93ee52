// What the status board shows for each pair of service states, and the
// shape of its log time stamps.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "common_control.h"
#include "res/resource.h"
#include "status_board.h"

namespace {

// The state constants index the expected tables directly, mail first and web second, so their
// values must stay 0, 1 and 2 in the order given below.
TEST(StatusBoardTest, SummaryAndIconForEveryStatePair) {
  const char* mail[] = {"请确认Mail服务是否安装\r\n", "Mail服务正在运行\r\n",
                        "Mail服务停止运行\r\n"};
  const char* web[] = {"请确认web配置服务是否安装", "web配置服务正在运行", "web配置服务停止运行"};
  // Indexed by state: SVC_UNAVAILABLE, SVC_RUNNING, SVC_NOT_RUNNING.
  const UINT icons[3][3] = {
      {IDI_TRAY_NOT_INSTALLED, IDI_TRAY_ONE_MISSING, IDI_TRAY_ONE_MISSING},
      {IDI_TRAY_ONE_MISSING, IDI_TRAY_RUNNING, IDI_TRAY_ONE_RUNNING},
      {IDI_TRAY_ONE_MISSING, IDI_TRAY_ONE_RUNNING, IDI_TRAY_STOPPED},
  };
  std::size_t nLongest = 0;
  for (int m : {SVC_UNAVAILABLE, SVC_RUNNING, SVC_NOT_RUNNING}) {
    for (int w : {SVC_UNAVAILABLE, SVC_RUNNING, SVC_NOT_RUNNING}) {
      std::string strSummary = MakeStatusSummary(m, w);
      EXPECT_EQ(strSummary, std::string(mail[m]) + web[w]) << m << "," << w;
      EXPECT_EQ(ChooseTrayIcon(m, w), icons[m][w]) << m << "," << w;
      nLongest = std::max(nLongest, strSummary.size());
    }
  }
  // The longest pair is both services unavailable: the mail line has 9 Chinese characters, 4
  // letters and the line break, 24 bytes; the web line has 11 and 3 letters, 25 bytes.
  EXPECT_EQ(nLongest, 49u);  // two bytes to a Chinese character
  // Pins the numeric resource ids, which the table above names only by constant.
  EXPECT_EQ(icons[0][0], 144u);
  EXPECT_EQ(icons[1][1], 130u);
  EXPECT_EQ(icons[2][2], 136u);
  EXPECT_EQ(icons[1][2], 145u);
  EXPECT_EQ(icons[1][0], 146u);
}

// Image order differs from state order: state 0, unavailable, has image 2.
TEST(StatusBoardTest, StateImages) {
  EXPECT_EQ(StateImage(SVC_RUNNING), 0);
  EXPECT_EQ(StateImage(SVC_NOT_RUNNING), 1);
  EXPECT_EQ(StateImage(SVC_UNAVAILABLE), 2);
}

TEST(StatusBoardTest, TimeStampHasTwoDigitYear) {
  std::string strStamp = CStatusBoard::MakeTimeStamp();
  // regex_match must cover the whole string, so a four-digit year or trailing text fails.
  EXPECT_TRUE(std::regex_match(strStamp, std::regex(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << strStamp;
}

}  // namespace
