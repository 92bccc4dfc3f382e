/*
 * Builds the downloads, catalog, videos, tray-and-exit and toolbar parts over one shared set of
 * services, then assembles the main window definition, in which each part binds its own events.
 * Run calls Start, which starts downloads and then loads the window, and then runs the message
 * loop. Window creation triggers StartUpSequence, and the first shown frame adds the tray icon and
 * starts the version check on a thread. ExitProgram runs the download exit at most once per Start
 * before ending the process.
 */
#include "shell/app.h"

#include "common/deliverables.h"
#include "common/main_window.h"
#include "shell/download_list_store.h"
#include "shell/main_window_layout.h"
#include "shell/toolbar.h"
#include "shell/tray_exit.h"
#include "shell/version_check.h"

namespace shell {

App::App(host::WindowServices& ui, host::Network& net, common::Config config)
    : services_{ui, net, std::move(config)} {
  // The path is copied so that the discard callback keeps its own copy rather than reaching into
  // services_.
  const std::string iniPath = services_.config.iniPath;
  downloads_ = std::make_unique<downloads::DownloadManager>(
      services_, [iniPath] { DiscardDownloadListStore(iniPath); });
  catalog_ = std::make_unique<catalog::Catalog>(services_);
  videos_ = std::make_unique<videos::Videos>(services_);
  // TrayAndExit takes *downloads_, so downloads_ must already be built when this line runs.
  trayAndExit_ = std::make_unique<TrayAndExit>(services_, *downloads_, [this] { ExitProgram(); });
  // The toolbar holds catalog_ and videos_, so those two are built first.
  toolbar_ = std::make_unique<Toolbar>(services_, *catalog_, *videos_);
}

App::~App() = default;

host::WindowDef App::MainWindowDef() {
  host::WindowDef def = MainWindowLayout(services_.config);
  def.events.push_back(
      {"", host::Event::Created, "", [this](const host::EventArgs&) { StartUpSequence(); }});
  def.events.push_back(
      {"", host::Event::FirstShown, "", [this](const host::EventArgs&) { AfterFirstFrame(); }});
  downloads_->Bind(def);
  catalog_->Bind(def);
  trayAndExit_->Bind(def);
  toolbar_->Bind(def);
  def.events.push_back({mw::kTrayMenu, host::Event::MenuItemChosen, mw::kCheckUpdate,
                        [this](const host::EventArgs&) { CheckForUpdateCommand(services_); }});
  // A tray notice of a finished download: the window back, on the download
  // page, with that row selected.
  def.events.push_back({"", host::Event::TrayBalloonClicked, "", [this](const host::EventArgs&) {
                          auto& ui = services_.ui;
                          trayAndExit_->Restore();
                          ui.CheckToolbarButton(mw::Ctl(mw::kToolbar), 0);
                          toolbar_->OnButton(0);
                          downloads_->SelectNotifiedRow();
                        }});
  return def;
}

void App::Start() {
  downloads_->StartUp();
  // Reset here so that an exit after a fresh Start runs downloads_->Exit again.
  cleanedUp_ = false;
  services_.ui.LoadWindow(MainWindowDef(), false);
}

int App::Run() {
  Start();
  services_.ui.RunMessageLoop();
  return 0;
}

void App::ExitProgram() {
  // The flag keeps a repeated ExitProgram from running the download exit twice.
  if (!cleanedUp_) {
    cleanedUp_ = true;
    downloads_->Exit();
  }
  services_.ui.ExitProcess(0);
}

void App::StartUpSequence() {
  auto& ui = services_.ui;
  downloads_->ApplyStartUpMenuState();
  ui.Navigate(mw::Ctl(mw::kBrowser), services_.config.communityBaseUrl + "ekovrin/");
  const SavedDownloadList saved = ReadSavedDownloadList(services_.config.iniPath);
  ui.AttachBalloonTip(mw::Ctl(mw::kCatalogHint), mw::Ctl(mw::kCatalogList),
                      "双击添加资源，资源添加成功后进入下载页面");
  RestoreDownloadRows(ui, saved);
}

// The window is on screen: the tray icon, and the version check with the
// network library it loads, no longer hold it up.
void App::AfterFirstFrame() {
  auto& ui = services_.ui;
  ui.SetTrayIcon(mw::kWindow, host::Art::ProgramIcon,
                 std::string("Kovrin宝盒 ") + common::kBuiltInVersion);
  common::Services* services = &services_;
  // The thread gets a pointer, not a copy, so services_ must outlive the check.
  ui.StartThread([services] { VersionCheck(*services); });
}

}  // namespace shell
