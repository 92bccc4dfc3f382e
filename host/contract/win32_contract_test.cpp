// The window services contract on the Win32 binding: a Windows program
// (MinGW build) run under Wine by tests/win32/wine_contract.sh.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
// windows.h would rename the interface's member of that name.
#undef MessageBox

#include <functional>
#include <string>

#include "host/contract/window_services_contract.h"
#include "host/win32/internal.h"

namespace {

using host::win32::W;

host::win32::Win32Host& Host() {
  static auto* host = new host::win32::Win32Host();
  return *host;
}

// This process's top-level window of `cls` (and `title`, unless null).
HWND FindOwnWindow(const wchar_t* cls, const std::wstring* title, bool visibleOnly) {
  struct Search {
    const wchar_t* cls;
    const std::wstring* title;
    bool visibleOnly;
    HWND found = nullptr;
  } search{cls, title, visibleOnly};
  EnumWindows(
      [](HWND hwnd, LPARAM lp) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(lp);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid != GetCurrentProcessId()) return TRUE;
        wchar_t text[256] = {};
        GetClassNameW(hwnd, text, 256);
        if (std::wstring(text) != s.cls) return TRUE;
        if (s.visibleOnly && !IsWindowVisible(hwnd)) return TRUE;
        if (s.title) {
          GetWindowTextW(hwnd, text, 256);
          if (*s.title != text) return TRUE;
        }
        s.found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND Window(const std::string& name) {
  const std::wstring title = W(name);
  return FindOwnWindow(host::win32::kWindowClass, &title, false);
}

HWND OpenBox(bool uiThreadOnly) {
  HWND box = FindOwnWindow(L"#32770", nullptr, true);
  if (box && uiThreadOnly && GetWindowThreadProcessId(box, nullptr) != GetCurrentThreadId())
    return nullptr;
  return box;
}

std::function<bool()> g_step;

void CALLBACK StepTimer(HWND, UINT, UINT_PTR id, DWORD) {
  if (!g_step || !OpenBox(true)) return;
  auto step = g_step;  // the step may start the next one
  if (step()) {
    KillTimer(nullptr, id);
    g_step = nullptr;
  }
}

class Win32Driver {
 public:
  host::WindowServices& Ui() { return Host(); }
  long long NowMs() { return host::contract::RealMs(); }
  bool PumpUntil(const std::function<bool()>& done, int ms) {
    const long long start = host::contract::RealMs();
    for (;;) {
      if (done()) return true;
      if (host::contract::RealMs() - start >= ms) return done();
      Host().WaitHandlingEvents(5);
    }
  }
  // The button's notification as a click on it sends it.
  void Click(const std::string& window, const std::string&) {
    HWND parent = Window(window);
    HWND button =
        parent ? FindWindowExW(parent, nullptr, WC_BUTTONW, W(host::contract::kButtonText).c_str())
               : nullptr;
    if (!button) return ADD_FAILURE() << "no button in " << window;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  }
  // Alt+F4 and the taskbar's close both come as this command.
  void SystemClose(const std::string& window) {
    if (HWND hwnd = Window(window)) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  bool Shown(const std::string& window) {
    HWND hwnd = Window(window);
    return hwnd && IsWindowVisible(hwnd);
  }
  // Whether the shell takes a notification icon now.
  bool TrayAvailable() {
    HWND dispatcher = FindOwnWindow(host::win32::kDispatcherClass, nullptr, false);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = dispatcher;
    data.uID = 77;
    data.uFlags = NIF_ICON;
    data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    const bool added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    if (added) Shell_NotifyIconW(NIM_DELETE, &data);
    return added;
  }
  // Windows' convention: a double-click on the icon restores.
  void ActivateTray() {
    HWND dispatcher = FindOwnWindow(host::win32::kDispatcherClass, nullptr, false);
    PostMessageW(dispatcher, host::win32::kMsgTray, 1, WM_LBUTTONDBLCLK);
  }
  host::Rect WorkArea() {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return {area.left, area.top, area.right - area.left, area.bottom - area.top};
  }
  bool BoxOpen() { return OpenBox(false) != nullptr; }
  void AnswerBox(int answer) {
    HWND box = OpenBox(false);
    if (!box) return ADD_FAILURE() << "no box to answer";
    const WPARAM id = answer == host::kMsgYes ? IDYES : answer == host::kMsgNo ? IDNO : IDOK;
    PostMessageW(box, WM_COMMAND, id, 0);
  }
  void DuringNextUiBox(std::function<bool()> step) {
    g_step = std::move(step);
    SetTimer(nullptr, 0, 5, StepTimer);
  }
};

// Windows' own part of the tray: a click on the icon's balloon comes as
// NIN_BALLOONUSERCLICK on the icon's message and raises the window's
// TrayBalloonClicked. Texts longer than the notification's fields (63 and
// 255 characters) are cut, never written past them.
TEST(Win32TrayBalloon, AClickOnTheBalloonRaisesItsEvent) {
  Win32Driver driver;
  const std::string name = "BalloonWindow";
  host::WindowDef def = host::contract::ContractWindow(name);
  int clicks = 0;
  host::contract::On(def, "", host::Event::TrayBalloonClicked, [&] { ++clicks; });
  driver.Ui().LoadWindow(def, false);
  driver.Ui().SetTrayIcon(name, host::Art::ProgramIcon, "托盘");
  std::string longText = "资源已下载完毕：";
  for (int i = 0; i < 300; ++i) longText += "长";
  driver.Ui().ShowTrayBalloon(name, std::string(200, 'T'), longText);
  HWND dispatcher = FindOwnWindow(host::win32::kDispatcherClass, nullptr, false);
  ASSERT_NE(dispatcher, nullptr);
  PostMessageW(dispatcher, host::win32::kMsgTray, 1, NIN_BALLOONUSERCLICK);
  EXPECT_TRUE(driver.PumpUntil([&] { return clicks == 1; }, 10000));
  driver.Ui().SetTrayIcon("", host::Art::None, "");
  driver.Ui().DestroyWindow(name);
  driver.PumpUntil([] { return false; }, 20);
}

}  // namespace

namespace host::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, WindowServicesContract, Win32Driver);
}  // namespace host::contract
