// The tray icon, popup menus and balloon tips.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "common/text.h"
#include "host/win32/internal.h"

namespace host::win32 {
namespace {

// Every Shell_NotifyIconW call pairs this id with the dispatcher window, so add, modify and delete
// all reach the one icon.
constexpr UINT kTrayId = 1;
// A balloon shown at a place goes away by itself after a while.
constexpr UINT kBalloonMs = 10000;

// At most `units` UTF-16 units of `text`, never half a surrogate pair.
std::wstring CutWide(std::wstring text, std::size_t units) {
  // A 70-unit text cut to 63 units, whose unit at index 62 is a leading surrogate, comes back with
  // 62 units.
  if (text.size() <= units) return text;
  text.resize(units);
  if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
  return text;
}

}  // namespace

void Win32Host::Impl::SetTrayUi(const std::string& window, Art icon, const std::string& tip) {
  // An icon put off by an earlier call is dropped: the latest call wins.
  trayLater.reset();
  if (icon != Art::None) {
    auto w = Win(window);
    // A window not yet shown gets its icon once it first shows, when ShowWindowFirstTime posts
    // kMsgTrayLater.
    if (w && !w->shown) {
      trayLater = PendingTray{window, icon, tip};
      return;
    }
  }
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = dispatcher;
  data.uID = kTrayId;
  if (icon == Art::None) {
    // The shell is asked to delete only an icon it accepted; the recorded state is cleared either
    // way.
    if (trayShown) Shell_NotifyIconW(NIM_DELETE, &data);
    trayShown = false;
    DropTrayIcon();
    trayArt = Art::None;
    trayTip.clear();
    trayWindow.clear();
    return;
  }
  // The tip holds at most 62 GBK bytes, cut at a character boundary.
  trayTip = common::GbkToUtf8(common::CutGbk(common::Utf8ToGbk(tip), kTrayTipBytes));
  trayWindow = window;
  // The icon is loaded again only when the art changes or none is held; a new tip alone keeps the
  // icon.
  if (trayArt != icon || !trayIcon) {
    DropTrayIcon();
    // The program icon is shared; one of another art is the tray's own.
    trayIcon = Icon(icon, GetSystemMetrics(SM_CXSMICON), nullptr);
    // DropTrayIcon destroys only an owned icon, never the shared program icon.
    trayIconOwned = icon != Art::ProgramIcon;
    trayArt = icon;
  }
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kMsgTray;
  data.hIcon = trayIcon ? trayIcon : LoadIconW(nullptr, IDI_APPLICATION);
  const std::wstring wide = W(trayTip);
  // The structure was zeroed and at most size - 1 units are copied, so the tip always ends in a
  // zero.
  wcsncpy(data.szTip, wide.c_str(), ARRAYSIZE(data.szTip) - 1);
  // After a refused add trayShown stays false, so the next call tries NIM_ADD again.
  if (!trayShown)
    trayShown = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  else
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void Win32Host::Impl::DropTrayIcon() {
  if (trayIconOwned && trayIcon) DestroyIcon(trayIcon);
  trayIcon = nullptr;
  trayIconOwned = false;
}

void Win32Host::Impl::ReAddTrayIcon() {
  if (trayArt == Art::None) return;  // no icon is wanted
  // Copied, since SetTrayUi writes these very members.
  const std::string window = trayWindow, tip = trayTip;
  const Art art = trayArt;
  // The new notification area knows no icon of ours; one that somehow
  // survived goes first, so that the add cannot fail on it.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = dispatcher;
  data.uID = kTrayId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  trayShown = false;
  SetTrayUi(window, art, tip);
}

void Win32Host::Impl::OnTrayMessage(LPARAM lp) {
  auto w = Win(trayWindow);
  if (!w) return;
  // The low word carries the mouse or notification message. Events go to the icon's window with no
  // control name; other messages are ignored.
  switch (LOWORD(lp)) {
    case WM_LBUTTONDBLCLK:
      Raise(w, "", Event::TrayDoubleClicked);
      break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
      Raise(w, "", Event::TrayRightClicked);
      break;
    case NIN_BALLOONUSERCLICK:
      Raise(w, "", Event::TrayBalloonClicked);
      break;
    default:
      break;
  }
}

void Win32Host::Impl::BuildMenus(WindowRec& w) {
  for (const MenuDef& m : w.def.menus) {
    MenuRec rec;
    rec.menu = CreatePopupMenu();
    rec.items = m.items;
    // With nextMenuId at 100, a three-item menu takes ids 100 to 102 and leaves 103 for the next,
    // so no two menus share an id.
    rec.firstId = nextMenuId;
    nextMenuId += static_cast<int>(m.items.size());
    for (std::size_t i = 0; i < m.items.size(); ++i)
      AppendMenuW(rec.menu, MF_STRING, static_cast<UINT_PTR>(rec.firstId + i),
                  W(m.items[i]).c_str());
    w.menus[m.name] = rec;
  }
}

void Win32Host::Impl::ShowMenu(const std::string& window, const std::string& menu, bool tray) {
  auto w = Win(window);
  if (!w) return;
  auto it = w->menus.find(menu);
  if (it == w->menus.end() || !it->second.menu) return;
  POINT at;
  GetCursorPos(&at);
  HWND owner = w->hwnd && IsWindowVisible(w->hwnd) ? w->hwnd : dispatcher;
  // The choice comes back as the return value rather than as WM_COMMAND, so HandleCommand does not
  // see menu ids.
  UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
  if (tray) {
    // Brought forward first, so that the menu closes when clicked away.
    SetForegroundWindow(owner);
    // At the tray the menu's right edge and top sit 5 pixels left of and above the pointer;
    // elsewhere its corner sits 3 pixels below and right of it.
    at.x -= 5;
    at.y -= 5;
    flags |= TPM_RIGHTALIGN;
  } else {
    at.x += 3;
    at.y += 3;
  }
  // Copied before the menu loop, which handles other messages that may change the window's menus,
  // so the id range and texts stay those of the menu shown.
  const MenuRec rec = it->second;
  const int id = TrackPopupMenuEx(rec.menu, flags, at.x, at.y, owner, nullptr);
  if (tray) PostMessageW(owner, WM_NULL, 0, 0);
  // With ids 100 to 102, a return of 101 names items[1]; any id outside the range raises nothing.
  if (id < rec.firstId || id >= rec.firstId + static_cast<int>(rec.items.size())) return;
  Raise(w, menu, Event::MenuItemChosen, {}, rec.items[id - rec.firstId]);
}

// This is only the ShowBalloonAt balloon; a tip attached to a control lives in tipWindow and
// stays.
void Win32Host::Impl::HideBalloon(ControlRec& c) {
  if (!c.balloonWindow) return;
  ::DestroyWindow(c.balloonWindow);
  c.balloonWindow = nullptr;
}

void Win32Host::ShowTrayBalloon(const std::string& window, const std::string& title,
                                const std::string& text) {
  impl_->Ui([&] {
    // Only the window that owns the shown tray icon gets a balloon.
    if (!impl_->trayShown || impl_->trayWindow != window) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = impl_->dispatcher;
    data.uID = kTrayId;
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    data.uTimeout = kBalloonMs;
    // The fields hold 63 and 255 characters with their terminating zero.
    const std::wstring wideTitle = CutWide(W(title), ARRAYSIZE(data.szInfoTitle) - 1);
    const std::wstring wideText = CutWide(W(text), ARRAYSIZE(data.szInfo) - 1);
    wcsncpy(data.szInfoTitle, wideTitle.c_str(), ARRAYSIZE(data.szInfoTitle) - 1);
    wcsncpy(data.szInfo, wideText.c_str(), ARRAYSIZE(data.szInfo) - 1);
    Shell_NotifyIconW(NIM_MODIFY, &data);
  });
}

void Win32Host::PopupMenu(const std::string& window, const std::string& menu) {
  impl_->Ui([&] { impl_->ShowMenu(window, menu, false); });
}

void Win32Host::PopupTrayMenu(const std::string& window, const std::string& menu) {
  impl_->Ui([&] { impl_->ShowMenu(window, menu, true); });
}

void Win32Host::SetTrayIcon(const std::string& window, Art icon, const std::string& tip) {
  impl_->Ui([&] { impl_->SetTrayUi(window, icon, tip); });
}

void Win32Host::AttachBalloonTip(const ControlRef& tip, const ControlRef& control,
                                 const std::string& text) {
  impl_->Ui([&] {
    ControlRec* t = impl_->CtlKind(tip, ControlKind::BalloonTip);
    ControlRec* c = impl_->Ctl(control);
    // A control with neither a handle nor a deferred creation gets no tip, and its old tip stays.
    if (!t || !c || (!c->hwnd && !c->deferred)) return;
    if (t->tipWindow) ::DestroyWindow(t->tipWindow);
    t->tipWindow = nullptr;
    t->attachedTo = control.control;
    t->tipText = text;
    // A deferred control gets its tip when it is made.
    if (c->hwnd) impl_->AttachTip(*t, *c);
  });
}

// The tool is the control's own window (TTF_IDISHWND), and TTF_SUBCLASS lets the tooltip watch
// that window's mouse without the control relaying messages.
void Win32Host::Impl::AttachTip(ControlRec& t, ControlRec& c) {
  t.tipWindow = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX | TTS_BALLOON, 0, 0, 0, 0,
                                c.hwnd, nullptr, instance, nullptr);
  if (!t.tipWindow) return;
  std::wstring wide = W(t.tipText);
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = c.hwnd;
  ti.uId = reinterpret_cast<UINT_PTR>(c.hwnd);
  ti.lpszText = wide.data();
  SendMessageW(t.tipWindow, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(t.tipWindow, TTM_SETMAXTIPWIDTH, 0, 400);
}

void Win32Host::ShowBalloonAt(const ControlRef& tip, int x, int y, const std::string& text) {
  impl_->Ui([&] {
    auto w = impl_->Win(tip.window);
    ControlRec* t = impl_->CtlKind(tip, ControlKind::BalloonTip);
    if (!w || !t) return;
    impl_->HideBalloon(*t);
    t->tipText = text;
    HWND owner = w->hwnd ? w->hwnd : impl_->dispatcher;
    t->balloonWindow = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                       WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX | TTS_BALLOON, 0, 0,
                                       0, 0, owner, nullptr, impl_->instance, nullptr);
    if (!t->balloonWindow) return;
    std::wstring wide = W(text);
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // A tracked tool shows only when activated, at the given point; TTF_ABSOLUTE keeps it exactly
    // there.
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    ti.hwnd = owner;
    ti.uId = 1;
    ti.lpszText = wide.data();
    SendMessageW(t->balloonWindow, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(t->balloonWindow, TTM_SETMAXTIPWIDTH, 0, 400);
    // x and y are in layout units, scaled to pixels by the window's scale.
    SendMessageW(t->balloonWindow, TTM_TRACKPOSITION, 0,
                 MAKELPARAM(impl_->Px(w->scale, x), impl_->Px(w->scale, y)));
    SendMessageW(t->balloonWindow, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
    // Hidden again after a while, by the tooltip window's own timer.
    HWND balloon = t->balloonWindow;
    // The balloon is hidden, not destroyed, after kBalloonMs; HideBalloon destroys it at the next
    // show or when its window goes.
    SetTimer(balloon, kBalloonHideTimer, kBalloonMs, [](HWND h, UINT, UINT_PTR, DWORD) {
      KillTimer(h, kBalloonHideTimer);
      ShowWindow(h, SW_HIDE);
    });
  });
}

}  // namespace host::win32
