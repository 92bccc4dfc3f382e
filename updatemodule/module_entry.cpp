// The shared library `up`: loading it runs the update check in its window
// before the load returns; its single export, named by the GBK bytes of
// "更新", runs the check again.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "common/config.h"
#include "common/paths.h"
#include "common/services.h"
#include "host/curl/curl_network.h"
#include "host/qt/qt_host.h"
#include "updatemodule/update_module.h"

#ifdef _WIN32
#define RB_MODULE_EXPORT __declspec(dllexport)
#else
#define RB_MODULE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// Everything the module holds while it is loaded. The window services take
// the host's application object when it has one and create their own
// otherwise.
struct LoadedModule {
  explicit LoadedModule(common::Config config)
      : services{ui, net, std::move(config)}, module(services) {}

  host::qt::QtHost ui;
  host::curl::CurlNetwork net;
  common::Services services;
  updatemodule::UpdateModule module;
};

LoadedModule* g_loaded = nullptr;

// The module's own UI thread (hosts without Qt): its event loop, and what
// tells the ending process that the thread has left Qt for good.
QEventLoop* g_uiLoop = nullptr;
// (Qt's semaphores: the standard library's promises would export their type
// information from the module.)
QSemaphore* g_uiParked = nullptr;

void Anchor() {}

// Exit clean-up at the end of the host process: a transfer still under way
// stops. The module is linked to stay resident after an unload request (its
// application object, X connection and transfer threads cannot leave a
// running process safely), so the end of the process is the one moment it
// ends. Registered with atexit once the window services exist, so it runs
// before the static state that Qt and libcurl set up earlier is torn down.
// The window services are left to the ending process: deleting the
// application object then would reach into Qt state already gone.
void OnProcessEnd() {
  if (g_loaded != nullptr) g_loaded->module.Exit();
  if (g_uiLoop != nullptr) {
    // Qt's static state goes away after this; the UI thread must not be
    // inside Qt then.
    QMetaObject::invokeMethod(
        g_uiLoop, [] { g_uiLoop->exit(1); }, Qt::QueuedConnection);
    g_uiParked->acquire();
  }
}

__attribute__((constructor)) void LoadModule() {
  common::Config config = common::DefaultConfig();
  // Packages go beside the module file, wherever the host loaded it from.
  config.runDirectory = common::ModuleDirectory(reinterpret_cast<const void*>(&Anchor));
  if (QCoreApplication::instance() != nullptr) {
    // A Qt host: the module's windows live on the host's UI thread.
    g_loaded = new LoadedModule(std::move(config));
  } else {
    // A host without Qt: the module's windows get a thread of their own that
    // always handles their events, so that the export works from whatever
    // thread calls it, even while the loading thread waits for that call
    // or has ended. The loading thread (here) and any caller of the export
    // wait for the window through the window services, as other threads do.
    QSemaphore made;
    g_uiParked = new QSemaphore();
    std::thread([&made, &config] {
      g_loaded = new LoadedModule(std::move(config));
      g_uiLoop = new QEventLoop();
      made.release();
      while (g_uiLoop->exec() == 0) {
      }
      // The process is ending: out of Qt, wait for the end.
      g_uiParked->release();
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
    made.acquire();
  }
  std::atexit(OnProcessEnd);
  g_loaded->module.Initialise();
}

}  // namespace

// The export: no parameters, no result. It shows UpdateModuleWindow modally
// again, as the load did, and returns when the user has closed it. Any thread
// may call it (in a Qt host the host's UI thread must be handling events).
extern "C" RB_MODULE_EXPORT void RunUpdateCheckAgain() __asm__("\xB8\xFC\xD0\xC2");

extern "C" void RunUpdateCheckAgain() {
  if (g_loaded != nullptr) g_loaded->module.CheckAgain();
}
