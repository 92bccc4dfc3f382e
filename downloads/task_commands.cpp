// The commands that steer a download (暂停任务, 继续任务, 强行停止任务) and
// those of the list menu. Each acts on the row selected when it runs; the
// two that delete act on every selected row.
#include <string>
#include <vector>

#include "common/main_window.h"
#include "downloads/download_manager.h"
#include "downloads/resource_name.h"
#include "host/files.h"

namespace downloads {

void DownloadManager::PauseTaskCommand() {
  auto& ui = services_.ui;
  // A transfer that ended since the last tick is not paused but settled,
  // as the monitor would have done.
  if (SettleEndedTransfer()) return;
  // The paused row is the one whose transfer stops, whichever is selected.
  const int row = state_.activeRow >= 0 ? state_.activeRow : SelectedRow();
  const bool stopped = Transferring();
  StopTask();
  HideRate();
  // Only 时钟1: a queue download's 时钟3 goes on ticking.
  ui.SetTimerPeriod(mw::Ctl(mw::kSingleMonitorTimer), 0);
  if (stopped) ui.ListSetCell(mw::Ctl(mw::kDownloadList), row, mw::kColState, mw::kStatePaused);
}

void DownloadManager::ContinueTaskCommand() {
  auto& ui = services_.ui;
  const int row = SelectedRow();
  if (row < 0) return;
  if (Transferring()) {
    // Something runs already; it needs no continuing, and a second
    // transfer cannot run beside it.
    if (row != state_.activeRow) RefuseSecondDownload();
    return;
  }
  if (RefuseRow(row)) return;
  // The row continues its own part where it can; otherwise it starts
  // afresh.
  ApplyBusyMenuState();
  ShowProgress(true);
  if (StartRow(row, mw::kSingleMonitorTimer, 100))
    ui.ListSetCell(mw::Ctl(mw::kDownloadList), row, mw::kColState, mw::kStateContinued);
}

void DownloadManager::ForceStopCommand() {
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  const int row = SelectedRow();
  StopTask();
  HideRate();
  ui.SetTimerPeriod(mw::Ctl(mw::kSingleMonitorTimer), 0);
  ui.SetTimerPeriod(mw::Ctl(mw::kQueueSchedulerTimer), 0);
  ui.SetTimerPeriod(mw::Ctl(mw::kQueueMonitorTimer), 0);
  state_.queueRunning = false;
  ui.ListDeleteRow(list, row);
  RowRemoved(row);
  // Nothing downloads any more: rows that said so (the one that was
  // transferring, the queued ones) are not finished; "全部任务下载" takes them
  // up again from the top.
  const int count = ui.ListRowCount(list);
  for (int r = 0; r < count; ++r) {
    const std::string state = Cell(r, mw::kColState);
    if (state == mw::kStateDownloading || state == mw::kStateContinued)
      ui.ListSetCell(list, r, mw::kColState, mw::kStateNotDone);
  }
  state_.activeRow = -1;
  ui.SetEnabled(mw::Item(mw::kTaskMenu, mw::kStartTask), true);
  ui.SetEnabled(mw::Item(mw::kTaskMenu, mw::kContinueTask), false);
  ui.SetEnabled(mw::Item(mw::kTaskMenu, mw::kPauseTask), false);
  ui.SetEnabled(mw::Item(mw::kListMenu, mw::kOpenFile), true);
  ui.SetEnabled(mw::Item(mw::kListMenu, mw::kOpenFolder), true);
  ui.SetEnabled(mw::Item(mw::kListMenu, mw::kDeleteTask), true);
  ui.SetEnabled(mw::Item(mw::kListMenu, mw::kDeleteTaskAndFile), true);
  ui.SetEnabled(mw::Item(mw::kListMenu, mw::kClearList), true);
  state_.downloadActive = 0;
  ui.SetVisible(mw::Ctl(mw::kProgressBar), false);
  ui.SetVisible(mw::Ctl(mw::kProgressLabel), false);
}

void DownloadManager::OpenFileCommand() {
  const int row = SelectedRow();
  if (!IsSafeResourceName(Cell(row, mw::kColName))) {
    RefuseUnsafeName();
    return;
  }
  // The file the row wrote; whether it exists is the shell's business. A row
  // with no file of its own has nothing to open.
  if (const std::string path = RowFilePath(row); !path.empty()) services_.ui.ShellOpen(path);
}

void DownloadManager::DeleteTaskCommand() {
  if (const std::vector<int> rows = SelectedRows(); rows.size() > 1) {
    DeleteRows(rows, false);
    return;
  }
  const int row = SelectedRow();
  // Only the deleted row's own transfer stops; another row's goes on.
  if (row >= 0 && row == state_.activeRow) StopTask();
  services_.ui.ListDeleteRow(mw::Ctl(mw::kDownloadList), row);
  RowRemoved(row);
}

void DownloadManager::DeleteTaskAndFileCommand() {
  auto& ui = services_.ui;
  if (const std::vector<int> rows = SelectedRows(); rows.size() > 1) {
    DeleteRows(rows, true);
    return;
  }
  const int row = SelectedRow();
  const std::string name = Cell(row, mw::kColName);
  if (!IsSafeResourceName(name)) {
    RefuseUnsafeName();
    return;
  }
  if (row >= 0 && row == state_.activeRow) StopTask();
  // The row's own files only: its package, or what it had of it.
  bool existed = false;
  DeleteRowFiles(row, &existed);
  if (!existed) {
    ui.MessageBox("文件路径已被修改或已被删除", host::MsgButtons::Ok, host::MsgIcon::Information,
                  "文件");
  }
  ui.ListDeleteRow(mw::Ctl(mw::kDownloadList), row);
  RowRemoved(row);
}

void DownloadManager::DeleteRows(const std::vector<int>& rows, bool withFiles) {
  auto& ui = services_.ui;
  const std::string count = std::to_string(rows.size());
  const int answer =
      withFiles
          ? ui.MessageBox("是否删除选中的" + count + "个任务及其已下载的文件",
                          host::MsgButtons::YesNo, host::MsgIcon::None, mw::kDeleteTaskAndFile)
          : ui.MessageBox("是否删除选中的" + count + "个任务", host::MsgButtons::YesNo,
                          host::MsgIcon::None, mw::kDeleteTask);
  if (answer != host::kMsgYes) return;
  bool refused = false;
  int missing = 0;
  // From the bottom up, so that the rows still to go keep their indices.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const int row = *it;
    // A row whose name could reach outside the folder keeps its files and
    // its place, as it does alone.
    if (withFiles && !IsSafeResourceName(Cell(row, mw::kColName))) {
      refused = true;
      continue;
    }
    if (row == state_.activeRow) StopTask();
    if (withFiles) {
      bool existed = false;
      DeleteRowFiles(row, &existed);
      if (!existed) ++missing;
    }
    ui.ListDeleteRow(mw::Ctl(mw::kDownloadList), row);
    RowRemoved(row);
  }
  if (refused) RefuseUnsafeName();
  if (missing > 0) {
    ui.MessageBox("有" + std::to_string(missing) + "个任务的文件路径已被修改或已被删除",
                  host::MsgButtons::Ok, host::MsgIcon::Information, "文件");
  }
}

void DownloadManager::OpenFolderCommand() { services_.ui.ShellOpen(FolderPath()); }

void DownloadManager::ClearListCommand() {
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  const int answer =
      ui.MessageBox("是否删除所有已下载文件", host::MsgButtons::YesNo, host::MsgIcon::None, "清空");
  if (answer == host::kMsgYes) {
    bool refused = false;
    const int count = ui.ListRowCount(list);
    for (int row = 0; row < count; ++row) {
      if (!IsSafeResourceName(Cell(row, mw::kColName))) {
        refused = true;
        continue;
      }
      // Only the row's own files; a missing one is passed over.
      DeleteRowFiles(row, nullptr);
    }
    if (refused) RefuseUnsafeName();
    if (discardStore_) discardStore_();
    ui.ListClear(list);
  } else {
    ui.ListClear(list);
    if (discardStore_) discardStore_();
  }
  // No row is left for a monitor to write into, nor for a new row to receive
  // the old download's progress or continue its transfer.
  state_.activeRow = -1;
  state_.mainResumeState = host::ResumeState{};
}

}  // namespace downloads
