// The monitor on 时钟1 and 时钟3: progress texts, the expected size read
// from the row, completion and the hand-over to the scheduler.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "downloads/download_test_support.h"

namespace downloads::testing {
namespace {

using host::TaskOutcome;

class MonitorTest : public DownloadTest {};

// The size text is the catalog's rounded figure: it drives the progress
// text and the bar, never the completion.
TEST(MonitorSizeText, ProgressFollowsTheSizeTextCompletionFollowsTheTransfer) {
  constexpr std::uint32_t kMiB = 1024 * 1024;
  struct Case {
    std::string size;
    std::uint32_t body;  // bytes the server holds
    std::uint32_t mid;   // bytes in when the first ticks run
    std::string midText;
    int barMax;
  };
  const std::vector<Case> cases = {
      {"10240KB", 10 * kMiB + 100, 10 * kMiB, "10240KB/10240KB", 10240},  // size reached early
      {"10241KB", 10 * kMiB + 100, 10 * kMiB, "10241KB/10240KB", 10241},  // never reached
      {"123KB", 200 * 1024, 150 * 1024, "123KB/150KB", 150},              // more than announced
      {"12.5KB", 13000, 3072, "12.5KB/3KB", 12},
      {"0KB", 5000, 0, "0KB/0KB", 0},
      {"500kb", 5000, 2048, "500kb/2KB", 2},  // only an upper-case "K" counts
      {"", 5000, 1024, "/1KB", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("size text \"" + c.size + "\"");
    Harness h;
    h.AddRows({{"甲", c.size}});
    const std::string body(c.body, 'z');
    h.net.Serve(Harness::Url("jar", "甲"), body);
    ASSERT_TRUE(h.Task(mw::kStartTask, 0));
    h.net.SetReceived(c.mid);
    h.sim.Advance(50);
    EXPECT_EQ(h.Cell(0, mw::kColProgress), c.midText);
    EXPECT_EQ(h.Cell(0, mw::kColState), mw::kStateDownloading);
    const auto bar = h.sim.Control(mw::kWindow, mw::kProgressBar);
    EXPECT_EQ(bar.progressMax, c.barMax);
    EXPECT_EQ(bar.progressPos, static_cast<int>(c.mid / 1024));
    EXPECT_EQ(h.Dm().downloadActive, 1);

    h.net.FinishTask(TaskOutcome::Complete);
    h.sim.AdvanceToNextTick();
    EXPECT_EQ(h.Cell(0, mw::kColProgress), c.size + "/" + c.size);
    EXPECT_EQ(h.Cell(0, mw::kColState), mw::kStateDone);
    EXPECT_TRUE(h.FileText("甲") == body);  // whole when it says so
  }
}

TEST_F(MonitorTest, CompletionRunsItsStepsInOrder) {
  AddRows({{"甲", "10KB"}});
  ASSERT_TRUE(Task(mw::kStartTask, 0));
  SetKb(4);
  sim.AdvanceToNextTick();
  SetKb(10);
  net.FinishTask(TaskOutcome::Complete);
  sim.ClearLog();
  sim.AdvanceToNextTick();

  const std::vector<std::string> steps = {
      "ListSetCell MainWindow/超级列表框2 0 2 10KB/10KB",
      "ListSetCell MainWindow/超级列表框2 0 3 已下载完毕",
      "SetProgressPos MainWindow/进度条1 0",
      "SetVisible MainWindow/标签4 0",
      "SetVisible MainWindow/进度条1 0",
      "SetTimerPeriod MainWindow/时钟1 0",
      "WaitHandlingEvents 1500",
      "SetMenuItemEnabled MainWindow/TaskMenu 开始任务 1",
  };
  int previous = -1;
  for (const auto& step : steps) {
    const int at = sim.LogIndexOf(step);
    EXPECT_GT(at, previous) << step;
    previous = at;
  }
  EXPECT_EQ(sim.LogIndexOf("SetTimerPeriod MainWindow/时钟2"), -1);  // 时钟1 hands over nothing
  EXPECT_EQ(Dm().activeRow, -1);
  EXPECT_EQ(Dm().downloadActive, 0);
  EXPECT_EQ(Period(mw::kSingleMonitorTimer), 0);
  // The wait kept the window's clock running.
  EXPECT_GE(sim.Now(), 1502);
}

TEST_F(MonitorTest, QueueMonitorStopsTheSchedulerWhileItRunsAndRestartsItAtCompletion) {
  AddRows({{"甲", "10KB"}, {"乙", "10KB"}});
  ASSERT_TRUE(Task(mw::kDownloadAll, 0));
  sim.Advance(100);
  // Something set the scheduler going again mid-download: the next tick
  // stops it before it can start a second download.
  sim.SetTimerPeriod(mw::Ctl(mw::kQueueSchedulerTimer), 100);
  sim.AdvanceToNextTick();
  EXPECT_EQ(Period(mw::kQueueSchedulerTimer), 0);

  SetKb(10);
  net.FinishTask(TaskOutcome::Complete);
  sim.ClearLog();
  sim.AdvanceToNextTick();
  EXPECT_EQ(Cell(0, mw::kColState), mw::kStateDone);
  EXPECT_EQ(Period(mw::kQueueMonitorTimer), 0);
  EXPECT_EQ(Period(mw::kQueueSchedulerTimer), 100);
  EXPECT_LT(sim.LogIndexOf("WaitHandlingEvents 1500"),
            sim.LogIndexOf("SetTimerPeriod MainWindow/时钟2 100"));
  sim.Advance(100);
  EXPECT_EQ(Calls(), (std::vector<std::string>{AddCall("jar", "甲"), AddCall("jar", "乙")}));
}

// "继续任务" after a pause during a queue adds 时钟1 to 时钟3; whichever sees
// the end first completes the row, both stop, and the queue goes on.
TEST_F(MonitorTest, ContinuedQueueDownloadIsCompletedOnceAndTheQueueGoesOn) {
  AddRows({{"甲", "10KB"}, {"乙", "10KB"}, {"丙", "10KB"}});
  ASSERT_TRUE(Task(mw::kDownloadAll, 0));
  sim.Advance(100);
  SetKb(3);
  sim.AdvanceToNextTick();
  ASSERT_TRUE(Task(mw::kPauseTask, 0));
  sim.Advance(50);  // 时钟3 goes on showing where it stopped
  EXPECT_EQ(Cell(0, mw::kColState), mw::kStatePaused);
  EXPECT_EQ(Cell(0, mw::kColProgress), "10KB/3KB");
  ASSERT_TRUE(Task(mw::kContinueTask, 0));
  EXPECT_EQ(Period(mw::kSingleMonitorTimer), 100);
  EXPECT_EQ(Period(mw::kQueueMonitorTimer), 1);
  EXPECT_EQ(Cell(0, mw::kColState), mw::kStateContinued);

  SetKb(10);
  net.FinishTask(TaskOutcome::Complete);
  sim.ClearLog();
  sim.AdvanceToNextTick();
  EXPECT_EQ(sim.LogCount("ListSetCell MainWindow/超级列表框2 0 3 已下载完毕"), 1);
  EXPECT_EQ(Period(mw::kSingleMonitorTimer), 0);
  EXPECT_EQ(Period(mw::kQueueMonitorTimer), 0);
  EXPECT_EQ(States(), (std::vector<std::string>{mw::kStateDone, mw::kStateDownloading,
                                                mw::kStateDownloading}));
  sim.Advance(200);
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{AddCall("jar", "甲"), "StopTask",
                                      "ResumeTask " + Url("jar", "甲") + " " + Part("甲") + " 3072",
                                      AddCall("jar", "乙")}));
  EXPECT_EQ(Dm().activeRow, 1);
}

TEST(MonitorFailure, AFailedTransferEndsTheDownloadAndSaysWhy) {
  struct Case {
    host::TaskFailure why;
    std::string label;
  };
  const std::vector<Case> cases = {
      {host::TaskFailure::NotFound, "下载失败：服务器上没有这个资源"},
      {host::TaskFailure::CannotConnect, "下载失败：无法连接服务器，请检查网络"},
      {host::TaskFailure::NotWritable, "下载失败：无法写入文件（磁盘已满或没有写入权限）"},
      {host::TaskFailure::NameRefused, "下载失败：系统不接受这个文件名"},
      {host::TaskFailure::ServerRefused, "下载失败：服务器拒绝了下载请求"},
      {host::TaskFailure::TooLarge, "下载失败：文件远大于资源表所写的大小，已停止"},
  };
  for (const auto& c : cases) {
    for (const char* how : {mw::kStartTask, mw::kDownloadAll}) {
      SCOPED_TRACE(c.label + " after " + how);
      Harness h;
      h.AddRows({{"甲", "0KB"}, {"乙", "10KB"}});
      h.net.ServeFailure(Harness::Url("jar", "甲"), c.why);
      ASSERT_TRUE(h.Task(how, 0));
      // The queue's scheduler starts it first; the monitor's tick ends it.
      EXPECT_TRUE(h.sim.AdvanceUntil([&] { return h.Cell(0, mw::kColState) == mw::kStateFailed; }));
      EXPECT_EQ(h.Cell(0, mw::kColProgress), "0KB/0KB");
      EXPECT_EQ(h.Label(), c.label);
      EXPECT_TRUE(h.Visible(mw::kProgressLabel));
      EXPECT_FALSE(h.Visible(mw::kProgressBar));
      EXPECT_EQ(h.FileText("甲"), "(none)");
      EXPECT_TRUE(h.sim.MessageBoxes().empty());
      h.sim.Advance(1600);
      if (std::string(how) == mw::kStartTask) {
        // Over: idle, and the row can be started again.
        EXPECT_EQ(h.Dm().downloadActive, 0);
        EXPECT_EQ(h.Period(mw::kSingleMonitorTimer), 0);
        EXPECT_TRUE(h.Enabled(mw::kTaskMenu, mw::kStartTask));
        EXPECT_TRUE(h.Enabled(mw::kListMenu, mw::kClearList));
        h.net.Serve(Harness::Url("jar", "甲"), "now there");
        ASSERT_TRUE(h.Task(mw::kStartTask, 0));
        EXPECT_EQ(h.Label(), "下载进度：");
        h.net.FinishTask(TaskOutcome::Complete);
        h.sim.AdvanceToNextTick();
        EXPECT_EQ(h.Cell(0, mw::kColState), mw::kStateDone);
        EXPECT_EQ(h.FileText("甲"), "now there");
      } else {
        // The queue moves on to the next row.
        EXPECT_EQ(h.Dm().activeRow, 1);
        EXPECT_EQ(h.Cell(1, mw::kColState), mw::kStateDownloading);
        EXPECT_EQ(h.Calls().back(), h.AddCall("jar", "乙"));
      }
    }
  }
}

// A partial file that a failed try (or an earlier run) left is continued,
// not copied under a numbered name.
TEST(MonitorFailure, AFailedRowStartedAgainContinuesItsPartialFile) {
  Harness h;
  h.AddRows({{"甲", "10KB"}});
  const std::string body = std::string(6000, 'a') + std::string(4240, 'b');
  h.net.Serve(Harness::Url("jar", "甲"), body);
  ASSERT_TRUE(h.Task(mw::kStartTask, 0));
  h.net.SetReceived(6000);
  h.net.FinishTask(TaskOutcome::Failed, 0, host::TaskFailure::CannotConnect);
  h.sim.Advance(1700);
  ASSERT_EQ(h.Cell(0, mw::kColState), mw::kStateFailed);

  ASSERT_TRUE(h.Task(mw::kStartTask, 0));
  EXPECT_EQ(h.Calls().back(),
            "ResumeTask " + Harness::Url("jar", "甲") + " " + h.Part("甲") + " 6000");
  h.net.FinishTask(TaskOutcome::Complete);
  h.sim.AdvanceToNextTick();
  EXPECT_EQ(h.Cell(0, mw::kColState), mw::kStateDone);
  EXPECT_TRUE(h.FileText("甲") == body);
  EXPECT_FALSE(std::filesystem::exists(common::JoinPath(h.Folder(), "甲(1).zip")));
}

}  // namespace
}  // namespace downloads::testing
