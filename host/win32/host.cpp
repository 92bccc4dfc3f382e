// The host object: its UI thread, the dispatcher window that carries units
// over from other threads, and event raising.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "host/win32/internal.h"

namespace host::win32 {
namespace {

std::atomic<Win32Host::Impl*> g_impl{nullptr};

LRESULT CALLBACK DispatcherProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Win32Host::Impl* impl = CurrentImpl();
  switch (msg) {
    case kMsgRunUnit:
      // A box opened after the worker looked: the worker tries again once
      // the box is answered.
      if (impl && impl->boxDepth > 0) return 0;
      (*reinterpret_cast<std::function<void()>*>(wp))();
      return 1;
    case kMsgTray:
      if (impl) impl->OnTrayMessage(lp);
      return 0;
    case WM_TIMER:
      if (wp == kFirstShownTimer && impl) {
        KillTimer(hwnd, kFirstShownTimer);
        std::vector<std::string> names;
        names.swap(impl->firstShownPending);
        for (const auto& name : names) impl->Raise(impl->Win(name), "", Event::FirstShown);
      }
      return 0;
    case kMsgTrayLater:
      if (impl && impl->trayLater) {
        const auto later = *impl->trayLater;
        impl->SetTrayUi(later.window, later.icon, later.tip);
      }
      return 0;
    case kMsgDestroyLater:
      ::DestroyWindow(reinterpret_cast<HWND>(wp));
      // The record, and with it what the window drew with, goes after it.
      delete reinterpret_cast<std::shared_ptr<WindowRec>*>(lp);
      return 0;
    default:
      // Explorer started anew (after a crash or an update) has an empty
      // notification area: the icon goes in again, or a program hidden in
      // the tray could never be reached.
      if (static const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
          msg == taskbarCreated && taskbarCreated != 0 && impl) {
        impl->ReAddTrayIcon();
        return 0;
      }
      if (msg == ActivateMessage() && msg != 0 && impl) {
        impl->OnActivateRequest();
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

HWND CreateDispatcher(HINSTANCE instance) {
  // An ordinary hidden top-level window: the tray host posts its mouse
  // messages here, which a message-only window would not get everywhere.
  return CreateWindowExW(WS_EX_TOOLWINDOW, kDispatcherClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                         nullptr, instance, nullptr);
}

std::mutex g_adoptMutex;

double ScreenScale() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

}  // namespace

Win32Host::Impl* CurrentImpl() { return g_impl.load(); }

std::wstring W(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string U(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n,
                        nullptr, nullptr);
  return s;
}

std::string U(const wchar_t* wide) { return wide ? U(std::wstring(wide)) : std::string(); }

Win32Host::Win32Host(void* instance) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.host = this;
  impl.uiThread = GetCurrentThreadId();
  impl.instance = instance ? static_cast<HINSTANCE>(instance) : GetModuleHandleW(nullptr);
  g_impl = &impl;

  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_LINK_CLASS | ICC_STANDARD_CLASSES |
                                           ICC_TAB_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  impl.scale = ScreenScale();
  impl.RegisterClasses();

  WNDCLASSEXW dc{};
  dc.cbSize = sizeof dc;
  dc.lpfnWndProc = DispatcherProc;
  dc.hInstance = impl.instance;
  dc.lpszClassName = kDispatcherClass;
  RegisterClassExW(&dc);
  impl.dispatcher = CreateDispatcher(impl.instance);

  LOGFONTW lf{};
  lf.lfHeight = -impl.Px(12);
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  wcscpy(lf.lfFaceName, L"SimSun");
  impl.defaultFont = CreateFontIndirectW(&lf);
  impl.pageBrush = CreateSolidBrush(RGB(240, 244, 249));
}

Win32Host::~Win32Host() {
  Impl& impl = *impl_;
  if (impl.OnUiThread()) {
    impl.SetTrayUi("", Art::None, "");
    for (auto& [name, w] : impl.windows) {
      w->destroyed = true;
      if (w->hwnd) ::DestroyWindow(w->hwnd);
    }
    impl.windows.clear();
    if (impl.dispatcher) ::DestroyWindow(impl.dispatcher);
    // No window is left to draw with the shared objects.
    if (impl.defaultFont) DeleteObject(impl.defaultFont);
    if (impl.pageBrush) DeleteObject(impl.pageBrush);
    for (auto& [size, icon] : impl.programIcons) DestroyIcon(icon);
    impl.programIcons.clear();
  }
  g_impl = nullptr;
}

bool Win32Host::AdoptCallingThread() {
  std::lock_guard<std::mutex> lock(g_adoptMutex);
  Impl& impl = *impl_;
  if (impl.OnUiThread()) return true;
  // With no window loaded the old UI thread holds nothing of the host; it
  // need not (and, waiting for this thread, could not) take part. Its
  // dispatcher goes with that thread.
  if (!impl.windows.empty()) return false;
  impl.dispatcher = CreateDispatcher(impl.instance);
  impl.uiThread = GetCurrentThreadId();
  return true;
}

void Win32Host::Impl::Ui(const std::function<void()>& unit) {
  if (OnUiThread()) {
    unit();
    return;
  }
  // The caller waits while the UI thread runs the unit between two of its
  // messages; SendMessage is exactly that hand-over. Not while a message box
  // is open there: a unit must not slip in under the user's answer.
  std::function<void()> copy = unit;
  do {
    if (noBox) WaitForSingleObject(noBox, INFINITE);
  } while (SendMessageW(dispatcher, kMsgRunUnit, reinterpret_cast<WPARAM>(&copy), 0) == 0 &&
           IsWindow(dispatcher));
}

void Win32Host::Impl::Raise(const std::shared_ptr<WindowRec>& w, const std::string& control,
                            Event event, EventArgs args, const std::string& item) {
  if (!w || w->destroyed || !w->live) return;
  // A box on the UI thread has the user's attention: commands that came
  // in meanwhile (the tray menu's 退出 under the save question) are dropped.
  // Timers, and what the program's own changes raise, still run.
  if (boxDepth > 0 && event != Event::TimerElapsed && event != Event::Created &&
      event != Event::FirstShown && event != Event::PositionChanged && event != Event::SizeChanged)
    return;
  std::vector<Handler> handlers;
  for (const auto& b : w->def.events) {
    if (b.event != event || b.control != control) continue;
    if (event == Event::MenuItemChosen && b.item != item) continue;
    if (b.handler) handlers.push_back(b.handler);
  }
  if (handlers.empty()) return;
  ++w->busy;
  for (const auto& h : handlers) {
    h(args);
    if (w->destroyed) break;
  }
  // A window destroyed by its own handler goes once no handler of it runs.
  if (--w->busy == 0 && w->destroyed && w->hwnd) {
    auto* keep = new std::shared_ptr<WindowRec>(w);
    if (!PostMessageW(dispatcher, kMsgDestroyLater, reinterpret_cast<WPARAM>(w->hwnd),
                      reinterpret_cast<LPARAM>(keep)))
      delete keep;
    w->hwnd = nullptr;
  }
}

HICON Win32Host::Impl::Icon(Art art, int size, OwnedObjects* owner) {
  if (art == Art::ProgramIcon) {
    // Made once a size and shared by every window and the tray.
    auto it = programIcons.find(size);
    if (it != programIcons.end()) return it->second;
    HICON icon = ArtIcon(art, size);
    if (icon) programIcons[size] = icon;
    return icon;
  }
  HICON icon = ArtIcon(art, size);
  return owner ? owner->Add(icon) : icon;
}

bool Win32Host::TakeSingleInstance(const std::string& name) {
  const std::wstring wide = W(name);
  // Kept for the life of the process; the system closes it at the end.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + wide).c_str());
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    if (HWND other = FindWindowW(kDispatcherClass, wide.c_str())) {
      DWORD pid = 0;
      GetWindowThreadProcessId(other, &pid);
      AllowSetForegroundWindow(pid);
      PostMessageW(other, ActivateMessage(), 0, 0);
    }
    return false;
  }
  // The dispatcher carries the name, so that a later copy finds it.
  impl_->Ui([&] { SetWindowTextW(impl_->dispatcher, wide.c_str()); });
  return true;
}

void Win32Host::Impl::OnActivateRequest() {
  auto w = Win(trayWindow);
  if (!w) return;
  // What a double-click on the tray icon does: the program's own restore.
  Raise(w, "", Event::TrayDoubleClicked);
  if (w->hwnd && IsWindowVisible(w->hwnd)) {
    if (IsIconic(w->hwnd)) ShowWindow(w->hwnd, SW_RESTORE);
    SetForegroundWindow(w->hwnd);
  }
}

}  // namespace host::win32
