// The start of a download: "开始任务" for the selected row, "全部任务下载"
// and the scheduler on 时钟2 that starts queued rows one after another.
#include <string_view>

#include "common/main_window.h"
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

}  // namespace

bool DownloadManager::StartRow(int row, const char* monitorTimer, int periodMs) {
  auto& ui = services_.ui;
  auto& download = state_.mainDownload;
  if (!download) return false;
  auto& param = state_.mainTaskParam;
  param.url = PackageUrl(row);
  const std::string folder = FolderPath();
  if (!host::FileExists(folder)) host::CreateFolder(folder);
  param.path = PackagePath(Cell(row, mw::kColName));

  bool started;
  if (row == state_.resumeRow && !state_.mainResumeState.empty()) {
    // This row's own stopped transfer, into the file it was writing.
    started = download->ResumeTask(param, state_.mainResumeState);
  } else if (const std::int64_t size = host::FileSize(param.path);
             size > 0 && Cell(row, mw::kColState) != mw::kStateDone) {
    // A part that an earlier run or a failed try left behind: continue it
    // where the server allows instead of starting a numbered copy.
    host::ResumeState part;
    part.url = common::EncodeUrl(param.url);
    part.path = param.path;
    part.received = size;
    started = download->ResumeTask(param, part);
  } else {
    started = download->AddTask(param);
  }
  // Another task still held: its bytes must not show in this row.
  if (!started) return false;
  state_.mainResumeState = host::ResumeState{};
  state_.resumeRow = -1;

  state_.activeRow = row;
  ui.ListSetCell(mw::Ctl(mw::kDownloadList), row, mw::kColState, mw::kStateDownloading);
  state_.downloadActive = 1;
  state_.expectedKb = 1;
  ShowProgressLabel();
  ui.SetTimerPeriod(mw::Ctl(monitorTimer), periodMs);
  return true;
}

void DownloadManager::StartTaskCommand() {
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
  if (!StartRow(row, mw::kTimer1, 1)) {
    RefuseSecondDownload();
    if (state_.downloadActive != 1) {
      ShowProgress(false);
      ApplyIdleMenuState();
    }
  }
}

void DownloadManager::DownloadAllCommand() {
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  bool unsafe = false, noFolder = false;
  const int count = ui.ListRowCount(list);
  for (int row = 0; row < count; ++row) {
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
  state_.queueRunning = true;
  if (unsafe) RefuseUnsafeName();
  if (noFolder)
    ui.MessageBox(kNoFolderMessage, host::MsgButtons::Ok, host::MsgIcon::Information,
                  kUnsafeNameTitle);
  ui.SetTimerPeriod(mw::Ctl(mw::kTimer2), 100);
}

void DownloadManager::SchedulerTick() {
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  ui.SetTimerPeriod(mw::Ctl(mw::kTimer2), 0);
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
    started = StartRow(row, mw::kTimer3, 1);
    break;
  }
  if (!started) {
    // No queued row is left: the queue is over.
    state_.queueRunning = false;
    ui.SetProgressPos(mw::Ctl(mw::kProgressBar), 0);
    state_.downloadActive = 0;
    ShowProgress(false);
    ApplyIdleMenuState();
  }
}

}  // namespace downloads
