// The monitor on 时钟1 and 时钟3: writes the received kilobytes into the
// active row and the progress bar, and ends the download as the transfer
// ended: complete only with the whole package, failed with its reason.
#include <algorithm>
#include <string>
#include <string_view>

#include "common/main_window.h"
#include "common/text.h"
#include "downloads/download_manager.h"
#include "downloads/package_check.h"
#include "host/files.h"

namespace downloads {
namespace {

// The whole kilobytes before the size text's first upper-case "K"; a text
// without one gives 0.
int ExpectedKbOf(const std::string& sizeText) {
  const auto k = sizeText.find('K');
  if (k == std::string::npos) return 0;
  return common::TextToInt(std::string_view(sizeText).substr(0, k));
}

// Plain words for why a transfer failed.
std::string FailureText(host::TaskFailure why) {
  switch (why) {
    case host::TaskFailure::NotFound:
      return "服务器上没有这个资源";
    case host::TaskFailure::ServerRefused:
      return "服务器拒绝了下载请求";
    case host::TaskFailure::NotWritable:
      return "无法写入文件（磁盘已满或没有写入权限）";
    case host::TaskFailure::NameRefused:
      return "系统不接受这个文件名";
    case host::TaskFailure::TooManyNames:
      return "同名的文件太多，请整理下载目录";
    case host::TaskFailure::Stalled:
      return "连接一再中断，文件没有下载完整";
    case host::TaskFailure::TooLarge:
      return "文件远大于资源表所写的大小，已停止";
    case host::TaskFailure::CannotConnect:
    case host::TaskFailure::None:
      break;
  }
  return "无法连接服务器，请检查网络";
}

// 标签4 and 进度条1 side by side; a failure's words take the room of both.
constexpr int kLabelWidth = 64;
constexpr int kFailureWidth = 237;

}  // namespace

int DownloadManager::ReceivedKb() {
  if (!state_.mainDownload) return 0;
  return static_cast<int>(state_.mainDownload->DownloadedLength() / 1024);
}

void DownloadManager::MonitorTick(const char* timer) {
  // While this download runs the scheduler must not start another one.
  if (std::string_view(timer) == mw::kQueueMonitorTimer)
    services_.ui.SetTimerPeriod(mw::Ctl(mw::kQueueSchedulerTimer), 0);
  if (SettleEndedTransfer()) return;
  const host::TaskOutcome outcome =
      state_.mainDownload ? state_.mainDownload->LastOutcome() : host::TaskOutcome::None;
  // Running, or paused: the row keeps showing where it stopped, unless it
  // is gone.
  if (outcome != host::TaskOutcome::Running && state_.activeRow < 0)
    Abandon();
  else
    ReportProgress();
}

bool DownloadManager::SettleEndedTransfer() {
  if (!state_.mainDownload || state_.downloadActive != 1) return false;
  switch (state_.mainDownload->LastOutcome()) {
    case host::TaskOutcome::Complete:
      if (state_.packageCheck) {
        // The check runs on its own thread; the row waits for its word.
        if (!state_.packageCheck->done.load()) return true;
        const std::shared_ptr<PackageCheckJob> job = std::move(state_.packageCheck);
        if (state_.activeRow < 0)
          Abandon();
        else if (job->sound.load())
          Complete();
        else
          FailDamaged(job->path);
        return true;
      }
      if (!PlaceFinishedFile(state_.activeRow))
        Fail(host::TaskFailure::NotWritable);
      else if (!StartPackageCheck(state_.activeRow))
        Complete();
      return true;
    case host::TaskOutcome::Failed:
      Fail(state_.mainDownload->LastFailure());
      return true;
    case host::TaskOutcome::Running:
    case host::TaskOutcome::Stopped:
    case host::TaskOutcome::None:
      break;
  }
  return false;
}

void DownloadManager::ReportProgress() {
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  const int row = state_.activeRow;
  const int received = ReceivedKb();
  ui.ListSetCell(list, row, mw::kColProgress,
                 Cell(row, mw::kColSize) + "/" + std::to_string(received) + "KB");
  state_.expectedKb = ExpectedKbOf(Cell(row, mw::kColSize));
  // The size text is the catalog's rounded figure: the bar never overflows
  // when more than that arrives.
  ui.SetProgressMax(mw::Ctl(mw::kProgressBar), std::max(state_.expectedKb, received));
  ui.SetProgressPos(mw::Ctl(mw::kProgressBar), received);
  if (state_.mainDownload && state_.mainDownload->LastOutcome() == host::TaskOutcome::Running)
    ShowRate();
  else
    HideRate();
}

void DownloadManager::ShowRate() {
  const std::int64_t now = clock_();
  const std::int64_t bytes = state_.mainDownload->DownloadedLength();
  rate_.Sample(now, bytes);
  // A steady figure reads better than one that changes every tick.
  if (rateVisible_ && now - rateShownAt_ < 1000 && now >= rateShownAt_) return;
  const std::int64_t total = state_.expectedKb > 0 ? std::int64_t{state_.expectedKb} * 1024 : 0;
  const std::string text = RateText(rate_.BytesPerSecond(), bytes, total);
  if (text.empty()) {
    HideRate();
    return;
  }
  rateShownAt_ = now;
  auto& ui = services_.ui;
  if (text != rateShown_) ui.SetText(mw::Ctl(mw::kRateLabel), text);
  rateShown_ = text;
  if (!rateVisible_) ui.SetVisible(mw::Ctl(mw::kRateLabel), true);
  rateVisible_ = true;
}

void DownloadManager::HideRate() {
  if (rateVisible_) services_.ui.SetVisible(mw::Ctl(mw::kRateLabel), false);
  rateVisible_ = false;
}

void DownloadManager::Complete() {
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  const int row = state_.activeRow;
  const std::string size = Cell(row, mw::kColSize);
  ui.ListSetCell(list, row, mw::kColProgress, size + "/" + size);
  ui.ListSetCell(list, row, mw::kColState, mw::kStateDone);
  ui.SetProgressPos(mw::Ctl(mw::kProgressBar), 0);
  ShowProgress(false);
  RowEnded(row, true);
  EndDownload(true);
}

void DownloadManager::Fail(host::TaskFailure why) {
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  const int row = state_.activeRow;
  // What arrived stays the row's, to be continued by its next start.
  if (state_.mainDownload) RecordPart(row, state_.mainDownload->TaskState());
  ui.ListSetCell(list, row, mw::kColProgress,
                 Cell(row, mw::kColSize) + "/" + std::to_string(ReceivedKb()) + "KB");
  ui.ListSetCell(list, row, mw::kColState, mw::kStateFailed);
  ui.SetProgressPos(mw::Ctl(mw::kProgressBar), 0);
  ShowFailure("下载失败：" + FailureText(why));
  RowEnded(row, false);
  // The same pause as after a completion, so that a queue's failure can be
  // read before the next row starts.
  EndDownload(true);
}

bool DownloadManager::StartPackageCheck(int row) {
  if (!packageCheck_ || row < 0) return false;
  auto job = std::make_shared<PackageCheckJob>();
  job->path = RowFilePath(row);
  if (!IsZipPackage(job->path)) return false;
  state_.packageCheck = job;
  // The job and a copy of the check go with the thread: the manager may be
  // gone before it ends.
  services_.ui.StartThread([job, check = packageCheck_] {
    job->sound.store(check(job->path));
    job->done.store(true);
  });
  return true;
}

void DownloadManager::FailDamaged(const std::string& path) {
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  const int row = state_.activeRow;
  // Kept for a look, never deleted: the first free "<file>.damaged" name.
  for (int n = 0; n < 100; ++n) {
    const std::string aside = path + (n ? "(" + std::to_string(n) + ")" : "") + ".damaged";
    if (host::RenameNew(path, aside)) break;
  }
  ui.ListSetCell(list, row, mw::kColProgress,
                 Cell(row, mw::kColSize) + "/" + std::to_string(ReceivedKb()) + "KB");
  ui.ListSetCell(list, row, mw::kColState, mw::kStateFailed);
  ui.SetProgressPos(mw::Ctl(mw::kProgressBar), 0);
  ShowFailure("下载失败：文件已损坏");
  EndDownload(true);
}

void DownloadManager::Abandon() {
  services_.ui.SetProgressPos(mw::Ctl(mw::kProgressBar), 0);
  ShowProgress(false);
  EndDownload(false);
}

void DownloadManager::EndDownload(bool pause) {
  auto& ui = services_.ui;
  HideRate();
  rate_.Reset();
  // Both monitors: a continued queue download is watched by both.
  ui.SetTimerPeriod(mw::Ctl(mw::kSingleMonitorTimer), 0);
  ui.SetTimerPeriod(mw::Ctl(mw::kQueueMonitorTimer), 0);
  state_.activeRow = -1;
  state_.downloadActive = 0;
  // The window stays usable; commands and the other timers may run
  // meanwhile and start or stop something.
  if (pause) ui.WaitHandlingEvents(1500);
  if (state_.downloadActive == 0 && !Transferring()) ApplyIdleMenuState();
  // A forced stop during the pause ended the queue; it stays ended.
  if (state_.queueRunning) ui.SetTimerPeriod(mw::Ctl(mw::kQueueSchedulerTimer), 100);
}

void DownloadManager::ShowFailure(const std::string& text) {
  auto& ui = services_.ui;
  const auto label = mw::Ctl(mw::kProgressLabel);
  ui.SetVisible(mw::Ctl(mw::kProgressBar), false);
  ui.SetBounds(label, host::Bound::Width, kFailureWidth);
  ui.SetText(label, text);
  ui.SetVisible(label, true);
  state_.failureShown = true;
}

void DownloadManager::ShowProgressLabel() {
  auto& ui = services_.ui;
  const auto label = mw::Ctl(mw::kProgressLabel);
  ui.SetBounds(label, host::Bound::Width, kLabelWidth);
  ui.SetText(label, "下载进度：");
  state_.failureShown = false;
}

}  // namespace downloads
