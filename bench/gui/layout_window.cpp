// A peer for the start-up figure: the main window's layout shown through the
// same window services as the program, with nothing behind it (no handlers,
// no saved list, no tray icon, no network). What the program needs beyond
// this is its own start-up work; what this needs beyond the bare window is
// the cost of the window's controls and texts themselves.
#include "common/config.h"
#include "host/qt/qt_host.h"
#include "shell/main_window_layout.h"

int main() {
  host::qt::QtHost ui;
  ui.LoadWindow(shell::MainWindowLayout(common::DefaultConfig()), false);
  ui.RunMessageLoop();
  return 0;
}
