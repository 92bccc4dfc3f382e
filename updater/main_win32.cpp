// The updater program `update.exe`: reads no command line and sets no exit
// code of its own.
#include "common/config.h"
#include "common/services.h"
#include "host/win32/win32_host.h"
#include "host/wininet/wininet_network.h"
#include "updater/updater.h"

int main() {
  host::win32::Win32Host ui;
  const std::unique_ptr<host::Network> net = std::make_unique<host::wininet::WinInetNetwork>();
  common::Services services{ui, *net, common::DefaultConfig()};
  updater::RunUpdaterProgram(services);
  return 0;
}
