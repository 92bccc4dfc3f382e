/*
 * Builds and runs the download manager's plumbing: a default monotonic clock, creating and closing
 * the single download handle, and wiring the main window's list events, both menus and the three
 * timers to the commands. Small helpers read list cells and turn a row into its server address and
 * local package path. RowRemoved keeps the remembered row numbers pointing at the same rows after
 * a deletion. StopTask and the refusal boxes are shared by the command handlers.
 */
#include "downloads/download_manager.h"

#include <chrono>

#include "common/main_window.h"
#include "common/paths.h"
#include "common/text.h"
#include "downloads/resource_name.h"

namespace downloads {

// The default clock counts milliseconds of steady_clock, so the rate shown is unaffected by
// wall-clock changes; SetClock replaces it.
DownloadManager::DownloadManager(common::Services& services, std::function<void()> discardStore)
    : services_(services), discardStore_(std::move(discardStore)), clock_([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }) {}

DownloadManager::~DownloadManager() = default;

void DownloadManager::StartUp() {
  // Every field, including any queue flag or active row left from before, starts over before a new
  // handle is made.
  state_ = DownloadState{};
  state_.mainDownload = services_.net.CreateDownload();
  state_.mainTaskParam = host::TaskParam{};
}

void DownloadManager::Exit() {
  // The handle is closed before it is released, so a running transfer stops first; a second call
  // finds no handle and only clears the two records again.
  if (state_.mainDownload) {
    state_.mainDownload->CloseDownload();
    state_.mainDownload.reset();
  }
  state_.mainResumeState = host::ResumeState{};
  state_.mainTaskParam = host::TaskParam{};
}

void DownloadManager::Bind(host::WindowDef& mainWindow) {
  auto& events = mainWindow.events;
  // Wraps each argument-less command in a handler that ignores the event's arguments; `events` is
  // only borrowed while Bind runs.
  auto on = [&events](const char* control, host::Event event, const char* item,
                      std::function<void()> action) {
    events.push_back(
        {control, event, item, [action = std::move(action)](const host::EventArgs&) { action(); }});
  };
  auto& ui = services_.ui;

  on(mw::kDownloadList, host::Event::RowActivated, "",
     [&ui] { ui.PopupMenu(mw::kWindow, mw::kTaskMenu); });
  on(mw::kDownloadList, host::Event::RightClicked, "", [&ui] {
    // On an empty list a right click shows no menu.
    if (ui.ListRowCount(mw::Ctl(mw::kDownloadList)) > 0) ui.PopupMenu(mw::kWindow, mw::kListMenu);
  });

  const auto chosen = host::Event::MenuItemChosen;
  on(mw::kTaskMenu, chosen, mw::kStartTask, [this] { StartTaskCommand(); });
  on(mw::kTaskMenu, chosen, mw::kContinueTask, [this] { ContinueTaskCommand(); });
  on(mw::kTaskMenu, chosen, mw::kPauseTask, [this] { PauseTaskCommand(); });
  on(mw::kTaskMenu, chosen, mw::kDownloadAll, [this] { DownloadAllCommand(); });
  on(mw::kTaskMenu, chosen, mw::kForceStop, [this] { ForceStopCommand(); });
  on(mw::kListMenu, chosen, mw::kOpenFile, [this] { OpenFileCommand(); });
  on(mw::kListMenu, chosen, mw::kDeleteTask, [this] { DeleteTaskCommand(); });
  on(mw::kListMenu, chosen, mw::kDeleteTaskAndFile, [this] { DeleteTaskAndFileCommand(); });
  on(mw::kListMenu, chosen, mw::kOpenFolder, [this] { OpenFolderCommand(); });
  on(mw::kListMenu, chosen, mw::kClearList, [this] { ClearListCommand(); });

  // Both monitor timers share one handler, which is told which timer fired.
  on(mw::kSingleMonitorTimer, host::Event::TimerElapsed, "",
     [this] { MonitorTick(mw::kSingleMonitorTimer); });
  on(mw::kQueueSchedulerTimer, host::Event::TimerElapsed, "", [this] { SchedulerTick(); });
  on(mw::kQueueMonitorTimer, host::Event::TimerElapsed, "",
     [this] { MonitorTick(mw::kQueueMonitorTimer); });
}

int DownloadManager::SelectedRow() {
  return services_.ui.ListSelectedRow(mw::Ctl(mw::kDownloadList));
}

std::vector<int> DownloadManager::SelectedRows() {
  return services_.ui.ListSelectedRows(mw::Ctl(mw::kDownloadList));
}

std::string DownloadManager::Cell(int row, int col) {
  return services_.ui.ListGetCell(mw::Ctl(mw::kDownloadList), row, col);
}

// For example, contentBaseUrl + "jar/" + the encoded "a+b c?d.zip" gives one segment per part.
std::string DownloadManager::PackageUrl(int row) {
  // Folder and name each stay one path segment whatever they hold ("#",
  // "?", "%", blanks), sent as the catalog's GBK bytes.
  return services_.config.contentBaseUrl + common::EncodeUrlSegment(Cell(row, mw::kColFolder)) +
         "/" + common::EncodeUrlSegment(Cell(row, mw::kColName) + ".zip");
}

std::string DownloadManager::FolderPath() const {
  return common::ResourceFolder(services_.config.runDirectory);
}

std::string DownloadManager::PackagePath(const std::string& name) const {
  return common::JoinPath(FolderPath(), name + ".zip");
}

// With a tracked row of 5: removing row 3 gives 4, removing row 5 gives -1 (row gone), removing
// row 7 leaves 5; a negative row changes nothing.
void DownloadManager::RowRemoved(int row) {
  if (row < 0) return;
  auto follow = [row](auto& tracked) {
    if (tracked < 0) return;
    if (row == tracked)
      tracked = -1;
    else if (row < tracked)
      --tracked;
  };
  // A monitor whose row is gone writes nowhere and ends once nothing
  // transfers.
  follow(state_.activeRow);
  follow(tally_.lastRow);
  follow(noticeRow_);
}

bool DownloadManager::Transferring() {
  // Only a Running outcome counts; a handle that finished, failed or was stopped does not.
  return state_.mainDownload && state_.mainDownload->LastOutcome() == host::TaskOutcome::Running;
}

void DownloadManager::StopTask() {
  // The row keeps what arrived, to be continued by its next start.
  if (state_.mainDownload && state_.mainDownload->StopTask(state_.mainResumeState, 2))
    RecordPart(state_.activeRow, state_.mainResumeState);
}

void DownloadManager::RefuseSecondDownload() {
  services_.ui.MessageBox("不能同时下载多个文件，请单独下载", host::MsgButtons::Ok,
                          host::MsgIcon::Information, "提示");
}

// The name is checked before the folder, so a row with both faults shows only the name box; true
// means a box was shown.
bool DownloadManager::RefuseRow(int row) {
  if (!IsSafeResourceName(Cell(row, mw::kColName))) {
    RefuseUnsafeName();
    return true;
  }
  if (Cell(row, mw::kColFolder).empty()) {
    services_.ui.MessageBox(kNoFolderMessage, host::MsgButtons::Ok, host::MsgIcon::Information,
                            kUnsafeNameTitle);
    return true;
  }
  return false;
}

void DownloadManager::RefuseUnsafeName() {
  services_.ui.MessageBox(kUnsafeNameMessage, host::MsgButtons::Ok, host::MsgIcon::Information,
                          kUnsafeNameTitle);
}

}  // namespace downloads
