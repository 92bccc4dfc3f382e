// Test helper for the Windows programs under Wine: reads another process's
// windows through Win32 messages (no hook inside the programs) and prints
// what it sees as UTF-8 lines.
//   inspect top                 every visible top-level window: class, title, rect,
//                               and the texts of its static children
//   inspect tree "<title>"      the window of that title and its controls
//   inspect ok "<title>"        presses OK (or Yes) of the message box of that title
//   inspect no "<title>"        presses No of the message box of that title
//   inspect close "<title>"     asks the window of that title to close (its close box)
//   inspect focus "<title>"     the control that has the keyboard focus in that window
//   inspect taskbar-created     tells every window that the taskbar was made anew
//   inspect memory "<title>"    the private bytes of the window's process: its
//                               committed private memory (private=BYTES)
//   inspect ping "<title>" <stop file>
//                               times WM_NULL round trips to the window until the
//                               stop file (a Windows path) exists; prints the
//                               longest one (longest=SECONDS pings=N)
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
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
  if (command == "memory") {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return 1;
    // What Windows calls the private bytes: committed memory that is the
    // process's own (heaps, stacks), not mapped images or files.
    unsigned long long total = 0;
    MEMORY_BASIC_INFORMATION info;
    const char* at = nullptr;
    while (VirtualQueryEx(process, at, &info, sizeof info) == sizeof info) {
      if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
      const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
      if (next <= at) break;
      at = next;
    }
    CloseHandle(process);
    Print("private=" + std::to_string(total));
    return 0;
  }
  if (command == "ping") {
    if (argc < 4) return 2;
    // A window busy with one long step answers late: the longest round trip
    // is the longest the user would have seen it frozen.
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    double longest = 0;
    long long pings = 0;
    while (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES && IsWindow(window)) {
      QueryPerformanceCounter(&before);
      DWORD_PTR result = 0;
      SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 600000, &result);
      QueryPerformanceCounter(&after);
      longest = std::max(longest, static_cast<double>(after.QuadPart - before.QuadPart) /
                                      static_cast<double>(frequency.QuadPart));
      ++pings;
      Sleep(5);
    }
    char line[64];
    std::snprintf(line, sizeof line, "longest=%.3f pings=%lld", longest, pings);
    Print(line);
    return 0;
  }
  if (command == "no") {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, IDNO)));
    return 0;
  }
  if (command == "close") {
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
  }
  if (command == "focus") {
    // The window with the keyboard focus on that window's thread.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || !info.hwndFocus)
      return 1;
    Print("focus class=" + Class(info.hwndFocus) + " rect=" + Rect(info.hwndFocus));
    return 0;
  }
  return 2;
}
