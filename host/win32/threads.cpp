// Timers, threads, the hand-over of units to the UI thread, nested and main
// message loops, and the end of the process.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

#include "host/win32/internal.h"

namespace host::win32 {

void Win32Host::Impl::SetTimerUi(WindowRec& w, ControlRec& c, int ms) {
  if (!w.hwnd) return;
  if (ms <= 0) {
    c.timerPeriod = 0;
    KillTimer(w.hwnd, c.id);
    return;
  }
  const int period = std::max(ms, kMinTimerMs);
  // Setting the period it already runs with keeps its rhythm: a handler
  // that sets it on every tick must not keep it from ever firing.
  if (c.timerPeriod == period) return;
  c.timerPeriod = period;
  SetTimer(w.hwnd, c.id, static_cast<UINT>(period), nullptr);
}

void Win32Host::Impl::OnTimer(const std::shared_ptr<WindowRec>& w, UINT_PTR id) {
  ControlRec* c = CtlById(*w, static_cast<int>(id));
  if (!c || c->def.kind != ControlKind::Timer || c->timerPeriod == 0) return;
  // A handler still running (a message box inside it) is not entered again
  // by the next tick.
  if (c->inTick) return;
  c->inTick = true;
  const std::string name = c->def.name;
  Raise(w, name, Event::TimerElapsed);
  // The handler may have destroyed the window; the record lives while `w` does.
  c->inTick = false;
}

void Win32Host::Impl::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (done()) return;
    DWORD wait = INFINITE;
    if (timeoutMs != INFINITE) {
      const ULONGLONG spent = GetTickCount64() - start;
      if (spent >= timeoutMs) return;
      wait = static_cast<DWORD>(timeoutMs - spent);
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // For the loop further out.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      if (!PreTranslate(msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (done()) return;
    }
  }
}

bool Win32Host::Impl::PreTranslate(MSG& msg) {
  if (TranslateBrowserKey(msg)) return true;
  if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB || GetKeyState(VK_CONTROL) < 0 ||
      GetKeyState(VK_MENU) < 0)
    return false;
  HWND root = GetAncestor(msg.hwnd, GA_ROOT);
  if (!root) return false;
  // Only the program's own windows: a message box keeps its own loop.
  bool ours = false;
  for (const auto& [name, w] : windows) ours = ours || (w && w->hwnd == root);
  if (!ours) return false;
  if (msg.hwnd != root &&
      (SendMessageW(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg)) &
       (DLGC_WANTTAB | DLGC_WANTALLKEYS)))
    return false;
  const bool back = GetKeyState(VK_SHIFT) < 0;
  // Controls on a page not on view keep their own visible style: skip
  // what the user cannot see.
  HWND from = msg.hwnd == root ? nullptr : msg.hwnd;
  HWND next = nullptr;
  for (int guard = 0; guard < 256; ++guard) {
    next = GetNextDlgTabItem(root, from, back);
    if (!next || next == msg.hwnd || (IsWindowVisible(next) && IsWindowEnabled(next))) break;
    from = next;
  }
  if (!next || next == msg.hwnd || !IsWindowVisible(next)) return true;
  SetFocus(next);
  // As in a dialog: an edit box entered by Tab has its text selected.
  if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
    SendMessageW(next, EM_SETSEL, 0, -1);
  return true;
}

void Win32Host::SetTimerPeriod(const ControlRef& timer, int ms) {
  impl_->Ui([&] {
    auto w = impl_->Win(timer.window);
    if (!w || w->destroyed) return;
    if (ControlRec* c = impl_->CtlKind(timer, ControlKind::Timer)) impl_->SetTimerUi(*w, *c, ms);
  });
}

void Win32Host::StartThread(std::function<void()> routine) {
  try {
    std::thread([routine = std::move(routine)] { RunWorkerRoutine(routine); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the routine does not run, as a failed start
    // passes silently everywhere else.
  }
}

void Win32Host::RunOnUiThread(std::function<void()> unit) {
  if (!unit) return;
  impl_->Ui(unit);
}

void Win32Host::WaitHandlingEvents(int ms) {
  if (!impl_->OnUiThread()) {
    Sleep(static_cast<DWORD>(std::max(ms, 0)));
    return;
  }
  impl_->PumpUntil([] { return false; }, static_cast<DWORD>(std::max(ms, 0)));
}

int Win32Host::RunMessageLoop() {
  return impl_->UiResult([&] {
    if (impl_->windows.empty()) return 0;
    impl_->mainLoopRunning = true;
    MSG msg;
    int code = 0;
    for (;;) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) {
        code = static_cast<int>(msg.wParam);
        break;
      }
      if (got < 0) break;
      if (impl_->PreTranslate(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    impl_->mainLoopRunning = false;
    return code;
  });
}

void Win32Host::ExitProcess(int code) {
  // The clean-up has already run in the core; worker threads may still be
  // inside a transfer, so nothing is torn down: the tray icon goes (it
  // would stay behind on the taskbar) and the process ends at once.
  impl_->Ui([&] { impl_->SetTrayUi("", Art::None, ""); });
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace host::win32
