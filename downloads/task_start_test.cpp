// Starting downloads: "开始任务", "全部任务下载", the scheduler on 时钟2 and
// the menu configurations they set.
#include <gtest/gtest.h>

#include <filesystem>

#include "downloads/download_test_support.h"
#include "downloads/resource_name.h"

namespace downloads::testing {
namespace {

using host::TaskOutcome;

// Enabled state of every item of both menus, in menu order.
struct MenuConfig {
  // Label that ExpectMenus prints with each failing item, so a failure shows which configuration
  // and which item differ.
  const char* name;
  std::vector<bool> taskMenu;  // 开始, 继续, 暂停, 全部, 强行停止
  std::vector<bool> listMenu;  // 打开文件, 删除, 删除及文件, 打开目录, 清空
};

// Menu checks and a helper that ends the running task; every test starts from the fixture's own
// harness, and table tests build a fresh Harness per case.
class StartTest : public DownloadTest {
 protected:
  // Both config vectors must hold at least five entries, matched by index to the item arrays
  // below, which are in the menus' own order.
  void ExpectMenus(const MenuConfig& config) {
    const char* task[] = {mw::kStartTask, mw::kContinueTask, mw::kPauseTask, mw::kDownloadAll,
                          mw::kForceStop};
    const char* list[] = {mw::kOpenFile, mw::kDeleteTask, mw::kDeleteTaskAndFile, mw::kOpenFolder,
                          mw::kClearList};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(sim.MenuItemEnabled(mw::kWindow, mw::kTaskMenu, task[i]), config.taskMenu[i])
          << config.name << ": " << task[i];
      EXPECT_EQ(sim.MenuItemEnabled(mw::kWindow, mw::kListMenu, list[i]), config.listMenu[i])
          << config.name << ": " << list[i];
    }
  }
  // Lets the running task deliver `kb` and end, then runs the monitor into
  // completion and past the scheduler's next tick.
  void FinishCurrent(std::uint32_t kb) {
    SetKb(kb);
    net.FinishTask(TaskOutcome::Complete);
    // The same 1700 ms is the span the pause test uses to let a completion run through and reach
    // the scheduler's next tick.
    sim.Advance(1700);
  }
};

// One selected row: only that row turns to downloading, and it runs on the single-row monitor
// timer, never the queue's.
TEST_F(StartTest, StartTaskDownloadsTheSelectedRow) {
  AddRows({{"甲", "100KB"}, {"乙", "200KB"}});
  // Asserting that the folder is absent first shows that the start itself creates it.
  ASSERT_FALSE(std::filesystem::exists(Folder()));
  ASSERT_TRUE(Task(mw::kStartTask, 1));

  EXPECT_EQ(Calls(), std::vector<std::string>{AddCall("jar", "乙")});
  EXPECT_TRUE(std::filesystem::is_directory(Folder()));
  EXPECT_EQ(States(), (std::vector<std::string>{mw::kStateNotDone, mw::kStateDownloading}));
  // StartTaskCommand passes this timer with a period of 1, while the queue's monitor stays off.
  EXPECT_EQ(Period(mw::kSingleMonitorTimer), 1);
  EXPECT_EQ(Period(mw::kQueueMonitorTimer), 0);
  EXPECT_TRUE(Visible(mw::kProgressLabel));
  EXPECT_TRUE(Visible(mw::kProgressBar));
  EXPECT_EQ(Dm().activeRow, 1);
  EXPECT_EQ(Dm().downloadActive, 1);
  EXPECT_EQ(Dm().expectedKb, 1);
  EXPECT_TRUE(app->Downloads().DownloadActive());
}

// Characters that would end or reinterpret a URL segment, such as a blank, '#', '?', '+' or '%',
// are percent-escaped, so folder and name each stay one segment; "100%41" becomes "100%2541" so
// its existing escape is not decoded.
TEST_F(StartTest, PackageAddressKeepsFolderAndNameEachOneSegment) {
  struct Case {
    const char* what;
    Row row;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"blank and GBK",
       {"甲 教程", "10KB", mw::kStateNotDone, "jar"},
       "http://content.test/jar/%BC%D7%20%BD%CC%B3%CC.zip"},
      {"fragment mark",
       {"C#教程", "10KB", mw::kStateNotDone, "jar"},
       "http://content.test/jar/C%23%BD%CC%B3%CC.zip"},
      {"percent escape stays literal",
       {"100%41", "10KB", mw::kStateNotDone, "jar"},
       "http://content.test/jar/100%2541.zip"},
      {"query and plus",
       {"a?b+c", "10KB", mw::kStateNotDone, "jar"},
       "http://content.test/jar/a%3Fb%2Bc.zip"},
      {"complete row downloads again",
       {"丙", "10KB", mw::kStateDone, "kovkaoti"},
       "http://content.test/kovkaoti/%B1%FB.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh harness per case, so the previous case's active row, folder and calls cannot leak
    // in.
    Harness h;
    h.AddRows({c.row});
    ASSERT_TRUE(h.Task(mw::kStartTask, 0));
    const auto& param = h.Dm().mainTaskParam;
    EXPECT_EQ(param.url, c.url);
    // The part file sits in the row's folder under the row's name.
    EXPECT_EQ(param.path, h.Part(c.row.name));
    EXPECT_EQ(h.Cell(0, mw::kColState), mw::kStateDownloading);
    EXPECT_EQ(h.Dm().activeRow, 0);
  }
}

// Each refusal comes before the busy menus and the progress bar are applied, so nothing has to be
// undone.
TEST_F(StartTest, RowsThatCannotBeDownloadedStartNothing) {
  struct Case {
    const char* what;
    Row row;
    int select;       // -1: no row selected
    std::string box;  // "" none
  };
  const std::vector<Case> cases = {
      {"restored row without folder", {"乙", "10KB", mw::kStatePaused, ""}, 0, kNoFolderMessage},
      {"unsafe name", {"../乙", "10KB", mw::kStateNotDone, "jar"}, 0, kUnsafeNameMessage},
      {"no row selected", {"丁", "10KB", mw::kStateNotDone, "jar"}, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.AddRows({c.row});
    ASSERT_TRUE(h.Task(mw::kStartTask, c.select));
    EXPECT_TRUE(h.Calls().empty());
    EXPECT_EQ(h.Cell(0, mw::kColState), c.row.state);
    EXPECT_EQ(h.Dm().downloadActive, 0);
    EXPECT_TRUE(h.Enabled(mw::kTaskMenu, mw::kStartTask));  // menus not left busy
    EXPECT_FALSE(h.Visible(mw::kProgressBar));
    const auto boxes = h.sim.MessageBoxes();
    // A refused row shows exactly one box with its reason; with no selection StartTaskCommand
    // returns silently.
    ASSERT_EQ(boxes.size(), c.box.empty() ? 0u : 1u);
    if (!c.box.empty()) {
      EXPECT_EQ(boxes[0].text, c.box);
    }
  }
}

TEST_F(StartTest, MenuConfigurationsThroughStartCompletionAndForcedStop) {
  const MenuConfig startUp{"start-up", {1, 0, 0, 1, 0}, {1, 1, 1, 1, 1}};
  const MenuConfig busy{"busy", {0, 1, 1, 1, 1}, {1, 0, 0, 1, 0}};
  const MenuConfig idle{"idle", {1, 0, 0, 1, 0}, {1, 1, 1, 1, 1}};
  // Same as idle except that 强行停止, the last task-menu item, stays enabled.
  const MenuConfig forced{"after 强行停止任务", {1, 0, 0, 1, 1}, {1, 1, 1, 1, 1}};
  AddRows({{"甲", "10KB"}, {"乙", "10KB"}});
  ExpectMenus(startUp);

  ASSERT_TRUE(Task(mw::kStartTask, 0));
  ExpectMenus(busy);
  // Delivering the full 10 KB that the size column names makes the row complete.
  FinishCurrent(10);
  EXPECT_EQ(Cell(0, mw::kColState), mw::kStateDone);
  ExpectMenus(idle);

  ASSERT_TRUE(Task(mw::kStartTask, 1));
  ExpectMenus(busy);
  ASSERT_TRUE(Task(mw::kForceStop, 1));
  ExpectMenus(forced);
}

TEST_F(StartTest, SecondStartWhileActiveIsRefusedWithAMessage) {
  AddRows({{"甲", "10KB"}, {"乙", "10KB"}});
  ASSERT_TRUE(Task(mw::kStartTask, 0));
  // The busy menu hides the command; it can still meet an active download
  // when the idle configuration comes back during a queue.
  sim.SelectRow(mw::kWindow, mw::kDownloadList, 1);
  sim.ClearLog();
  // Called directly because the busy menu disables 开始.
  app->Downloads().StartTaskCommand();

  ASSERT_EQ(sim.MessageBoxes().size(), 1u);
  const auto box = sim.MessageBoxes()[0];
  EXPECT_EQ(box.text, "不能同时下载多个文件，请单独下载");
  EXPECT_EQ(box.buttons, host::MsgButtons::Ok);
  EXPECT_EQ(box.icon, host::MsgIcon::Information);
  EXPECT_EQ(box.title, "提示");
  // The refusal comes from the downloadActive check, before StartRow, so no second AddTask is made
  // and row 1 stays as it was.
  EXPECT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Cell(1, mw::kColState), mw::kStateNotDone);
  EXPECT_EQ(Dm().activeRow, 0);
}

TEST_F(StartTest, DownloadAllQueuesUnfinishedAndFailedRowsAndStartsTheTopmost) {
  AddRows({{"完", "10KB", mw::kStateDone},
           {"甲", "10KB", mw::kStateNotDone},
           {"停", "10KB", mw::kStatePaused},
           {"续", "10KB", mw::kStateContinued},
           {"败", "10KB", mw::kStateFailed},
           {"乙", "10KB", mw::kStateNotDone}});
  // A stale value shows that QueueRows resets it to 0.
  Dm().lastFinishedRow = 7;
  ASSERT_TRUE(Task(mw::kDownloadAll, 0));
  // Only not-done and failed rows are queued; paused and continued rows keep their states.
  EXPECT_EQ(States(), (std::vector<std::string>{mw::kStateDone, mw::kStateDownloading,
                                                mw::kStatePaused, mw::kStateContinued,
                                                mw::kStateDownloading, mw::kStateDownloading}));
  EXPECT_EQ(Dm().lastFinishedRow, 0);
  EXPECT_EQ(Period(mw::kQueueSchedulerTimer), 100);
  EXPECT_TRUE(Calls().empty());

  // The scheduler timer has a period of 100 ms, so nothing starts at 99 ms and the top queued row
  // starts at 100.
  sim.Advance(99);
  EXPECT_TRUE(Calls().empty());
  sim.Advance(1);
  EXPECT_EQ(Calls(), std::vector<std::string>{AddCall("jar", "甲")});
  // SchedulerTick turns its own timer off first; it is set again only by QueueRows or a later
  // hand-over.
  EXPECT_EQ(Period(mw::kQueueSchedulerTimer), 0);
  EXPECT_EQ(Period(mw::kQueueMonitorTimer), 1);
  EXPECT_EQ(Period(mw::kSingleMonitorTimer), 0);
  EXPECT_EQ(Dm().activeRow, 1);
  // The scan counts rows from 1: row 0 is complete, giving 1, and the scan breaks at row 1 before
  // reaching any other.
  EXPECT_EQ(Dm().lastFinishedRow, 1);
  EXPECT_TRUE(Visible(mw::kProgressBar));
  EXPECT_FALSE(sim.MenuItemEnabled(mw::kWindow, mw::kTaskMenu, mw::kStartTask));
}

TEST_F(StartTest, QueueRunsEveryQueuedRowThenReturnsToIdle) {
  // The complete 5 KB row is skipped by the queue, which is why its progress cell below stays
  // empty.
  AddRows({{"甲", "10KB"}, {"完", "5KB", mw::kStateDone}, {"乙", "20KB"}, {"丙", "30KB"}});
  ASSERT_TRUE(Task(mw::kDownloadAll, 0));
  sim.Advance(100);
  FinishCurrent(10);
  FinishCurrent(20);
  ASSERT_EQ(Calls().size(), 3u);
  // Between queued rows the download stays active, so menus and bar do not flicker to idle.
  EXPECT_TRUE(Dm().downloadActive);
  FinishCurrent(30);

  EXPECT_EQ(Calls(), (std::vector<std::string>{AddCall("jar", "甲"), AddCall("jar", "乙"),
                                               AddCall("jar", "丙")}));
  EXPECT_EQ(States(), std::vector<std::string>(4, mw::kStateDone));
  EXPECT_EQ(Cell(2, mw::kColProgress), "20KB/20KB");
  EXPECT_EQ(Cell(1, mw::kColProgress), "");  // never touched
  EXPECT_EQ(Dm().downloadActive, 0);
  // On the last tick all four rows are complete, so the scan records 4 and, starting nothing, ends
  // the queue.
  EXPECT_EQ(Dm().lastFinishedRow, 4);
  EXPECT_FALSE(Visible(mw::kProgressBar));
  EXPECT_FALSE(Visible(mw::kProgressLabel));
  // Ending the queue also sets the bar back to 0 before hiding it.
  EXPECT_EQ(sim.Control(mw::kWindow, mw::kProgressBar).progressPos, 0);
  for (const char* timer :
       {mw::kSingleMonitorTimer, mw::kQueueSchedulerTimer, mw::kQueueMonitorTimer})
    EXPECT_EQ(Period(timer), 0);
  ExpectMenus({"idle", {1, 0, 0, 1, 0}, {1, 1, 1, 1, 1}});
}

TEST_F(StartTest, SchedulerEndsTheQueueWhenNoQueuedRowIsLeft) {
  // Nothing downloads in any of these, so nothing may look busy.
  const std::vector<std::pair<const char*, std::vector<Row>>> cases = {
      {"empty list", {}},
      {"every row complete", {{"甲", "1KB", mw::kStateDone}, {"乙", "1KB", mw::kStateDone}}},
      {"paused row above a complete last row",
       {{"甲", "1KB", mw::kStatePaused}, {"乙", "1KB", mw::kStateDone}}},
      {"last row paused", {{"甲", "1KB", mw::kStateDone}, {"乙", "1KB", mw::kStatePaused}}},
      {"last row continued", {{"甲", "1KB", mw::kStateDone}, {"乙", "1KB", mw::kStateContinued}}},
      {"queued row without folder", {{"甲", "1KB", mw::kStateDownloading, ""}}},
  };
  for (const auto& [what, rows] : cases) {
    SCOPED_TRACE(what);
    Harness h;
    h.AddRows(rows);
    if (rows.empty()) {
      // The task menu is opened on a row, so with no rows the command is called directly.
      h.app->Downloads().DownloadAllCommand();  // the popup needs a row
    } else {
      ASSERT_TRUE(h.Task(mw::kDownloadAll, 0));
    }
    h.sim.Advance(100);
    EXPECT_TRUE(h.Calls().empty());
    EXPECT_EQ(h.Dm().downloadActive, 0);
    EXPECT_FALSE(h.Dm().queueRunning);
    EXPECT_EQ(h.Period(mw::kQueueSchedulerTimer), 0);
    EXPECT_EQ(h.Period(mw::kQueueMonitorTimer), 0);
    EXPECT_FALSE(h.Visible(mw::kProgressBar));
    EXPECT_TRUE(h.Enabled(mw::kTaskMenu, mw::kStartTask));
    EXPECT_TRUE(h.Enabled(mw::kListMenu, mw::kClearList));
    // No row may be left marked downloading once the queue is over.
    for (const auto& state : h.States()) EXPECT_NE(state, mw::kStateDownloading);
  }
}

// The scheduler always scans from the top, so the order in which rows were queued does not matter.
TEST_F(StartTest, TopmostQueuedRowGoesFirstWhateverWasQueuedEarlier) {
  // 乙 was queued before; 甲 is queued now but stands higher.
  AddRows({{"甲", "10KB", mw::kStateNotDone}, {"乙", "10KB", mw::kStateDownloading}});
  ASSERT_TRUE(Task(mw::kDownloadAll, 0));
  sim.Advance(100);
  EXPECT_EQ(Calls(), std::vector<std::string>{AddCall("jar", "甲")});
  FinishCurrent(10);
  EXPECT_EQ(Calls(), (std::vector<std::string>{AddCall("jar", "甲"), AddCall("jar", "乙")}));
}

TEST_F(StartTest, DownloadAllDuringAStartedDownloadWaitsForIt) {
  AddRows({{"甲", "10KB"}, {"乙", "10KB"}});
  ASSERT_TRUE(Task(mw::kStartTask, 0));
  SetKb(2);
  // One millisecond lets the single monitor (period 1) show the 2 KB received.
  sim.Advance(1);
  ASSERT_TRUE(Task(mw::kDownloadAll, 1));
  // The scheduler's tick at 100 ms returns early while the started download transfers, so nothing
  // else starts.
  sim.Advance(500);
  // One owner of the active row: the started download goes on alone.
  EXPECT_EQ(Calls(), std::vector<std::string>{AddCall("jar", "甲")});
  EXPECT_EQ(Dm().activeRow, 0);
  // Row 0 shows its 10 KB size against the 2 KB received so far.
  EXPECT_EQ(Cell(0, mw::kColProgress), "10KB/2KB");
  EXPECT_EQ(Cell(1, mw::kColState), mw::kStateDownloading);  // queued

  // Its end hands over to the queue.
  FinishCurrent(10);
  EXPECT_EQ(Cell(0, mw::kColState), mw::kStateDone);
  EXPECT_EQ(Calls(), (std::vector<std::string>{AddCall("jar", "甲"), AddCall("jar", "乙")}));
  EXPECT_EQ(Dm().activeRow, 1);
  // The hand-over runs row 1 on the queue's monitor timer, not the single-row one.
  EXPECT_EQ(Period(mw::kQueueMonitorTimer), 1);
}

TEST_F(StartTest, CommandsDuringThePauseAfterACompletionAreNotUndone) {
  struct Case {
    const char* what;
    const char* item;  // chosen 500 ms into the pause
    int row;
    bool downloadingAfter;
  };
  const std::vector<Case> cases = {
      {"forced stop ends the queue", mw::kForceStop, 2, false},
      {"全部任务下载 keeps the menus busy", mw::kDownloadAll, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.AddRows({{"甲", "10KB"}, {"乙", "10KB"}, {"丙", "10KB", mw::kStateDone}});
    ASSERT_TRUE(h.Task(mw::kDownloadAll, 0));
    h.sim.Advance(100);
    // Fires 500 ms after the running task completes, while the completion's pause is still
    // running.
    h.sim.At(500, [&] { h.Task(c.item, c.row); });
    h.SetKb(10);
    h.net.FinishTask(TaskOutcome::Complete);
    h.sim.Advance(1700);
    EXPECT_EQ(h.Cell(0, mw::kColState), mw::kStateDone);
    // A forced stop leaves the first call alone; 全部任务下载 lets the queue go on to row 1.
    EXPECT_EQ(h.Calls().size(), c.downloadingAfter ? 2u : 1u);
    EXPECT_EQ(h.Dm().downloadActive, c.downloadingAfter ? 1 : 0);
    // The menus show what really runs.
    EXPECT_EQ(h.Enabled(mw::kTaskMenu, mw::kStartTask), !c.downloadingAfter);
    EXPECT_EQ(h.Enabled(mw::kTaskMenu, mw::kPauseTask), c.downloadingAfter);
    if (!c.downloadingAfter) {
      // The forced stop takes row 1 out of the queue, back to not done.
      EXPECT_EQ(h.Cell(1, mw::kColState), mw::kStateNotDone);
      // Five more seconds show that no later tick starts it again.
      h.sim.Advance(5000);
      EXPECT_EQ(h.Calls().size(), 1u);  // stays stopped
    }
  }
}

}  // namespace
}  // namespace downloads::testing
