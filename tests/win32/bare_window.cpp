// The baseline of measure_wine.sh: a window of the main window's size and
// style (frameless, 860x540 at 50,50) and nothing else, from the same
// toolchain, so that the start-up of resourcebox.exe can be told apart from
// Wine's own cost of starting a program that shows a window.
//   win_bare_window.exe [title]
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace {

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const wchar_t* title = argc > 1 ? argv[1] : L"bare Win32 window";
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"RbBareWindow";
  RegisterClassExW(&wc);
  HWND h = CreateWindowExW(WS_EX_APPWINDOW, wc.lpszClassName, title,
                           WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU | WS_CLIPCHILDREN, 50, 50, 860,
                           540, nullptr, nullptr, instance, nullptr);
  if (!h) return 1;
  ShowWindow(h, SW_SHOW);
  UpdateWindow(h);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
