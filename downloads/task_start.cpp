// The start of a download: "开始任务" for the selected row (for several
// selected rows, their queue), "全部任务下载" and the scheduler on 时钟2 that
// starts queued rows one after another.
#include <string_view>
#include <vector>

#include "common/main_window.h"
#include "common/paths.h"
#include "common/text.h"
#include "downloads/download_manager.h"
#include "downloads/resource_name.h"
#include "host/files.h"

namespace downloads {
namespace {

// Rows that "全部任务下载" queues: never downloaded, or failed.
bool Queueable(const std::string& state) {
  return state == mw::kStateNotDone || state == mw::kStateFailed;
}

// Bytes a package of this size text has at least: the catalog's figure is
// whole kilobytes, rounded either way.
std::int64_t MinLengthOf(const std::string& sizeText) {
  const auto k = sizeText.find('K');
  if (k == std::string::npos) return 0;
  const std::int64_t kb = common::TextToInt(std::string_view(sizeText).substr(0, k));
  return kb > 1 ? (kb - 1) * 1024 : 0;
}

}  // namespace

bool DownloadManager::StartRow(int row, const char* monitorTimer, int periodMs) {
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  auto& download = state_.mainDownload;
  if (!download || Transferring()) return false;
  state_.packageCheck.reset();  // a check left by a forced stop is no one's now
  auto& param = state_.mainTaskParam;
  param.url = PackageUrl(row);
  const std::string folder = FolderPath();
  if (!host::FileExists(folder)) host::CreateFolder(folder);
  param.minLength = MinLengthOf(Cell(row, mw::kColSize));

  bool started;
  std::string file;
  if (host::ResumeState part; RowResumeState(row, param.url, &part)) {
    // The row's own part: continued where the server still has the same
    // file, started over where it changed.
    param.path = part.path;
    started = download->ResumeTask(param, part);
  } else {
    DropStalePart(row);
    file = ChooseRowFile(row);
    param.path = file.empty() ? std::string() : common::JoinPath(folder, file + ".part");
    started = file.empty() || download->AddTask(param);
  }
  // Another task still held: its bytes must not show in this row.
  if (!started) return false;
  state_.mainResumeState = host::ResumeState{};
  if (!file.empty()) {
    ui.ListSetCell(list, row, mw::kColFile, file);
    RecordPart(row, {});
  }

  state_.activeRow = row;
  rate_.Reset();
  ui.ListSetCell(list, row, mw::kColState, mw::kStateDownloading);
  state_.downloadActive = 1;
  state_.expectedKb = 1;
  ShowProgressLabel();
  if (param.path.empty()) {
    // Every numbered name is taken: nothing was started.
    Fail(host::TaskFailure::TooManyNames);
    return true;
  }
  ui.SetTimerPeriod(mw::Ctl(monitorTimer), periodMs);
  return true;
}

void DownloadManager::StartTaskCommand() {
  // Several rows: they go into the queue, one download after another.
  if (const std::vector<int> rows = SelectedRows(); rows.size() > 1) {
    QueueRows(rows);
    return;
  }
  const int row = SelectedRow();
  // Refused before anything changes, so the menus do not stay busy with
  // nothing downloading.
  if (row < 0) return;
  if (state_.downloadActive == 1 || Transferring()) {
    RefuseSecondDownload();
    return;
  }
  if (RefuseRow(row)) return;
  ApplyBusyMenuState();
  ShowProgress(true);
  if (!StartRow(row, mw::kSingleMonitorTimer, 1)) {
    RefuseSecondDownload();
    if (state_.downloadActive != 1) {
      ShowProgress(false);
      ApplyIdleMenuState();
    }
  }
}

void DownloadManager::DownloadAllCommand() {
  std::vector<int> rows(services_.ui.ListRowCount(mw::Ctl(mw::kDownloadList)));
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) rows[row] = row;
  QueueRows(rows);
}

void DownloadManager::QueueRows(const std::vector<int>& rows) {
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  bool unsafe = false, noFolder = false;
  for (int row : rows) {
    const std::string state = Cell(row, mw::kColState);
    if (!Queueable(state) && state != mw::kStateDownloading) continue;
    // Left as they are; the scheduler passes over them.
    if (!IsSafeResourceName(Cell(row, mw::kColName))) {
      unsafe = true;
      continue;
    }
    if (Cell(row, mw::kColFolder).empty()) {
      noFolder = true;
      continue;
    }
    if (Queueable(state)) ui.ListSetCell(list, row, mw::kColState, mw::kStateDownloading);
  }
  state_.lastFinishedRow = 0;
  if (!state_.queueRunning) tally_ = {};
  state_.queueRunning = true;
  if (unsafe) RefuseUnsafeName();
  if (noFolder)
    ui.MessageBox(kNoFolderMessage, host::MsgButtons::Ok, host::MsgIcon::Information,
                  kUnsafeNameTitle);
  ui.SetTimerPeriod(mw::Ctl(mw::kQueueSchedulerTimer), 100);
}

void DownloadManager::SchedulerTick() {
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  ui.SetTimerPeriod(mw::Ctl(mw::kQueueSchedulerTimer), 0);
  if (!state_.queueRunning) return;
  ApplyBusyMenuState();
  ShowProgress(true);
  // A download started by "开始任务" is still transferring: the queue goes
  // on when it ends, never beside it.
  if (Transferring()) return;
  bool started = false;
  const int count = ui.ListRowCount(list);
  for (int i = 1; i <= count; ++i) {
    const int row = i - 1;
    const std::string state = Cell(row, mw::kColState);
    if (state == mw::kStateDone) state_.lastFinishedRow = i;
    if (state != mw::kStateDownloading) continue;
    // Never started; a row that cannot be downloaded cannot hold the queue.
    if (!IsSafeResourceName(Cell(row, mw::kColName)) || Cell(row, mw::kColFolder).empty()) {
      ui.ListSetCell(list, row, mw::kColState, mw::kStateNotDone);
      continue;
    }
    started = StartRow(row, mw::kQueueMonitorTimer, 1);
    break;
  }
  if (!started) {
    // No queued row is left: the queue is over.
    state_.queueRunning = false;
    ui.SetProgressPos(mw::Ctl(mw::kProgressBar), 0);
    state_.downloadActive = 0;
    ShowProgress(false);
    ApplyIdleMenuState();
    QueueEnded();
  }
}

}  // namespace downloads
