// The download manager: the program-wide download state, its start-up and
// exit routines, the start of a download and the queue, the monitors and
// the commands of TaskMenu and ListMenu.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/services.h"
#include "downloads/transfer_rate.h"
#include "host/layout.h"
#include "host/network.h"

namespace downloads {

// The file name of a row's package: "<name>.zip", or with n > 0 the
// numbered "<name>(n).zip" taken when that name is in use.
std::string PackageFileName(const std::string& name, int n);
// True when `file` is a name a row called `name` may have chosen.
bool IsRowFileName(const std::string& name, const std::string& file);

// Tells whether a finished package (the placed file, UTF-8 path) is what
// it claims to be. Runs on a thread of its own.
using PackageCheck = std::function<bool(const std::string& path)>;

// A check of a finished package under way; the thread that runs it and the
// monitor share it.
struct PackageCheckJob {
  std::string path;
  std::atomic<bool> done{false};
  std::atomic<bool> sound{false};
};

// Program-wide variables.
struct DownloadState {
  std::unique_ptr<host::Download> mainDownload;
  host::TaskParam mainTaskParam;
  host::ResumeState mainResumeState;
  std::int32_t activeRow = -1;
  std::int32_t downloadActive = 0;
  std::int32_t expectedKb = 1;
  std::int32_t lastFinishedRow = 0;
  // From "全部任务下载" until the queue is over or stopped by force: every
  // end of a download hands over to the scheduler while it is set.
  bool queueRunning = false;
  // 标签4 tells why the last download failed, until the next start.
  bool failureShown = false;
  // The active row's package being checked; its row is settled when done.
  std::shared_ptr<PackageCheckJob> packageCheck;
};

class DownloadManager {
 public:
  // `discardStore` deletes the download list's store (the clear-list command).
  DownloadManager(common::Services& services, std::function<void()> discardStore);
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // The check a whole package passes before its row is done; without one
  // every whole transfer is done.
  void SetPackageCheck(PackageCheck check) { packageCheck_ = std::move(check); }

  // Start-up routine: creates MainDownload and fills MainTaskParam.
  void StartUp();
  // Exit routine: CloseDownload (a running transfer stops, its partial file
  // stays), then releases the resume state and the record's texts.
  void Exit();

  // Binds TaskMenu, ListMenu, the download list's activation and right
  // click and the three timers of MainWindow.
  void Bind(host::WindowDef& mainWindow);

  // Start-up configuration of the menu items (start-up step 2).
  void ApplyStartUpMenuState();
  // Writes how far a running transfer has come into its row, so that a list
  // saved now continues it at the next start.
  void RecordRunningTransfer();

  DownloadState& State() { return state_; }
  const DownloadState& State() const { return state_; }
  bool DownloadActive() const { return state_.downloadActive == 1; }

  // TaskMenu.
  void StartTaskCommand();
  void DownloadAllCommand();
  void PauseTaskCommand();
  void ContinueTaskCommand();
  void ForceStopCommand();
  // ListMenu.
  void OpenFileCommand();
  void DeleteTaskCommand();
  void DeleteTaskAndFileCommand();
  void OpenFolderCommand();
  void ClearListCommand();
  // Timers: 时钟2 runs the scheduler, 时钟1 and 时钟3 the monitor.
  void SchedulerTick();
  void MonitorTick(const char* timer);

  // A click on the tray notice of a finished download: selects its row.
  void SelectNotifiedRow();
  // Milliseconds of a monotonic clock, for the rate shown; tests give their
  // own.
  void SetClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

 private:
  // Start of row `row`, watched by `monitorTimer` ticking every
  // `periodMs`. False, with nothing changed, when a task is still held.
  bool StartRow(int row, const char* monitorTimer, int periodMs);
  // Why `row` cannot be downloaded, told in a box; false when it can.
  bool RefuseRow(int row);
  bool Transferring();
  void StopTask();
  void RefuseSecondDownload();
  void ReportProgress();
  // A transfer that ended by itself completes or fails its row; false while
  // it runs or when it was stopped.
  bool SettleEndedTransfer();
  void Complete();
  void Fail(host::TaskFailure why);
  // The placed package failed its check: it is set aside as
  // "<file>.damaged" and the row fails.
  void FailDamaged(const std::string& path);
  // Starts the package check of the placed file; false when none applies.
  bool StartPackageCheck(int row);
  // The monitored row left the list and nothing transfers any more.
  void Abandon();
  // Common end of a download: monitors stopped, manager idle, then after
  // the pause the menus and the queue.
  void EndDownload(bool pause);

  void ApplyBusyMenuState();
  void ApplyIdleMenuState();
  void ShowProgress(bool visible);

  int ReceivedKb();
  int SelectedRow();
  std::vector<int> SelectedRows();
  // More than one selected row: the commands act on all of them, after one
  // question where a row goes.
  void QueueRows(const std::vector<int>& rows);
  void DeleteRows(const std::vector<int>& rows, bool withFiles);

  // 标签5: rate and time left while a transfer runs; hidden otherwise.
  void ShowRate();
  void HideRate();

  // Tray notices (notices.cpp): the end of a row's download, told when the
  // window is out of sight; a queue's ends are told once, as it ends.
  void RowEnded(int row, bool complete);
  void QueueEnded();
  void Notify(const std::string& text, int row);

  std::string Cell(int row, int col);
  std::string PackageUrl(int row);
  std::string FolderPath() const;
  std::string PackagePath(const std::string& name) const;
  // Keeps ActiveRow on its row when `row` leaves the list.
  void RowRemoved(int row);

  // The row's files (row_files.cpp). RowFile: the file name the row
  // recorded, "" when none; RowFilePath: that file, or for a row without a
  // record the package named after it ("" when another row recorded that
  // name); RowPartPath: "<file>.part", "" when
  // the row recorded no file.
  std::string RowFile(int row);
  std::string RowFilePath(int row);
  bool RecordedByAnotherRow(int row, const std::string& file);
  std::string RowPartPath(int row);
  // The row's own partial transfer, when it can be continued.
  bool RowResumeState(int row, const std::string& url, host::ResumeState* state);
  // Deletes the part the row wrote but cannot continue (no validator).
  void DropStalePart(int row);
  // A name for the row's package that neither it nor its part uses; "" when
  // every numbered name is taken.
  std::string ChooseRowFile(int row);
  // Records the transfer's part in the row (nothing when `state` is not the
  // row's part).
  void RecordPart(int row, const host::ResumeState& state);
  // Renames the finished part to the row's file name (or the next free
  // one); false when it cannot be placed.
  bool PlaceFinishedFile(int row);
  void DeleteRowFiles(int row, bool* anyExisted);
  void RefuseUnsafeName();
  void ShowFailure(const std::string& text);
  void ShowProgressLabel();

  common::Services& services_;
  std::function<void()> discardStore_;
  DownloadState state_;
  std::function<std::int64_t()> clock_;
  RateMeter rate_;
  std::int64_t rateShownAt_ = 0;
  std::string rateShown_;
  bool rateVisible_ = false;
  // The queue's ends so far, and the row a notice's click selects.
  struct QueueTally {
    int complete = 0;
    int failed = 0;
    int lastRow = -1;
    std::string lastName;
    bool lastComplete = false;
  } tally_;
  int noticeRow_ = -1;
  PackageCheck packageCheck_;
};

}  // namespace downloads
