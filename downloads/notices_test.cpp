// What a running download shows beside its progress bar, the tray notices
// of ended downloads, and the list commands on several selected rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "downloads/download_test_support.h"
#include "downloads/resource_name.h"
#include "host/files.h"

namespace downloads::testing {
namespace {

using host::TaskOutcome;

class ExtrasTest : public DownloadTest {
 protected:
  ExtrasTest() {
    app->Downloads().SetClock([this] { return sim.Now(); });
  }
  std::string Rate() const {
    const auto c = sim.Control(mw::kWindow, mw::kRateLabel);
    return c.visible ? c.text : "(hidden)";
  }
  // Hidden in the tray, as the minimise button does it.
  void Away() { ASSERT_TRUE(sim.Minimise(mw::kWindow)); }
  std::vector<std::string> Notices() const {
    std::vector<std::string> out;
    for (const auto& b : sim.TrayBalloons()) out.push_back(b.title + "|" + b.text);
    return out;
  }
  // Selects `rows` as Ctrl-clicks do.
  void SelectRows(const std::vector<int>& rows) {
    Select(-1);
    for (int r : rows) ASSERT_TRUE(sim.CtrlClickRow(mw::kWindow, mw::kDownloadList, r));
  }
  // Right-clicks the first selected row and chooses a ListMenu item.
  bool ListOnSelection(const char* item) {
    const auto sel = sim.ListSelectedRows(mw::Ctl(mw::kDownloadList));
    if (!sim.RightClickRow(mw::kWindow, mw::kDownloadList, sel.empty() ? 0 : sel.front()))
      return false;
    return sim.ChooseMenuItem(mw::kWindow, mw::kListMenu, item);
  }
  // Feeds the task `kbPerSecond` for `seconds`, in ticks of 100 ms;
  // `tenths` counts the tenths of a KB received.
  void Feed(int kbPerSecond, int seconds, int* tenths) {
    for (int t = 0; t < seconds * 10; ++t) {
      *tenths += kbPerSecond;
      net.SetReceived(static_cast<std::int64_t>(*tenths) * 1024 / 10);
      sim.Advance(100);
    }
  }
  // Back from the tray to delete `row`, then away again.
  void DeleteWhileAway(int row) {
    ASSERT_TRUE(sim.DoubleClickTray(mw::kWindow));
    ASSERT_TRUE(List(mw::kDeleteTask, row));
    Away();
  }
};

TEST_F(ExtrasTest, RateAndTimeLeftFollowTheTasksByteCount) {
  AddRows({{"甲", "1000KB"}});
  ASSERT_TRUE(Task(mw::kStartTask, 0));
  int tenths = 0;
  Feed(10, 1, &tenths);
  // Not yet enough of a span to tell.
  EXPECT_EQ(Rate(), "(hidden)");
  Feed(10, 3, &tenths);
  // Written once a second: as of 3.x s, 39 KB in, 961 KB to go.
  EXPECT_EQ(Rate(), "10.0 KB/s，剩余 1:37");
  // Faster: once the window holds only the new pace, so does the figure.
  Feed(20, 6, &tenths);
  EXPECT_EQ(Rate(), "20.0 KB/s，剩余 0:43");
  // No byte for a whole window: nothing to show.
  Feed(0, 7, &tenths);
  EXPECT_EQ(Rate(), "(hidden)");
  Feed(10, 3, &tenths);
  EXPECT_NE(Rate(), "(hidden)");

  // Paused: no figure; the end of the download takes it away too.
  ASSERT_TRUE(Task(mw::kPauseTask, 0));
  sim.Advance(10);
  EXPECT_EQ(Rate(), "(hidden)");
  ASSERT_TRUE(Task(mw::kContinueTask, 0));
  // A fresh average for the continued transfer: 190 KB at the pause.
  Feed(10, 3, &tenths);
  EXPECT_EQ(Rate(), "10.0 KB/s，剩余 1:19");
  net.FinishTask(TaskOutcome::Complete);
  sim.Advance(2000);
  EXPECT_EQ(Cell(0, mw::kColState), mw::kStateDone);
  EXPECT_EQ(Rate(), "(hidden)");
}

// A size text without kilobytes: the rate alone.
TEST_F(ExtrasTest, RateWithoutAKnownSize) {
  AddRows({{"甲", "大小未知"}});
  ASSERT_TRUE(Task(mw::kStartTask, 0));
  int tenths = 0;
  Feed(5, 3, &tenths);
  EXPECT_EQ(Rate(), "5.0 KB/s");
  // The label is written when its text changes, not at every tick.
  sim.ClearLog();
  Feed(5, 3, &tenths);
  EXPECT_EQ(sim.LogCount("SetText MainWindow/标签5"), 0);
}

struct NoticeCase {
  const char* name;
  bool away;
  bool complete;
  std::vector<std::string> expected;
};

void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class NoticeTest : public ::testing::TestWithParam<NoticeCase>, public Harness {};

TEST_P(NoticeTest, OneDownloadEnds) {
  const NoticeCase& c = GetParam();
  AddRows({{"甲", "10KB"}});
  ASSERT_TRUE(Task(mw::kStartTask, 0));
  if (c.away) {
    ASSERT_TRUE(sim.Minimise(mw::kWindow));
  }
  SetKb(c.complete ? 10 : 4);
  net.FinishTask(c.complete ? TaskOutcome::Complete : TaskOutcome::Failed);
  sim.Advance(2000);
  std::vector<std::string> shown;
  for (const auto& b : sim.TrayBalloons()) shown.push_back(b.title + "|" + b.text);
  EXPECT_EQ(shown, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeTest,
    ::testing::Values(NoticeCase{"OnViewComplete", false, true, {}},
                      NoticeCase{"OnViewFailed", false, false, {}},
                      NoticeCase{"AwayComplete", true, true, {"Kovrin宝盒|资源已下载完毕：甲"}},
                      NoticeCase{"AwayFailed", true, false, {"Kovrin宝盒|下载失败：甲"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A queue tells its end once: each of its rows ending is not worth a word.
TEST_F(ExtrasTest, AQueueEndsWithOneNotice) {
  struct Case {
    std::vector<bool> complete;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{true}, "资源已下载完毕：甲"},
      {{true, true, true}, "3个资源已下载完毕"},
      {{true, false, true}, "2个资源已下载完毕，1个下载失败"},
      {{false, false}, "2个资源下载失败"},
  };
  const std::vector<std::string> names = {"甲", "乙", "丙"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    sim.ListClear(mw::Ctl(mw::kDownloadList));
    for (std::size_t i = 0; i < c.complete.size(); ++i) AddRows({{names[i], "10KB"}});
    sim.SetVisible(mw::Ctl(""), true);
    const std::size_t before = sim.TrayBalloons().size();
    ASSERT_TRUE(Task(mw::kDownloadAll, 0));
    Away();
    for (bool complete : c.complete) {
      sim.Advance(100);
      SetKb(complete ? 10 : 2);
      net.FinishTask(complete ? TaskOutcome::Complete : TaskOutcome::Failed);
      sim.Advance(1);
      EXPECT_EQ(sim.TrayBalloons().size(), before);  // not while the queue goes on
      sim.Advance(1600);
    }
    sim.Advance(200);
    const auto shown = sim.TrayBalloons();
    ASSERT_EQ(shown.size(), before + 1);
    EXPECT_EQ(shown.back().text, c.expected);
    EXPECT_FALSE(Dm().queueRunning);
  }
}

TEST_F(ExtrasTest, AClickOnTheNoticeShowsTheWindowWithItsRow) {
  AddRows({{"甲", "10KB", mw::kStateDone}, {"乙", "10KB"}, {"丙", "10KB"}});
  ASSERT_TRUE(Task(mw::kStartTask, 2));
  // The catalog page is on view when the window goes away.
  ASSERT_TRUE(sim.ClickToolbarButton(mw::kWindow, mw::kToolbar, 2));
  Away();
  SetKb(10);
  net.FinishTask(TaskOutcome::Complete);
  sim.Advance(2000);
  ASSERT_EQ(Notices(), (std::vector<std::string>{"Kovrin宝盒|资源已下载完毕：丙"}));
  // A row above it leaves meanwhile: the notice still means 丙.
  ASSERT_TRUE(sim.DoubleClickTray(mw::kWindow));
  ASSERT_TRUE(List(mw::kDeleteTask, 0));
  ASSERT_TRUE(sim.ClickToolbarButton(mw::kWindow, mw::kToolbar, 2));
  Away();

  ASSERT_TRUE(sim.ClickTrayBalloon(mw::kWindow));
  EXPECT_TRUE(sim.Window(mw::kWindow).visible);
  EXPECT_EQ(sim.Control(mw::kWindow, mw::kDownloadList).selectedRows, std::vector<int>{1});
  EXPECT_EQ(sim.Control(mw::kWindow, mw::kToolbar).checkedButton, 0);
  EXPECT_EQ(sim.Control(mw::kWindow, mw::kDownloadList).bounds.top,
            sim.Control(mw::kWindow, mw::kCatalogList).bounds.top);
  // Clicked once; a second click has nothing to click on.
  EXPECT_FALSE(sim.ClickTrayBalloon(mw::kWindow));
}

TEST_F(ExtrasTest, ANoticeWhoseRowLeftSelectsNothing) {
  AddRows({{"甲", "10KB"}});
  ASSERT_TRUE(Task(mw::kStartTask, 0));
  Away();
  net.FinishTask(TaskOutcome::Failed);
  sim.Advance(2000);
  DeleteWhileAway(0);
  AddRows({{"乙", "10KB"}});
  ASSERT_TRUE(sim.ClickTrayBalloon(mw::kWindow));
  EXPECT_TRUE(sim.Window(mw::kWindow).visible);
  EXPECT_TRUE(sim.Control(mw::kWindow, mw::kDownloadList).selectedRows.empty());
}

struct SeveralCase {
  const char* name;
  const char* item;
  std::vector<int> selected;
  int answer;
  std::vector<std::string> left;   // names of the rows left
  std::vector<std::string> boxes;  // title|text of every box shown
};

void PrintTo(const SeveralCase& c, std::ostream* os) { *os << c.name; }

class SeveralRowsTest : public ::testing::TestWithParam<SeveralCase>, public Harness {};

TEST_P(SeveralRowsTest, DeleteAfterOneQuestion) {
  const SeveralCase& c = GetParam();
  AddRows({{"甲"}, {"乙"}, {"丙"}, {"../丁"}});
  // 甲 and 丙 have their packages; 乙 has none.
  host::CreateFolder(Folder());
  for (const char* name : {"甲", "丙"}) testing_support::WriteFileBytes(Package(name), "zip");
  Select(-1);
  for (int r : c.selected) ASSERT_TRUE(sim.CtrlClickRow(mw::kWindow, mw::kDownloadList, r));
  sim.ScriptAnswer(c.answer);
  ASSERT_TRUE(sim.RightClickRow(mw::kWindow, mw::kDownloadList, c.selected.back()));
  ASSERT_TRUE(sim.ChooseMenuItem(mw::kWindow, mw::kListMenu, c.item));
  EXPECT_EQ(Column(mw::kColName), c.left);
  std::vector<std::string> boxes;
  for (const auto& b : sim.MessageBoxes()) boxes.push_back(b.title + "|" + b.text);
  EXPECT_EQ(boxes, c.boxes);
  const bool filesGone = std::string(c.item) == mw::kDeleteTaskAndFile && c.answer == host::kMsgYes;
  for (const char* name : {"甲", "丙"}) {
    const bool selected = std::find(c.left.begin(), c.left.end(), name) == c.left.end();
    EXPECT_EQ(host::FileExists(Package(name)), !(filesGone && selected)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeveralRowsTest,
    ::testing::Values(SeveralCase{"Delete",
                                  mw::kDeleteTask,
                                  {0, 2},
                                  host::kMsgYes,
                                  {"乙", "../丁"},
                                  {"删除任务|是否删除选中的2个任务"}},
                      SeveralCase{"DeleteDeclined",
                                  mw::kDeleteTask,
                                  {0, 2},
                                  host::kMsgNo,
                                  {"甲", "乙", "丙", "../丁"},
                                  {"删除任务|是否删除选中的2个任务"}},
                      // Only the rows go; an unsafe name is a row like another here.
                      SeveralCase{"DeleteAll",
                                  mw::kDeleteTask,
                                  {0, 1, 2, 3},
                                  host::kMsgYes,
                                  {},
                                  {"删除任务|是否删除选中的4个任务"}},
                      SeveralCase{"WithFiles",
                                  mw::kDeleteTaskAndFile,
                                  {0, 1, 2},
                                  host::kMsgYes,
                                  {"../丁"},
                                  {"删除任务及文件|是否删除选中的3个任务及其已下载的文件",
                                   "文件|有1个任务的文件路径已被修改或已被删除"}},
                      SeveralCase{"WithFilesDeclined",
                                  mw::kDeleteTaskAndFile,
                                  {0, 2},
                                  host::kMsgNo,
                                  {"甲", "乙", "丙", "../丁"},
                                  {"删除任务及文件|是否删除选中的2个任务及其已下载的文件"}},
                      // The unsafe row stays, told once, as alone.
                      SeveralCase{"WithFilesUnsafe",
                                  mw::kDeleteTaskAndFile,
                                  {2, 3},
                                  host::kMsgYes,
                                  {"甲", "乙", "../丁"},
                                  {"删除任务及文件|是否删除选中的2个任务及其已下载的文件",
                                   std::string(kUnsafeNameTitle) + "|" + kUnsafeNameMessage}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtrasTest, OneSelectedRowKeepsTheSingleRowCommands) {
  AddRows({{"甲"}, {"乙"}});
  SelectRows({1});
  ASSERT_TRUE(ListOnSelection(mw::kDeleteTask));
  EXPECT_EQ(Column(mw::kColName), std::vector<std::string>{"甲"});
  EXPECT_TRUE(sim.MessageBoxes().empty());
}

TEST_F(ExtrasTest, StartTaskOnSeveralRowsQueuesThem) {
  AddRows({{"甲"}, {"乙"}, {"丙", "10KB", mw::kStateDone}, {"丁"}});
  SelectRows({1, 2, 3});
  ASSERT_TRUE(sim.PressEnterInList(mw::kWindow, mw::kDownloadList));
  ASSERT_TRUE(sim.ChooseMenuItem(mw::kWindow, mw::kTaskMenu, mw::kStartTask));
  EXPECT_EQ(States(), (std::vector<std::string>{mw::kStateNotDone, mw::kStateDownloading,
                                                mw::kStateDone, mw::kStateDownloading}));
  sim.Advance(100);
  EXPECT_EQ(Calls(), std::vector<std::string>{AddCall("jar", "乙")});
  SetKb(10);
  net.FinishTask(TaskOutcome::Complete);
  sim.Advance(1700);
  EXPECT_EQ(Calls(), (std::vector<std::string>{AddCall("jar", "乙"), AddCall("jar", "丁")}));
  SetKb(10);
  net.FinishTask(TaskOutcome::Complete);
  sim.Advance(1700);
  EXPECT_EQ(States(), (std::vector<std::string>{mw::kStateNotDone, mw::kStateDone, mw::kStateDone,
                                                mw::kStateDone}));
  EXPECT_FALSE(Dm().queueRunning);
}

}  // namespace
}  // namespace downloads::testing
