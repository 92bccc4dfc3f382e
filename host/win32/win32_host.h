// The window services on Win32 (the W functions; texts converted from UTF-8
// at each call). Only program entries include this header; the core sees
// host::WindowServices alone.
//
// Every operation may be called from any thread: called on the UI thread it
// runs at once, called from another thread it is carried out on the UI
// thread as one step while the caller waits. The UI thread is the thread
// that constructed the Win32Host.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// windows.h, where a TU has it, would rename the member of that name.
#ifdef MessageBox
#undef MessageBox
#endif

#include "host/window_services.h"

namespace host::win32 {

class Win32Host final : public WindowServices {
 public:
  // `instance` holds the art resources (the module's own handle inside a
  // DLL; nullptr: the executable).
  explicit Win32Host(void* instance = nullptr);
  ~Win32Host() override;
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  void LoadWindow(const WindowDef& window, bool modal) override;
  bool IsWindowLoaded(const std::string& window) override;
  void ActivateWindow(const std::string& window) override;
  void FocusWindow(const std::string& window) override;
  void DestroyWindow(const std::string& window) override;
  void SetWindowState(const std::string& window, int state) override;
  int GetWindowState(const std::string& window) override;

  void SetVisible(const ControlRef& target, bool visible) override;
  void SetEnabled(const ControlRef& target, bool enabled) override;
  void SetEnabled(const MenuItemRef& item, bool enabled) override;
  int GetBounds(const ControlRef& target, Bound which) override;
  void SetBounds(const ControlRef& target, Bound which, int value) override;
  std::string GetText(const ControlRef& target) override;
  void SetText(const ControlRef& target, const std::string& text) override;
  void AppendText(const ControlRef& target, const std::string& text) override;
  void SelectTabPage(const ControlRef& tab, int page) override;
  bool IsChecked(const ControlRef& box) override;
  void SetChecked(const ControlRef& box, bool checked) override;
  void Navigate(const ControlRef& browser, const std::string& address) override;
  void SetTimerPeriod(const ControlRef& timer, int ms) override;
  void SetProgressMax(const ControlRef& bar, int max) override;
  void SetProgressPos(const ControlRef& bar, int pos) override;
  void CheckToolbarButton(const ControlRef& toolbar, int index) override;
  int TreeSelectedIndex(const ControlRef& tree) override;

  int ListAppendRow(const ControlRef& list) override;
  int ListAppendRows(const ControlRef& list, ListRows rows) override;
  void ListSetCell(const ControlRef& list, int row, int col, const std::string& text) override;
  std::string ListGetCell(const ControlRef& list, int row, int col) override;
  int ListRowCount(const ControlRef& list) override;
  void ListDeleteRow(const ControlRef& list, int row) override;
  void ListClear(const ControlRef& list) override;
  int ListSelectedRow(const ControlRef& list) override;
  int ListFindRow(const ControlRef& list, const std::string& text, int start) override;
  std::vector<std::string> ListGetColumn(const ControlRef& list, int col) override;
  ListRows ListGetRows(const ControlRef& list, const std::vector<int>& rows, int columns) override;
  std::vector<int> ListFindRows(const ControlRef& list, const std::string& text) override;

  void AttachBalloonTip(const ControlRef& tip, const ControlRef& control,
                        const std::string& text) override;
  void ShowBalloonAt(const ControlRef& tip, int x, int y, const std::string& text) override;
  int MessageBox(const std::string& text, MsgButtons buttons, MsgIcon icon,
                 const std::string& title) override;
  void SetTrayIcon(const std::string& window, Art icon, const std::string& tip) override;
  void PopupMenu(const std::string& window, const std::string& menu) override;
  void PopupTrayMenu(const std::string& window, const std::string& menu) override;
  bool IsWindowShown(const std::string& window) override;
  std::vector<int> ListSelectedRows(const ControlRef& list) override;
  void ListSelectOnly(const ControlRef& list, int row) override;
  void ShowTrayBalloon(const std::string& window, const std::string& title,
                       const std::string& text) override;

  void StartThread(std::function<void()> routine) override;
  void OpenUrl(const std::string& address) override;
  void RunProgram(const std::string& path) override;
  void ShellOpen(const std::string& path) override;
  void SetClipboardText(const std::string& text) override;
  int ScreenWidth() override;

  void RunOnUiThread(std::function<void()> unit) override;
  void WaitHandlingEvents(int ms) override;
  int RunMessageLoop() override;
  [[noreturn]] void ExitProcess(int code) override;

  // Makes the calling thread the UI thread when no window is loaded, so that
  // a host program of the update module may call its export from any of its
  // threads (the thread that loaded the module may be waiting for that one).
  // False, and nothing changed, while a window is loaded.
  bool AdoptCallingThread();

  // Makes this process the one copy of the program called `name` in the
  // user's session. False when another copy runs: that one is asked to
  // bring its window back (as a double-click on its tray icon does), and
  // this one should end without touching the files the other works on.
  bool TakeSingleInstance(const std::string& name);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::win32
