// The title-bar buttons, the tray icon and the two ways to end the program.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/profile_file.h"
#include "common/text.h"
#include "shell/test_app_fixture.h"

namespace shell::testing {
namespace {

namespace fs = std::filesystem;
using host::Art;

// Each test starts the program on the shared simulated host `sim` and fake network `net`. The
// helpers fill download rows, start a transfer, and read the calls recorded on the fake's first
// download.
class TrayExitTest : public AppFixture {
 protected:
  void SetUp() override { StartApp(); }
  std::string Ini() const { return app->Services().config.iniPath; }
  // A row as the download list keeps it. Its 10KB size is what the saved progress later shows as
  // the total.
  void AddRow(const std::string& name, const std::string& state) {
    const auto list = mw::Ctl(mw::kDownloadList);
    const int n = sim.ListAppendRow(list);
    sim.ListSetCell(list, n, mw::kColName, name);
    sim.ListSetCell(list, n, mw::kColSize, "10KB");
    sim.ListSetCell(list, n, mw::kColState, state);
    sim.ListSetCell(list, n, mw::kColFolder, "jar");
  }
  // A double-click on the row opens the task menu, and its start item begins the transfer. The
  // fake then reports 3 * 1024 bytes received, and one tick lets the program pick that up. A save
  // made after this records the progress as 10KB/3KB.
  void StartDownload(int row) {
    ASSERT_TRUE(sim.DoubleClickRow(mw::kWindow, mw::kDownloadList, row));
    ASSERT_TRUE(sim.ChooseMenuItem(mw::kWindow, mw::kTaskMenu, mw::kStartTask));
    net.SetReceived(3 * 1024);
    sim.AdvanceToNextTick();
  }
  // The download state is shared with the transfer's thread. The calls are copied under its mutex
  // so the vector is never read while it is being appended to.
  std::vector<std::string> DownloadCalls() const {
    auto state = net.DownloadState(0);
    std::lock_guard lk(state->mutex);
    return state->calls;
  }
  bool Quit() {
    if (!sim.RightClickTray(mw::kWindow)) return false;
    return sim.ChooseMenuItem(mw::kWindow, mw::kTrayMenu, mw::kQuit);
  }
};

// With no rows, Close disconnects FTP once, asks nothing and saves nothing. The only download call
// is the exit routine's CloseDownload.
TEST_F(TrayExitTest, CloseWithAnEmptyListEndsWithoutAQuestion) {
  ASSERT_TRUE(sim.ClickButton(mw::kWindow, mw::kCloseButton));
  EXPECT_EQ(net.DisconnectFtpCalls(), 1);
  EXPECT_TRUE(sim.MessageBoxes().empty());
  EXPECT_EQ(sim.TrayIcon(), Art::None);
  EXPECT_TRUE(sim.Exited());
  EXPECT_EQ(sim.ExitCode(), 0);
  // The icon is cleared before the process ends, in the order RemoveTrayIconAndExit keeps.
  EXPECT_LT(sim.LogIndexOf("SetTrayIcon MainWindow None"), sim.LogIndexOf("ExitProcess 0"));
  EXPECT_FALSE(fs::exists(Ini()));
  EXPECT_EQ(DownloadCalls(), std::vector<std::string>{"CloseDownload"});
}

// The close box and the system's close command (Alt+F4, the taskbar) ask
// the same question and end the same way.
TEST_F(TrayExitTest, CloseWithRowsSavesTheListOnlyWhenAnsweredYes) {
  // An earlier list file in GBK with a count of 1 and one old entry. On Yes, the two rows
  // overwrite it: the count becomes 2 and entries 1 and 2 hold the row names. On No, its bytes
  // stay as they were.
  const std::string earlier = common::Utf8ToGbk("[记录1]\r\n记录=1\r\n[资源表1]\r\n内容=旧\r\n");
  // The program ends in every case, so each answer gets its own directory, host, network and App.
  for (const auto& [answer, bySystem] : {std::pair{host::kMsgYes, false},
                                         {host::kMsgNo, false},
                                         {host::kMsgYes, true},
                                         {host::kMsgNo, true}}) {
    const bool yes = answer == host::kMsgYes;
    SCOPED_TRACE(std::string(yes ? "Yes" : "No") + (bySystem ? " after Alt+F4" : ""));
    testing_support::TempDir runDir;
    host::sim::SimHost ui;
    host::sim::FakeNetwork network;
    App program(ui, network, TestConfig(runDir));
    program.Start();
    const std::string ini = program.Services().config.iniPath;
    testing_support::WriteFileBytes(ini, earlier);
    const auto list = mw::Ctl(mw::kDownloadList);
    for (const char* name : {"甲", "乙"}) {
      const int n = ui.ListAppendRow(list);
      ui.ListSetCell(list, n, mw::kColName, name);
      ui.ListSetCell(list, n, mw::kColState, mw::kStateNotDone);
    }
    // The queued answer is taken by the next message box.
    ui.ScriptAnswer(answer);
    if (bySystem)
      ASSERT_TRUE(ui.CloseByUser(mw::kWindow));
    else
      ASSERT_TRUE(ui.ClickButton(mw::kWindow, mw::kCloseButton));

    // A save that succeeds raises no second box, so the save question is the only one.
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    const auto box = ui.MessageBoxes()[0];
    EXPECT_EQ(box.text, "是否保存下载页面的资源信息");
    EXPECT_EQ(box.buttons, host::MsgButtons::YesNo);
    EXPECT_EQ(box.icon, host::MsgIcon::None);
    EXPECT_EQ(box.title, "保存");
    EXPECT_EQ(network.DisconnectFtpCalls(), 1);
    EXPECT_EQ(ui.TrayIcon(), Art::None);
    EXPECT_TRUE(ui.Exited());
    if (yes) {
      EXPECT_EQ(common::ReadIniValue(ini, "记录1", "记录"), "2");
      EXPECT_EQ(common::ReadIniValue(ini, "资源表1", "内容"), "甲");
      EXPECT_EQ(common::ReadIniValue(ini, "资源表2", "内容"), "乙");
    } else {
      EXPECT_EQ(testing_support::ReadFileBytes(ini), earlier);
    }
    // Threads started by this program finish before its host and network go out of scope at the
    // end of the iteration.
    ui.WaitForThreads();
  }
}

// The user asked for the list to be kept and it could not be: the program
// says so and ends only when told to; until then it stays as it was, and
// the next close asks again.
TEST_F(TrayExitTest, CloseAfterAFailedSaveEndsOnlyWhenTold) {
  // A directory at the list file's path makes the save fail.
  fs::create_directories(Ini());  // a folder where the file goes: no save
  AddRow("甲", mw::kStateNotDone);
  // No comes first because the program stays open after it. The same program is then closed again,
  // this time with Yes. Each round adds two boxes.
  for (const int answer : {host::kMsgNo, host::kMsgYes}) {
    const bool yes = answer == host::kMsgYes;
    SCOPED_TRACE(yes ? "Yes" : "No");
    // Boxes from the earlier round are counted so that only this round's are checked.
    const std::size_t before = sim.MessageBoxes().size();
    // Answers are consumed in order: this one goes to the save question, and the next to the
    // question raised by the failed save.
    sim.ScriptAnswer(host::kMsgYes);  // save the list
    sim.ScriptAnswer(answer);
    ASSERT_TRUE(sim.ClickButton(mw::kWindow, mw::kCloseButton));

    const auto boxes = sim.MessageBoxes();
    ASSERT_EQ(boxes.size(), before + 2);
    EXPECT_EQ(boxes.back().text, "下载列表没有保存成功，是否仍然退出");
    EXPECT_EQ(boxes.back().buttons, host::MsgButtons::YesNo);
    EXPECT_EQ(boxes.back().icon, host::MsgIcon::None);
    EXPECT_EQ(boxes.back().title, "保存");
    EXPECT_EQ(sim.Exited(), yes);
    // Staying never reaches RemoveTrayIconAndExit, so the program's icon remains in the tray.
    EXPECT_EQ(sim.TrayIcon(), yes ? Art::None : Art::ProgramIcon);
    EXPECT_EQ(sim.ListRowCount(mw::Ctl(mw::kDownloadList)), 1);
  }
}

// The close saves the running transfer with its state and its size/received progress. Only after
// that does the exit routine close the download, as its last call.
TEST_F(TrayExitTest, CloseDuringADownloadSavesItAsRunningThenStopsIt) {
  AddRow("甲", mw::kStateNotDone);
  StartDownload(0);
  sim.ScriptAnswer(host::kMsgYes);
  ASSERT_TRUE(sim.ClickButton(mw::kWindow, mw::kCloseButton));
  EXPECT_EQ(common::ReadIniValue(Ini(), "资源表1", "下载状态"), "正在下载");
  EXPECT_EQ(common::ReadIniValue(Ini(), "资源表1", "进度"), "10KB/3KB");
  EXPECT_EQ(DownloadCalls().back(), "CloseDownload");
  EXPECT_TRUE(sim.Exited());
  // Nothing runs after the end, and nothing crashes if the clock goes on.
  sim.Advance(100);
}

// The minimise button sets the minimised state, and the position change that follows hides the
// window. A single click on the tray does nothing. A double-click shows the window before
// restoring it, focuses it once, and centres it on the simulated 1280 by 800 screen.
TEST_F(TrayExitTest, MinimiseHidesToTheTrayAndDoubleClickBringsItBackCentred) {
  ASSERT_TRUE(sim.ClickButton(mw::kWindow, mw::kMinimiseButton));
  auto w = sim.Window(mw::kWindow);
  EXPECT_EQ(w.state, host::kWindowMinimised);
  EXPECT_FALSE(w.visible);

  EXPECT_TRUE(sim.SingleClickTray(mw::kWindow));
  EXPECT_FALSE(sim.Window(mw::kWindow).visible);

  const int focusBefore = sim.Window(mw::kWindow).focusCount;
  ASSERT_TRUE(sim.DoubleClickTray(mw::kWindow));
  w = sim.Window(mw::kWindow);
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(w.state, host::kWindowNormal);
  EXPECT_EQ(w.focusCount, focusBefore + 1);
  EXPECT_EQ(w.bounds.left, (1280 - w.bounds.width) / 2);
  EXPECT_EQ(w.bounds.top, (800 - w.bounds.height) / 2);
  EXPECT_LT(sim.LogIndexOf("SetVisible MainWindow 1"),
            sim.LogIndexOf("SetWindowState MainWindow 1"));

  // The system's own minimise hides it as well; a double-click on a window
  // already on screen centres it.
  ASSERT_TRUE(sim.Minimise(mw::kWindow));
  EXPECT_FALSE(sim.Window(mw::kWindow).visible);
  ASSERT_TRUE(sim.DoubleClickTray(mw::kWindow));
  // This moves the window while it is on screen. The position change leaves it visible, and the
  // next double-click centres it again from its new left edge of 3.
  sim.SetBounds(mw::Ctl(""), host::Bound::Left, 3);
  EXPECT_TRUE(sim.Window(mw::kWindow).visible);  // moving is no minimising
  ASSERT_TRUE(sim.DoubleClickTray(mw::kWindow));
  EXPECT_EQ(sim.Window(mw::kWindow).bounds.left, (1280 - w.bounds.width) / 2);
}

// Exactly one popup is recorded, marked as coming from the tray, and it stays open as the window's
// popup.
TEST_F(TrayExitTest, RightClickOnTheTrayIconPopsUpTheTrayMenu) {
  ASSERT_TRUE(sim.RightClickTray(mw::kWindow));
  const auto popups = sim.Popups();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].menu, mw::kTrayMenu);
  EXPECT_TRUE(popups[0].tray);
  EXPECT_EQ(sim.OpenPopup(mw::kWindow), mw::kTrayMenu);
}

// Pausing leaves the download active, so Quit still asks. A No keeps the program running.
TEST_F(TrayExitTest, QuitAsksOnlyWhileADownloadIsActive) {
  struct Case {
    const char* what;
    bool download;
    bool pause;
    // With -1, no answer is queued and exactly zero boxes are expected.
    int answer;  // -1: no question expected
    bool exits;
  };
  const std::vector<Case> cases = {
      {"nothing downloading", false, false, -1, true},
      {"downloading, Yes", true, false, host::kMsgYes, true},
      {"downloading, No", true, false, host::kMsgNo, false},
      {"paused, No", true, true, host::kMsgNo, false},
      {"paused, Yes", true, true, host::kMsgYes, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir runDir;
    host::sim::SimHost ui;
    host::sim::FakeNetwork network;
    App program(ui, network, TestConfig(runDir));
    program.Start();
    const auto list = mw::Ctl(mw::kDownloadList);
    ui.ListSetCell(list, ui.ListAppendRow(list), mw::kColName, "甲");
    ui.ListSetCell(list, 0, mw::kColFolder, "jar");
    // The start goes through the row's task menu, the same way StartDownload does it.
    if (c.download) {
      ASSERT_TRUE(ui.DoubleClickRow(mw::kWindow, mw::kDownloadList, 0));
      ASSERT_TRUE(ui.ChooseMenuItem(mw::kWindow, mw::kTaskMenu, mw::kStartTask));
    }
    if (c.pause) {
      ASSERT_TRUE(ui.DoubleClickRow(mw::kWindow, mw::kDownloadList, 0));
      ASSERT_TRUE(ui.ChooseMenuItem(mw::kWindow, mw::kTaskMenu, mw::kPauseTask));
    }
    if (c.answer >= 0) ui.ScriptAnswer(c.answer);
    ASSERT_TRUE(ui.RightClickTray(mw::kWindow));
    ASSERT_TRUE(ui.ChooseMenuItem(mw::kWindow, mw::kTrayMenu, mw::kQuit));

    const auto boxes = ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), c.answer >= 0 ? 1u : 0u);
    if (!boxes.empty()) {
      EXPECT_EQ(boxes[0].text, "目前有任务正在下载中，是否强行关闭");
      EXPECT_EQ(boxes[0].buttons, host::MsgButtons::YesNo);
      EXPECT_EQ(boxes[0].icon, host::MsgIcon::None);
      EXPECT_EQ(boxes[0].title, "关闭");
    }
    EXPECT_EQ(ui.Exited(), c.exits);
    // This way out neither saves nor removes the tray icon itself.
    EXPECT_FALSE(fs::exists(program.Services().config.iniPath));
    EXPECT_EQ(ui.TrayIcon(), Art::ProgramIcon);
    auto download = network.DownloadState(0);
    std::lock_guard lk(download->mutex);
    // The download is closed only when the program has ended.
    EXPECT_EQ(download->closed, c.exits);
    // Only for a running, unpaused download does the task remain while the program stays, and go
    // once it exits.
    if (c.download && !c.pause) {
      EXPECT_EQ(download->hasTask, !c.exits);
    }
    ui.WaitForThreads();
  }
}

}  // namespace
}  // namespace shell::testing
