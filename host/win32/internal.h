// Shared state of the Win32 window services: the records behind every
// loaded window and control, and the helpers the files of the binding share.
// Everything here is touched on the UI thread only.
#pragma once

#ifndef RB_HOST_WIN32_PRIVATE
#error "a private header of the binding; include host/win32/win32_host.h instead"
#endif

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/layout.h"
#include "host/list_rows.h"
#include "host/win32/win32_host.h"

struct IWebBrowser2;

// windows.h would rename the member of that name.
#undef MessageBox

namespace host::win32 {

// UTF-8 inside the program, UTF-16 at every W call.
std::wstring W(const std::string& utf8);
std::string U(const std::wstring& wide);
std::string U(const wchar_t* wide);

// Window messages of the binding.
inline constexpr UINT kMsgRunUnit = WM_APP + 1;  // wParam: std::function<void()>*
inline constexpr UINT kMsgTray = WM_APP + 2;     // tray icon callback
// wParam: HWND; lParam: std::shared_ptr<WindowRec>* to let go of after it
// (the record holds what the window draws with), or null.
inline constexpr UINT kMsgDestroyLater = WM_APP + 3;
// Sent to a browser box: do what its control's events asked for.
inline constexpr UINT kMsgBrowserActions = WM_APP + 4;
// Posted when the tray icon's window first shows: the icon asked for while
// the window was being made goes in now.
inline constexpr UINT kMsgTrayLater = WM_APP + 5;
// The dispatcher's timer for windows shown for the first time: a timer
// message comes only once the thread has no window left to paint, so it
// marks the end of their first frame.
inline constexpr UINT_PTR kFirstShownTimer = 1;

inline constexpr const wchar_t* kWindowClass = L"RbWindow";
inline constexpr const wchar_t* kPageClass = L"RbPage";
inline constexpr const wchar_t* kTabClass = L"RbTab";
inline constexpr const wchar_t* kBrowserClass = L"RbBrowser";
inline constexpr const wchar_t* kDispatcherClass = L"RbDispatcher";
// Posted by a second copy of the program to the first one's dispatcher.
inline UINT ActivateMessage() {
  static const UINT message = RegisterWindowMessageW(L"RbActivateRunningCopy");
  return message;
}

// Windows' shortest useful timer interval.
inline constexpr int kMinTimerMs = 10;
inline constexpr int kTrayTipBytes = 62;
inline constexpr int kFirstControlId = 1000;
inline constexpr int kFirstMenuId = 30000;
inline constexpr UINT_PTR kBalloonHideTimer = 1;

// GDI and USER objects a window made for itself (fonts, bitmaps, brushes,
// image lists, icons), freed together once the window is gone. Shared ones
// (the default font, the program icons, the pointers) never go in here.
class OwnedObjects {
 public:
  OwnedObjects() = default;
  OwnedObjects(const OwnedObjects&) = delete;
  OwnedObjects& operator=(const OwnedObjects&) = delete;
  ~OwnedObjects() { Free(); }

  template <class T>
  T Add(T object) {
    if (object) gdi_.push_back(object);
    return object;
  }
  HIMAGELIST Add(HIMAGELIST list) {
    if (list) lists_.push_back(list);
    return list;
  }
  HICON Add(HICON icon) {
    if (icon) icons_.push_back(icon);
    return icon;
  }
  void Swap(OwnedObjects& other) {
    gdi_.swap(other.gdi_);
    lists_.swap(other.lists_);
    icons_.swap(other.icons_);
  }
  void Free() {
    for (HGDIOBJ o : gdi_) DeleteObject(o);
    for (HIMAGELIST l : lists_) ImageList_Destroy(l);
    for (HICON i : icons_) DestroyIcon(i);
    gdi_.clear();
    lists_.clear();
    icons_.clear();
  }

 private:
  std::vector<HGDIOBJ> gdi_;
  std::vector<HIMAGELIST> lists_;
  std::vector<HICON> icons_;
};

struct ControlRec {
  ControlDef def;
  int id = 0;
  HWND hwnd = nullptr;   // the control (a group box: its container)
  HWND inner = nullptr;  // a group box's frame
  HFONT font = nullptr;  // the default font, or one of the window's own
  // Timers.
  int timerPeriod = 0;
  bool inTick = false;
  // Progress bars.
  int progressMax = 100;
  int progressPos = 0;
  // Where the control lies in layout units: read back for controls without
  // a window, laid out again at a new scale for the others.
  Rect bounds;
  // Tab controls.
  std::vector<HWND> pages;
  std::vector<bool> pageShown;
  int currentPage = 0;
  // Report lists: an owner-data list view over these rows, which every list
  // operation reads and writes; the view keeps no text of its own. `shown`
  // holds the last cell handed to the view, which reads it after the
  // notification returns.
  ListRows rows;
  std::wstring shown;
  // On a tab page never shown yet: the record takes every operation, and
  // the window is made from it when the page first shows.
  bool deferred = false;
  // Trees: the items in pre-order.
  std::vector<HTREEITEM> treeItems;
  // Toolbars.
  int checkedButton = -1;
  HIMAGELIST images = nullptr;
  // Balloon tips.
  std::string attachedTo;
  std::string tipText;
  HWND tipWindow = nullptr;      // hover tip of the attached control
  HWND balloonWindow = nullptr;  // tracking balloon of ShowBalloonAt
  // Browser boxes: the last address that reached the control.
  std::string address;
  // Picture buttons.
  bool pressed = false;
};

struct MenuRec {
  HMENU menu = nullptr;
  std::vector<std::string> items;  // index i has command id firstId + i
  int firstId = 0;
};

struct WindowRec {
  WindowDef def;
  HWND hwnd = nullptr;
  std::map<std::string, std::unique_ptr<ControlRec>> controls;
  std::map<int, std::string> idToControl;
  std::map<std::string, MenuRec> menus;
  HBITMAP background = nullptr;  // the client area's art, client-sized
  HBRUSH backgroundBrush = nullptr;
  // Layout units to pixels: the DPI of the window's monitor over 96, less
  // where the window would not fit its monitor's work area.
  double scale = 1.0;
  // Freed with the record, which outlives the window's handle.
  OwnedObjects owned;
  bool live = false;        // "created" has been raised
  bool shown = false;       // shown at least once
  bool wantVisible = true;  // SetVisible before the first show
  bool destroyed = false;
  int busy = 0;  // handlers of this window on the stack
};

struct Win32Host::Impl {
  Win32Host* host = nullptr;
  std::atomic<DWORD> uiThread{0};
  HINSTANCE instance = nullptr;
  HWND dispatcher = nullptr;
  std::map<std::string, std::shared_ptr<WindowRec>> windows;
  std::map<HWND, std::string> hwndToWindow;
  int nextMenuId = kFirstMenuId;
  bool mainLoopRunning = false;
  double scale = 1.0;  // the system's DPI over 96
  // Shared by every window, freed with the host: the default font (at the
  // system's scale; a window at another scale makes its own), the pages'
  // brush, the program icon by size.
  HFONT defaultFont = nullptr;
  HBRUSH pageBrush = nullptr;
  std::map<int, HICON> programIcons;
  // Tray.
  bool trayShown = false;
  // The icon asked for before its window first showed, added once it has
  // (the first frame does not wait for the notification area).
  struct PendingTray {
    std::string window;
    Art icon = Art::None;
    std::string tip;
  };
  std::optional<PendingTray> trayLater;
  std::vector<std::string> firstShownPending;  // windows owed their FirstShown
  std::string trayWindow;
  std::string trayTip;
  Art trayArt = Art::None;
  HICON trayIcon = nullptr;
  bool trayIconOwned = false;  // not a shared program icon

  // Message boxes open on the UI thread. While one is open only its own
  // input and the timers run there: user commands are dropped, and units
  // from other threads wait until it has closed (noBox is set then).
  int boxDepth = 0;
  HANDLE noBox = CreateEventW(nullptr, TRUE, TRUE, nullptr);

  bool OnUiThread() const { return GetCurrentThreadId() == uiThread; }
  // Carries out `unit` on the UI thread and waits for it.
  void Ui(const std::function<void()>& unit);
  template <class F>
  auto UiResult(F&& f) -> decltype(f()) {
    decltype(f()) result{};
    Ui([&] { result = f(); });
    return result;
  }

  static int Px(double scale, int design) {
    return static_cast<int>(design * scale + (design >= 0 ? 0.5 : -0.5));
  }
  static int Design(double scale, int px) {
    return static_cast<int>(px / scale + (px >= 0 ? 0.5 : -0.5));
  }
  int Px(int design) const { return Px(scale, design); }
  int Design(int px) const { return Design(scale, px); }

  // An icon of the art: the shared program icon, or a new one that `owner`
  // keeps (with no owner, the caller's).
  HICON Icon(Art art, int size, OwnedObjects* owner);

  std::shared_ptr<WindowRec> Win(const std::string& name) {
    auto it = windows.find(name);
    return it == windows.end() ? nullptr : it->second;
  }
  std::shared_ptr<WindowRec> WinOf(HWND hwnd) {
    auto it = hwndToWindow.find(hwnd);
    return it == hwndToWindow.end() ? nullptr : Win(it->second);
  }
  ControlRec* Ctl(const ControlRef& ref) {
    auto w = Win(ref.window);
    if (!w) return nullptr;
    auto it = w->controls.find(ref.control);
    return it == w->controls.end() ? nullptr : it->second.get();
  }
  ControlRec* CtlKind(const ControlRef& ref, ControlKind kind) {
    ControlRec* c = Ctl(ref);
    return c && c->def.kind == kind ? c : nullptr;
  }
  ControlRec* CtlById(WindowRec& w, int id) {
    auto it = w.idToControl.find(id);
    if (it == w.idToControl.end()) return nullptr;
    auto c = w.controls.find(it->second);
    return c == w.controls.end() ? nullptr : c->second.get();
  }
  ControlRec* CtlByHwnd(WindowRec& w, HWND hwnd) {
    if (!hwnd) return nullptr;  // timers, tips and deferred controls have none
    for (auto& [name, c] : w.controls)
      if (c->hwnd == hwnd) return c.get();
    return nullptr;
  }

  // Runs the handlers bound to an event of a loaded window.
  void Raise(const std::shared_ptr<WindowRec>& w, const std::string& control, Event event,
             EventArgs args = {}, const std::string& item = {});

  // windows.cpp
  void RegisterClasses();
  void LoadWindowUi(const WindowDef& def, bool modal);
  void DestroyWindowUi(const std::string& name);
  void ShowWindowFirstTime(WindowRec& w);
  void SetWindowStateUi(WindowRec& w, int state);
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT HandleNotify(const std::shared_ptr<WindowRec>& w, NMHDR* hdr);
  LRESULT HandleCommand(const std::shared_ptr<WindowRec>& w, WPARAM wp, LPARAM lp);
  HBRUSH BrushForChild(WindowRec& w, HWND child, HDC dc);
  // dpi.cpp
  // The window's scale on the monitor it is on (or on the one `at` lies on)
  // at `dpi`, and its size and place there.
  double ScaleFor(const WindowRec& w, UINT dpi, const RECT* at);
  void FitToWorkArea(WindowRec& w, const RECT* suggested);
  // WM_DPICHANGED: everything drawn at the old scale made again.
  void Rescale(const std::shared_ptr<WindowRec>& w, UINT dpi, const RECT& suggested);
  void MakeBackground(WindowRec& w);
  void SetWindowIcons(WindowRec& w);
  // controls.cpp
  void CreateControl(const std::shared_ptr<WindowRec>& w, const ControlDef& def, int id);
  // Makes the window of a control from its record (deferred ones included).
  void RealiseControl(WindowRec& w, ControlRec& c);
  // Whether the control lies on a tab page that has not been shown yet.
  bool OnUnshownPage(WindowRec& w, const ControlDef& def);
  // The made sibling (under `parent`) listed first after `def`, which a
  // control made late goes just below; HWND_TOP when there is none.
  HWND SiblingAbove(WindowRec& w, const ControlDef& def, HWND parent);
  // Makes the deferred controls of page `page` of tab `tab`, parents first.
  void RealisePage(WindowRec& w, ControlRec& tab, int page);
  void AttachTip(ControlRec& tip, ControlRec& target);
  HWND ParentFor(WindowRec& w, const ControlDef& def);
  // The default font, or a font `w` owns.
  HFONT FontFor(WindowRec& w, const Font& font, bool underline = false);
  void DrawPictureButton(WindowRec& w, ControlRec& c, const DRAWITEMSTRUCT& item);
  void ApplyProgress(ControlRec& c);
  void SetControlText(WindowRec& w, ControlRec& c, const std::string& text);
  // lists.cpp
  HWND CreateReportList(WindowRec& w, HWND parent, ControlRec& c, int id);
  LRESULT HandleListNotify(ControlRec& c, NMHDR* hdr);
  HWND CreateTree(WindowRec& w, HWND parent, ControlRec& c, int id);
  HIMAGELIST TreeImages(WindowRec& w, const ControlRec& c, std::vector<int>* imageOfItem);
  // bars.cpp
  HWND CreateToolbar(WindowRec& w, HWND parent, ControlRec& c, int id);
  HWND CreateTab(HWND parent, ControlRec& c, int id);
  void CheckToolbar(ControlRec& c, int index);
  void SelectPage(WindowRec& w, ControlRec& c, int page);
  // tray_menus.cpp
  void SetTrayUi(const std::string& window, Art icon, const std::string& tip);
  void OnTrayMessage(LPARAM lp);
  void ReAddTrayIcon();
  void DropTrayIcon();
  // Another copy of the program asked this one to show its window.
  void OnActivateRequest();
  void BuildMenus(WindowRec& w);
  void ShowMenu(const std::string& window, const std::string& menu, bool tray);
  void HideBalloon(ControlRec& c);
  // threads.cpp
  void SetTimerUi(WindowRec& w, ControlRec& c, int ms);
  void OnTimer(const std::shared_ptr<WindowRec>& w, UINT_PTR id);
  void PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = INFINITE);
  // What a message loop does with a message before it is dispatched: keys
  // for a browser box, Tab between the controls of a window. True when the
  // message was used up.
  bool PreTranslate(MSG& msg);
};

Win32Host::Impl* CurrentImpl();

// browser.cpp: the system's web browser control inside a browser box's
// window; each does nothing where the control could not be had.
void AttachWebBrowser(HWND box);
// Hands a keyboard message meant for a window inside a browser box to the
// control (its shortcuts, Tab between links, editing keys); true when the
// control took it.
bool TranslateBrowserKey(MSG& msg);
// An address that is not a web page shows the program's error page.
void NavigateWebBrowser(HWND box, const std::string& address);
// kMsgBrowserActions: the error page for a refused address, web pages a
// click asked a new window for handed to the desktop's browser.
void RunBrowserActions(HWND box);
void ResizeWebBrowser(HWND box);
// The box's control (not AddRef'd), or null without one.
IWebBrowser2* WebBrowserControl(HWND box);
void DetachWebBrowser(HWND box);

// art.cpp
// The art as a bitmap of the given size (a top-down 32-bit DIB section with
// alpha); nullptr when the binding has none.
HBITMAP ArtBitmap(Art art, int width, int height);
// nullptr when the binding has no such art.
HICON ArtIcon(Art art, int size);
HCURSOR ArtCursor(Art art);
// The background of a window drawn at its client size and scale.
HBITMAP DrawBackground(Art art, std::uint32_t color, int width, int height, double scale);
// The DPI of the window's monitor: GetDpiForWindow where the system has it,
// else the system's DPI.
UINT WindowDpi(HWND hwnd);

}  // namespace host::win32
