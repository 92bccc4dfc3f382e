// The main program on Linux: the window services on Qt, the network on
// libcurl. The command line is not read.
#include <thread>

#include "common/config.h"
#include "common/text.h"
#include "downloads/package_check.h"
#include "host/curl/curl_network.h"
#include "host/qt/qt_host.h"
#include "shell/app.h"

int main() {
  host::qt::QtHost ui;
  // The code page tables are needed as soon as the window's start-up
  // sequence reads the saved list: built meanwhile on another core (once
  // the application object has set the process's locale, which the
  // converter reads).
  std::thread(common::PrepareGbkTables).detach();
  host::curl::CurlNetwork net;
  shell::App app(ui, net, common::DefaultConfig());
  // A finished package counts as done only when it reads back as a zip.
  app.Downloads().SetPackageCheck(downloads::PackageIsSound);
  return app.Run();
}
