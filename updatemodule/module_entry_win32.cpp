// The DLL `up.dll`: loading it shows its window and runs the update check;
// its single export, named by the GBK bytes of "更新", runs the check again.
//
// Nothing runs under the loader lock: DllMain only starts the module's own
// thread, which shows the window and runs the check once LoadLibrary has
// returned. Inside DllMain a window, a message box, WinINet or a transfer
// thread would wait for the lock (the progress bar stayed at 0), and every
// thread of the host that started, ended or loaded a library would wait
// for the user.
#include <windows.h>
// The window services have a member of this name.
#undef MessageBox

#include <memory>
#include <mutex>
#include <utility>

#include "common/config.h"
#include "common/paths.h"
#include "common/services.h"
#include "host/win32/win32_host.h"
#include "host/wininet/wininet_network.h"
#include "updatemodule/update_module.h"

namespace {

// Everything the module holds while it is loaded.
struct LoadedModule {
  LoadedModule(HINSTANCE instance, common::Config config)
      : ui(instance),
        net(std::make_unique<host::wininet::WinInetNetwork>()),
        services{ui, *net, std::move(config)},
        module(services) {}

  host::win32::Win32Host ui;
  std::unique_ptr<host::Network> net;
  common::Services services;
  updatemodule::UpdateModule module;
};

LoadedModule* g_loaded = nullptr;
HINSTANCE g_instance = nullptr;
// Set once g_loaded exists (or will not), and once the load-time window has
// been closed.
HANDLE g_ready = nullptr;
HANDLE g_loadDone = nullptr;

void Anchor() {}

void LoadModule(HINSTANCE instance) {
  // What it started (transfer threads, windows) cannot leave a running
  // process safely: the module stays until the process ends.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&Anchor), &self);
  common::Config config = common::DefaultConfig();
  // Packages go beside the module file, wherever the host loaded it from.
  config.runDirectory = common::ModuleDirectory(reinterpret_cast<const void*>(&Anchor));
  g_loaded = new LoadedModule(instance, std::move(config));
  SetEvent(g_ready);
  g_loaded->module.Initialise();
}

// Asked by the export: run the check again on the module's thread.
HANDLE g_request = nullptr;
HANDLE g_requestDone = nullptr;

DWORD WINAPI LoadThread(LPVOID) {
  LoadModule(g_instance);
  SetEvent(g_ready);
  SetEvent(g_loadDone);
  if (!g_loaded || !g_request || !g_requestDone) return 0;
  // The module's window services live on this thread for good: every later
  // check runs here too, and the thread keeps its messages flowing between
  // checks.
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &g_request, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      g_loaded->module.CheckAgain();
      SetEvent(g_requestDone);
      continue;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Only what is safe under the loader lock: two events and a thread that
    // begins once LoadLibrary has returned.
    DisableThreadLibraryCalls(instance);
    g_instance = instance;
    g_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_loadDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_request = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_requestDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, &LoadThread, nullptr, 0, nullptr);
    if (thread) {
      CloseHandle(thread);
    } else {
      if (g_ready) SetEvent(g_ready);
      if (g_loadDone) SetEvent(g_loadDone);
    }
  }
  // Nothing at detach: the module is pinned, so the only detach is the end
  // of the process, whose other threads (a transfer's) are gone already.
  return TRUE;
}

// The export: no parameters, no result. It shows UpdateModuleWindow modally
// again, as the load did, and returns when the user has closed it. Any
// thread of the host may call it; the check runs on the module's own
// thread, after the load-time window and any earlier call's have closed.
extern "C" __declspec(dllexport) void RunUpdateCheckAgain() __asm__("\xB8\xFC\xD0\xC2");

extern "C" void RunUpdateCheckAgain() {
  if (g_ready) WaitForSingleObject(g_ready, INFINITE);
  if (g_loadDone) WaitForSingleObject(g_loadDone, INFINITE);
  if (g_loaded == nullptr || !g_request || !g_requestDone) return;
  // One call at a time; each waits until the user has closed its window.
  static std::mutex one;
  std::lock_guard lock(one);
  SetEvent(g_request);
  WaitForSingleObject(g_requestDone, INFINITE);
}
