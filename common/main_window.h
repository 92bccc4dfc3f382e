// Names of MainWindow and of the controls and menus that several subsystems
// work on. The layout itself is shell/main_window_layout.cpp.
#pragma once

#include "common/download_row.h"
#include "host/window_services.h"

namespace mw {

inline constexpr const char* kWindow = "MainWindow";

inline host::ControlRef Ctl(const char* control) { return {kWindow, control}; }
inline host::MenuItemRef Item(const char* menu, const char* item) { return {kWindow, menu, item}; }

inline constexpr const char* kCaption = "透明标签1";
inline constexpr const char* kToolbar = "工具条1";
inline constexpr const char* kTab = "选择夹1";
inline constexpr const char* kVersionLabel = "标签2";
inline constexpr const char* kProgressLabel = "标签4";
inline constexpr const char* kProgressBar = "进度条1";
// Left of 标签4: a running download's rate and time left.
inline constexpr const char* kRateLabel = "标签5";
inline constexpr const char* kSiteLabel = "标签1";
// In the title strip, right of the caption: says the catalog list shows a
// kept copy while the fresh one is on its way or cannot be had. Hidden
// otherwise. (The status strip under the lists is full: version, rate,
// progress, site.)
inline constexpr const char* kOfflineNote = "标签6";
// Beside the search: search every category's catalog, not the one on view.
inline constexpr const char* kAllCategories = "选择框1";
// The hits of a search of every category, over the catalog list while
// shown: name, category, size, update time, remark, and (hidden) the
// category's folder.
inline constexpr const char* kSearchResults = "超级列表框3";
inline constexpr int kResultName = 0;
inline constexpr int kResultCategory = 1;
inline constexpr int kResultSize = 2;
inline constexpr int kResultFolder = 5;
inline constexpr const char* kMinimiseButton = "图形按钮3";
inline constexpr const char* kMaximiseButton = "图形按钮4";
inline constexpr const char* kCloseButton = "图形按钮2";
inline constexpr const char* kSearchBuffer = "编辑框2";
inline constexpr const char* kSearchBox = "编辑框1";
inline constexpr const char* kSearchButton = "按钮1";
inline constexpr const char* kTree = "树型框1";
inline constexpr const char* kCatalogList = "超级列表框1";
inline constexpr const char* kDownloadList = "超级列表框2";
inline constexpr const char* kBrowser = "超文本浏览框1";
inline constexpr const char* kCatalogHint = "气球提示框1";
inline constexpr const char* kVersionBalloon = "气球提示框2";
// The monitor of a download started alone ("开始任务", a double click).
inline constexpr const char* kSingleMonitorTimer = "时钟1";
// Starts the next marked row of the queue ("全部下载") when none runs.
inline constexpr const char* kQueueSchedulerTimer = "时钟2";
// The monitor of the download the queue scheduler started.
inline constexpr const char* kQueueMonitorTimer = "时钟3";

inline constexpr const char* kTaskMenu = "TaskMenu";
inline constexpr const char* kListMenu = "ListMenu";
inline constexpr const char* kTrayMenu = "TrayMenu";

// TaskMenu items.
inline constexpr const char* kStartTask = "开始任务";
inline constexpr const char* kContinueTask = "继续任务";
inline constexpr const char* kPauseTask = "暂停任务";
inline constexpr const char* kDownloadAll = "全部任务下载";
inline constexpr const char* kForceStop = "强行停止任务";
// ListMenu items.
inline constexpr const char* kOpenFile = "打开文件";
inline constexpr const char* kDeleteTask = "删除任务";
inline constexpr const char* kDeleteTaskAndFile = "删除任务及文件";
inline constexpr const char* kOpenFolder = "打开下载目录";
inline constexpr const char* kClearList = "清空下载列表";
// TrayMenu items.
inline constexpr const char* kAbout = "关于作者";
inline constexpr const char* kRecruit = "人才应聘";
inline constexpr const char* kSponsor = "赞助论坛";
inline constexpr const char* kFreeTask = "免费任务";
inline constexpr const char* kCheckUpdate = "检测更新";
inline constexpr const char* kContact = "联系客服";
inline constexpr const char* kQuit = "退出程序";

}  // namespace mw
