// A row of the download list (超级列表框2 of MainWindow): its columns and
// the states it can be in, with who moves it between them. The list's rows
// are the only record of the downloads; shell/download_list_store.cpp keeps
// them between runs.
#pragma once

namespace mw {

// Shown columns.
inline constexpr int kColName = 0;      // the resource's name, as the catalog gives it
inline constexpr int kColSize = 1;      // the catalog's size text ("1234KB")
inline constexpr int kColProgress = 2;  // "<percent>%" while and after transferring
inline constexpr int kColState = 3;     // one of the states below
inline constexpr int kColFolder = 4;    // the catalog folder the package lies in on the server
// Hidden: what the row knows of the file it writes. A file is the row's
// only when the row recorded it here; empty for a row never started.
inline constexpr int kColFile = 5;       // the package's file name as written ("a(1).zip")
inline constexpr int kColPartBytes = 6;  // bytes of "<file>.part" that are the row's, in decimal
inline constexpr int kColValidator = 7;  // the server's validator of those bytes
inline constexpr int kColumnCount = 8;

// States (the text of kColState), and who sets each:
//
//   未完成     added from a catalog (catalog/catalog.cpp); a queue's rows left
//              unstarted when it is stopped (downloads/task_start.cpp,
//              task_commands.cpp "强行停止任务"); a running row restored from
//              the list file (shell/download_list_store.cpp)
//   正在下载   started alone or marked for the queue (downloads/task_start.cpp)
//   已暂停下载 "暂停任务" stopped its task (downloads/task_commands.cpp)
//   已继续下载 "继续任务" continued it (downloads/task_commands.cpp)
//   已下载完毕 the monitor saw the task complete with its length proven and
//              the part renamed to the package's name (downloads/monitor.cpp)
//   下载失败   the monitor saw the task end for good without the whole
//              package; the reason is shown under the list (downloads/monitor.cpp)
//
// 未完成 and 下载失败 rows can be started (alone or by the queue); a
// 已下载完毕 row is opened, not downloaded again.
inline constexpr const char* kStateNotDone = "未完成";
inline constexpr const char* kStateDownloading = "正在下载";
inline constexpr const char* kStateDone = "已下载完毕";
inline constexpr const char* kStatePaused = "已暂停下载";
inline constexpr const char* kStateContinued = "已继续下载";
inline constexpr const char* kStateFailed = "下载失败";

}  // namespace mw
