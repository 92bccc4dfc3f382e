// The main program on Windows: the window services on Win32 and the
// WinINet network. The command line
// is not read.
#include "common/config.h"
#include "common/paths.h"
#include "downloads/package_check.h"
#include "host/win32/win32_host.h"
#include "host/wininet/wininet_network.h"
#include "shell/app.h"

int main() {
  host::win32::Win32Host ui;
  // One copy per user: a second start brings the running one's window back
  // instead of working on the same list and files beside it.
  if (!ui.TakeSingleInstance("resourcebox")) return 0;
  const std::unique_ptr<host::Network> net = std::make_unique<host::wininet::WinInetNetwork>();
  common::Config config = common::DefaultConfig();
  // A list saved by an earlier version in its old place is kept.
  common::AdoptEarlierDownloadList(config.iniPath, common::EarlierDownloadListIniPaths());
  shell::App app(ui, *net, std::move(config));
  // A finished package counts as done only when it reads back as a zip.
  app.Downloads().SetPackageCheck(downloads::PackageIsSound);
  return app.Run();
}
