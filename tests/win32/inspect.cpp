// Test helper for the Windows programs under Wine: reads another process's
// windows through Win32 messages (no hook inside the programs) and prints
// what it sees as UTF-8 lines.
//   inspect top                 every visible top-level window: class, title, rect,
//                               and the texts of its static children
//   inspect tree "<title>"      the window of that title and its controls
//   inspect ok "<title>"        presses OK (or Yes) of the message box of that title
//   inspect close "<title>"     asks the window of that title to close (its close box)
//   inspect taskbar-created     tells every window that the taskbar was made anew
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

std::string Text(HWND h) {
  wchar_t buffer[1024] = {0};
  SendMessageTimeoutW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                      nullptr);
  return Utf8(buffer);
}

std::string Class(HWND h) {
  wchar_t buffer[256] = {0};
  GetClassNameW(h, buffer, 256);
  return Utf8(buffer);
}

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

std::string Rect(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top);
}

std::vector<HWND> TopWindows() {
  std::vector<HWND> all;
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        if (IsWindowVisible(h)) reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> all;
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

HWND FindByTitle(const std::wstring& title) {
  for (HWND h : TopWindows())
    if (Utf8(title) == Text(h)) return h;
  return nullptr;
}

LRESULT Ask(HWND h, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(h, msg, wp, lp, SMTO_ABORTIFHUNG, 2000, &result);
  return static_cast<LRESULT>(result);
}

}  // namespace

int main() {
  // The wide command line: the narrow one comes in the ANSI code page.
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 2) return 2;
  const std::string command = Utf8(argv[1]);
  if (command == "top") {
    for (HWND h : TopWindows()) {
      std::string line = "top class=" + Class(h) + " title=\"" + Text(h) + "\" rect=" + Rect(h);
      for (HWND c : Children(h))
        if (Class(c) == "Static" && !Text(c).empty()) line += " static=\"" + Text(c) + "\"";
      Print(line);
    }
    return 0;
  }
  if (command == "taskbar-created") {
    // What a new Explorer tells every top-level window.
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    return 0;
  }
  if (argc < 3) return 2;
  HWND window = FindByTitle(argv[2]);
  if (!window) return 1;
  if (command == "tree") {
    RECT client;
    GetClientRect(window, &client);
    Print("window title=\"" + Text(window) + "\" rect=" + Rect(window) +
          " client=" + std::to_string(client.right) + "," + std::to_string(client.bottom));
    for (HWND c : Children(window)) {
      const std::string cls = Class(c);
      std::string line = "control class=" + cls + " rect=" + Rect(c) +
                         " visible=" + std::to_string(IsWindowVisible(c) ? 1 : 0);
      if (cls == "ToolbarWindow32") line += " buttons=" + std::to_string(Ask(c, TB_BUTTONCOUNT));
      if (cls == "SysTreeView32") line += " items=" + std::to_string(Ask(c, TVM_GETCOUNT));
      if (cls == "msctls_progress32") line += " pos=" + std::to_string(Ask(c, PBM_GETPOS));
      if (cls == "SysListView32") {
        HWND header = reinterpret_cast<HWND>(Ask(c, LVM_GETHEADER));
        line += " rows=" + std::to_string(Ask(c, LVM_GETITEMCOUNT)) +
                " columns=" + std::to_string(header ? Ask(header, HDM_GETITEMCOUNT) : -1);
      }
      // A browser box keeps the address it was last sent as its text.
      if (cls == "Static" || cls == "Button" || cls == "Edit" || cls == "RbBrowser")
        line += " text=\"" + Text(c) + "\"";
      // Radio buttons and check boxes: whether they are on.
      if (cls == "Button" && Ask(c, BM_GETCHECK) == BST_CHECKED) line += " checked";
      Print(line);
    }
    return 0;
  }
  if (command == "ok") {
    // A message box's OK is IDOK, its Yes IDYES.
    HWND button = GetDlgItem(window, IDOK);
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button ? IDOK : IDYES, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button ? button : GetDlgItem(window, IDYES)));
    return 0;
  }
  if (command == "close") {
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
  }
  return 2;
}
