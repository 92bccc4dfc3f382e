// The second baseline of measure_wine.sh: the main window's layout shown
// through the program's own window services, with nothing behind it (no
// handlers, no saved list, no tray icon, no network). What resourcebox.exe
// needs beyond this is its own start-up work; what this needs beyond the
// bare window is the cost of the window's controls and texts themselves.
#include "common/config.h"
#include "host/win32/win32_host.h"
#include "shell/main_window_layout.h"

int main() {
  host::win32::Win32Host ui;
  ui.LoadWindow(shell::MainWindowLayout(common::DefaultConfig()), false);
  ui.RunMessageLoop();
  return 0;
}
