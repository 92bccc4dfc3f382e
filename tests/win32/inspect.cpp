// Test helper for the Windows programs under Wine: reads another process's
// windows through Win32 messages (no hook inside the programs) and prints
// what it sees as UTF-8 lines.
//   inspect top                 every visible top-level window: class, title, rect,
//                               and the texts of its static children
//   inspect tree "<title>"      the window of that title (with its monitor's work
//                               area) and its controls
//   inspect ok "<title>"        presses OK (or Yes) of the message box of that title
//   inspect no "<title>"        presses No of the message box of that title
//   inspect toolbar "<title>" N clicks button N (from 0) of that window's first toolbar
//   inspect close "<title>"     asks the window of that title to close (its close box)
//   inspect focus "<title>"     the control that has the keyboard focus in that window
//   inspect objects "<title>"   `gdi=N user=M` for the process owning that window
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
#include <winternl.h>

#include <algorithm>
#include <cstdint>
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

// One entry of a process's GDI handle table (the x64 layout, which Wine 8
// shares): the low 16 bits of `owner` are the owning process's id, and a
// free entry has type 0. Wine keeps a table in each process and leaves the
// owner 0 there (its stock objects count too, which a comparison of two
// counts cancels out).
struct GdiEntry {
  std::uint64_t object;
  ULONG owner;
  USHORT unique;
  UCHAR type;
  UCHAR flags;
  std::uint64_t userPointer;
};
static_assert(sizeof(GdiEntry) == 24, "x64 GDI handle table entry");
constexpr std::size_t kGdiEntries = 16384;

using QueryProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

// Live GDI objects of `process`, read from its handle table through its PEB;
// -1 when the table cannot be read. GetGuiResources answers this on Windows
// but is a stub (always 0) under Wine.
long CountGdiFromTable(HANDLE process, DWORD pid) {
  auto query = reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  if (!query) return -1;
  PROCESS_BASIC_INFORMATION basic{};
  if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0 ||
      !basic.PebBaseAddress)
    return -1;
  // PEB.GdiSharedHandleTable, at 0xF8 in the x64 PEB.
  void* table = nullptr;
  SIZE_T got = 0;
  const auto* peb = reinterpret_cast<const std::uint8_t*>(basic.PebBaseAddress);
  if (!ReadProcessMemory(process, peb + 0xF8, &table, sizeof table, &got) || !table) return -1;
  std::vector<GdiEntry> entries(kGdiEntries);
  if (!ReadProcessMemory(process, table, entries.data(), entries.size() * sizeof(GdiEntry), &got))
    return -1;
  long live = 0;
  for (std::size_t i = 0; i < got / sizeof(GdiEntry); ++i)
    if (entries[i].type != 0 &&
        (entries[i].owner == 0 || (entries[i].owner & 0xFFFF) == (pid & 0xFFFF)))
      ++live;
  return live;
}

// Windows of the process, hidden ones and children included. Icons, menus
// and cursors are USER objects too, which Windows' count includes; under
// Wine only windows are counted.
long CountWindows(DWORD pid) {
  struct Walk {
    DWORD pid;
    long count;
  } walk{pid, 0};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* w = reinterpret_cast<Walk*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner != w->pid) return TRUE;
        ++w->count;
        w->count += static_cast<long>(Children(h).size());
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return walk.count;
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
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    Print("window title=\"" + Text(window) + "\" rect=" + Rect(window) +
          " client=" + std::to_string(client.right) + "," + std::to_string(client.bottom) +
          " workarea=" + std::to_string(work.left) + "," + std::to_string(work.top) + "," +
          std::to_string(work.right - work.left) + "," + std::to_string(work.bottom - work.top));
    for (HWND c : Children(window)) {
      const std::string cls = Class(c);
      std::string line = "control class=" + cls + " rect=" + Rect(c) +
                         " visible=" + std::to_string(IsWindowVisible(c) ? 1 : 0);
      if (cls == "ToolbarWindow32") line += " buttons=" + std::to_string(Ask(c, TB_BUTTONCOUNT));
      if (cls == "SysTreeView32")
        line += " items=" + std::to_string(Ask(c, TVM_GETCOUNT)) +
                " itemheight=" + std::to_string(Ask(c, TVM_GETITEMHEIGHT));
      if (cls == "msctls_progress32") line += " pos=" + std::to_string(Ask(c, PBM_GETPOS));
      if (cls == "SysListView32") {
        HWND header = reinterpret_cast<HWND>(Ask(c, LVM_GETHEADER));
        line += " rows=" + std::to_string(Ask(c, LVM_GETITEMCOUNT)) +
                " columns=" + std::to_string(header ? Ask(header, HDM_GETITEMCOUNT) : -1) +
                " selected=" + std::to_string(Ask(c, LVM_GETSELECTEDCOUNT)) +
                " multiselect=" + ((GetWindowLongPtrW(c, GWL_STYLE) & LVS_SINGLESEL) ? "0" : "1");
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
  if (command == "objects") {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return 1;
    // Windows counts for itself; its answer is taken where it gives one.
    long gdi = static_cast<long>(GetGuiResources(process, GR_GDIOBJECTS));
    long user = static_cast<long>(GetGuiResources(process, GR_USEROBJECTS));
    if (gdi == 0) gdi = CountGdiFromTable(process, pid);
    if (user == 0) user = CountWindows(pid);
    CloseHandle(process);
    if (gdi < 0) return 1;
    Print("gdi=" + std::to_string(gdi) + " user=" + std::to_string(user));
    return 0;
  }
  if (command == "toolbar" && argc >= 4) {
    // What the toolbar sends its parent when a button is clicked, wherever
    // the button lies at the window's scale.
    const int index = _wtoi(argv[3]);
    for (HWND c : Children(window))
      if (Class(c) == "ToolbarWindow32") {
        PostMessageW(GetParent(c), WM_COMMAND, MAKEWPARAM(index + 1, BN_CLICKED),
                     reinterpret_cast<LPARAM>(c));
        return 0;
      }
    return 1;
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
