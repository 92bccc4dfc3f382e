// The DLL `up.dll`: loading it runs the update check in its window before
// LoadLibrary returns; its single export, named by the GBK bytes of "更新",
// runs the check again.
//
// The load-time check runs inside DllMain on the loading thread, under the
// loader lock: it shows its window and runs the check there, and waits for
// no thread of its own (a thread started now cannot begin before DllMain
// returns).
#include <windows.h>
// The window services have a member of this name.
#undef MessageBox

#include <memory>
#include <utility>

#include "common/config.h"
#include "common/paths.h"
#include "common/services.h"
#include "host/win32/null_network.h"
#include "host/win32/win32_host.h"
#include "updatemodule/update_module.h"

namespace {

// Everything the module holds while it is loaded.
struct LoadedModule {
  LoadedModule(HINSTANCE instance, common::Config config)
      : ui(instance),
        net(host::win32::MakeNetwork()),
        services{ui, *net, std::move(config)},
        module(services) {}

  host::win32::Win32Host ui;
  std::unique_ptr<host::Network> net;
  common::Services services;
  updatemodule::UpdateModule module;
};

LoadedModule* g_loaded = nullptr;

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
  g_loaded->module.Initialise();
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    LoadModule(instance);
  } else if (reason == DLL_PROCESS_DETACH && reserved != nullptr && g_loaded != nullptr) {
    // The process ends (the module is pinned, so no other detach comes): a
    // transfer still under way stops. The window services are left to the
    // ending process.
    g_loaded->module.Exit();
  }
  return TRUE;
}

// The export: no parameters, no result. It shows UpdateModuleWindow modally
// again, as the load did, and returns when the user has closed it. Any
// thread of the host may call it; while the window is open already it is
// only brought forward.
extern "C" __declspec(dllexport) void RunUpdateCheckAgain() __asm__("\xB8\xFC\xD0\xC2");

extern "C" void RunUpdateCheckAgain() {
  if (g_loaded == nullptr) return;
  g_loaded->ui.AdoptCallingThread();
  g_loaded->module.CheckAgain();
}
