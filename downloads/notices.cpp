// A word from the tray when downloads end while MainWindow is out of sight
// (hidden in the tray or minimised): who is looking at the window sees the
// row itself. A queue speaks once, as it ends, not at each of its rows.
#include <string>

#include "common/main_window.h"
#include "downloads/download_manager.h"

namespace downloads {
namespace {

constexpr const char* kNoticeTitle = "Kovrin宝盒";

std::string RowNotice(const std::string& name, bool complete) {
  return (complete ? "资源已下载完毕：" : "下载失败：") + name;
}

}  // namespace

void DownloadManager::RowEnded(int row, bool complete) {
  // A row deleted while it downloaded has nothing left to point at.
  if (row < 0) return;
  const std::string name = Cell(row, mw::kColName);
  if (!state_.queueRunning) {
    Notify(RowNotice(name, complete), row);
    return;
  }
  ++(complete ? tally_.complete : tally_.failed);
  tally_.lastRow = row;
  tally_.lastName = name;
  tally_.lastComplete = complete;
}

void DownloadManager::QueueEnded() {
  const QueueTally tally = tally_;
  tally_ = {};
  const int ended = tally.complete + tally.failed;
  if (ended == 0) return;
  if (ended == 1) {
    Notify(RowNotice(tally.lastName, tally.lastComplete), tally.lastRow);
    return;
  }
  std::string text;
  if (tally.complete > 0) text = std::to_string(tally.complete) + "个资源已下载完毕";
  if (tally.failed > 0) {
    if (!text.empty()) text += "，";
    text += std::to_string(tally.failed) + "个" + (tally.complete > 0 ? "" : "资源") + "下载失败";
  }
  Notify(text, tally.lastRow);
}

void DownloadManager::Notify(const std::string& text, int row) {
  auto& ui = services_.ui;
  const bool onView =
      ui.IsWindowShown(mw::kWindow) && ui.GetWindowState(mw::kWindow) != host::kWindowMinimised;
  if (onView) return;
  noticeRow_ = row;
  ui.ShowTrayBalloon(mw::kWindow, kNoticeTitle, text);
}

void DownloadManager::SelectNotifiedRow() {
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  // The row may have left the list since; then nothing is selected for it.
  if (noticeRow_ >= 0 && noticeRow_ < ui.ListRowCount(list)) ui.ListSelectOnly(list, noticeRow_);
}

}  // namespace downloads
