// Top-level windows: classes, the window procedure, loading, destroying,
// states, and the operations every control shares (bounds, visibility,
// enabling, texts).
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

#include <algorithm>

#include "host/win32/internal.h"

namespace host::win32 {
namespace {

// Every message goes to the current Impl's WindowProc; with no current Impl it gets default
// handling.
LRESULT CALLBACK TopProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (Win32Host::Impl* impl = CurrentImpl()) return impl->WindowProc(hwnd, msg, wp, lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Pages, tab controls and group-box containers hand their children's
// notifications to the top-level window, where the records live.
LRESULT CALLBACK ContainerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Sent rather than posted to the root, so that its answer (a brush for a colour message, a draw
  // result) returns to the control that asked.
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return SendMessageW(GetAncestor(hwnd, GA_ROOT), msg, wp, lp);
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      Win32Host::Impl* impl = CurrentImpl();
      // White when no Impl is current; otherwise a page gets the page brush.
      HBRUSH brush = impl ? impl->pageBrush : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      HWND root = GetAncestor(hwnd, GA_ROOT);
      // A group box on the window itself shows the window's background.
      if (impl && GetParent(hwnd) == root) {
        // A container placed directly on the window gets the brush BrushForChild picks, which also
        // lines the window's art up with it.
        if (auto w = impl->WinOf(root)) {
          HDC dc = reinterpret_cast<HDC>(wp);
          brush = impl->BrushForChild(*w, hwnd, dc);
        }
      }
      FillRect(reinterpret_cast<HDC>(wp), &r, brush);
      return 1;
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// The browser box: a white surface holding the system's browser control,
// with the last address it was sent as its text.
LRESULT CALLBACK BrowserProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SIZE) ResizeWebBrowser(hwnd);
  if (msg == WM_DESTROY) DetachWebBrowser(hwnd);
  // Browser actions are run here, and the message ends without default handling.
  if (msg == kMsgBrowserActions) {
    RunBrowserActions(hwnd);
    return 0;
  }
  if (msg == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(reinterpret_cast<HDC>(wp), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return 1;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// No background brush is set, so each class paints its own in WM_ERASEBKGND; a failed registration
// passes silently.
void Register(HINSTANCE instance, const wchar_t* name, WNDPROC proc, UINT style = 0) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

}  // namespace

void Win32Host::Impl::RegisterClasses() {
  // Only top-level windows take CS_DBLCLKS, so only they receive double-click messages.
  Register(instance, kWindowClass, TopProc, CS_DBLCLKS);
  Register(instance, kPageClass, ContainerProc);
  Register(instance, kBrowserClass, BrowserProc);
}

// Prepares the DC of a static or button child, with a transparent text background and the
// control's colour, and returns the brush that child is painted on.
HBRUSH Win32Host::Impl::BrushForChild(WindowRec& w, HWND child, HDC dc) {
  SetBkMode(dc, TRANSPARENT);
  // The text colour of the control, or of the group box a frame belongs to.
  ControlRec* c = CtlByHwnd(w, child);
  // A child without a record, such as the frame inside a group box, takes the colour of its
  // parent's record.
  if (!c) c = CtlByHwnd(w, GetParent(child));
  if (c && c->def.font.hasColor) {
    const std::uint32_t rgb = c->def.font.color;
    // The colour is packed as 0xRRGGBB: 0x336699 gives red 0x33, green 0x66 and blue 0x99.
    SetTextColor(dc, RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
  }
  // On a tab page the page's colour shows through; elsewhere (group boxes
  // included) the window's art, laid from the window's origin.
  for (HWND h = child; GetParent(h) != w.hwnd; h = GetParent(h)) {
    // Climbing from the child to the window, any parent between them that is not a control record
    // (a tab page) means the page colour. A direct child skips the loop.
    HWND parent = GetParent(h);
    if (!parent || !CtlByHwnd(w, parent)) return pageBrush;
  }
  POINT origin{0, 0};
  // The brush origin moves by the child's offset, so a child at (120, 40) gets origin (-120, -40),
  // and its patch of the art matches the window's own, painted from (0, 0).
  MapWindowPoints(child, w.hwnd, &origin, 1);
  SetBrushOrgEx(dc, -origin.x, -origin.y, nullptr);
  return w.backgroundBrush ? w.backgroundBrush : pageBrush;
}

LRESULT Win32Host::Impl::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  std::shared_ptr<WindowRec> w = WinOf(hwnd);
  // Messages that arrive before the handle is entered in hwndToWindow, such as those sent during
  // CreateWindowExW, get default handling.
  if (!w) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_NCHITTEST: {
      const LRESULT hit = DefWindowProcW(hwnd, msg, wp, lp);
      // A frameless window is moved by dragging its background.
      if (hit == HTCLIENT && w->def.style == WindowStyle::Frameless) return HTCAPTION;
      return hit;
    }
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      HDC dc = reinterpret_cast<HDC>(wp);
      // The art is laid from the client's corner, the origin that BrushForChild's offsets assume.
      SetBrushOrgEx(dc, 0, 0, nullptr);
      FillRect(dc, &r, w->backgroundBrush ? w->backgroundBrush : pageBrush);
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(
          BrushForChild(*w, reinterpret_cast<HWND>(lp), reinterpret_cast<HDC>(wp)));
    case WM_COMMAND:
      return HandleCommand(w, wp, lp);
    case WM_NOTIFY:
      return HandleNotify(w, reinterpret_cast<NMHDR*>(lp));
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      if (ControlRec* c = CtlByHwnd(*w, item->hwndItem)) DrawPictureButton(*w, *c, *item);
      // TRUE is returned even for an item that has no record.
      return TRUE;
    }
    case WM_TIMER:
      // The timer id is the control's id, as SetTimerUi sets it.
      OnTimer(w, wp);
      return 0;
    case WM_MOVE:
      Raise(w, "", Event::PositionChanged);
      return 0;
    case WM_DPICHANGED:
      // Moved to a monitor of another scale, or the scale changed.
      Rescale(w, LOWORD(wp), *reinterpret_cast<const RECT*>(lp));
      return 0;
    case WM_SIZE:
      // A change of state (minimised, restored, maximised) counts as a move.
      if (wp == SIZE_MINIMIZED || wp == SIZE_MAXIMIZED || wp == SIZE_RESTORED)
        Raise(w, "", Event::PositionChanged);
      if (wp != SIZE_MINIMIZED) Raise(w, "", Event::SizeChanged);
      return 0;
    case WM_SETCURSOR: {
      // The control's own pointer, for it and its parts (a list's header).
      for (HWND h = reinterpret_cast<HWND>(wp); h && h != hwnd; h = GetParent(h)) {
        ControlRec* c = CtlByHwnd(*w, h);
        if (c && c->def.pointer != Art::None && LOWORD(lp) == HTCLIENT) {
          if (HCURSOR cursor = ArtCursor(c->def.pointer)) {
            SetCursor(cursor);
            return TRUE;
          }
        }
        if (c) break;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    case WM_CLOSE:
      // A window that draws its own caption ends only through its handlers
      // (for the main window: the save question, then the exit routine).
      if (w->def.style == WindowStyle::Frameless)
        Raise(w, "", Event::CloseRequested);
      else
        DestroyWindowUi(w->def.name);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT Win32Host::Impl::HandleCommand(const std::shared_ptr<WindowRec>& w, WPARAM wp, LPARAM lp) {
  HWND from = reinterpret_cast<HWND>(lp);
  // Menu and accelerator commands carry no control handle and are ignored; popup menus return
  // their choice directly.
  if (!from) return 0;
  ControlRec* c = CtlByHwnd(*w, from);
  if (!c) return 0;
  // Copied before any handler runs, since a handler may change the records.
  const std::string name = c->def.name;
  switch (c->def.kind) {
    case ControlKind::Button:
    case ControlKind::PictureButton:
    case ControlKind::CheckBox:
      if (HIWORD(wp) == BN_CLICKED) Raise(w, name, Event::Clicked);
      break;
    case ControlKind::Toolbar: {
      // Toolbar buttons carry command ids from 1: id 3 is button 2, and id 0 gives -1, which is
      // rejected.
      const int index = static_cast<int>(LOWORD(wp)) - 1;
      if (index < 0 || index >= static_cast<int>(c->def.buttons.size())) break;
      // A button in a check group is checked through CheckToolbar before the handler sees the
      // click.
      if (c->def.buttons[index].inCheckGroup) CheckToolbar(*c, index);
      EventArgs args;
      args.index = index;
      Raise(w, name, Event::ToolbarClicked, args);
      break;
    }
    default:
      break;
  }
  return 0;
}

LRESULT Win32Host::Impl::HandleNotify(const std::shared_ptr<WindowRec>& w, NMHDR* hdr) {
  ControlRec* c = CtlByHwnd(*w, hdr->hwndFrom);
  if (!c) return 0;
  // Asked for every cell painted: answered before anything else.
  if (c->def.kind == ControlKind::ReportList &&
      (hdr->code == LVN_GETDISPINFOW || hdr->code == LVN_ODFINDITEMW))
    return HandleListNotify(*c, hdr);
  const std::string name = c->def.name;
  switch (c->def.kind) {
    case ControlKind::ReportList:
      if (hdr->code == NM_DBLCLK) {
        // A double-click below the last row (item -1) activates nothing.
        if (reinterpret_cast<NMITEMACTIVATE*>(hdr)->iItem >= 0) Raise(w, name, Event::RowActivated);
      } else if (hdr->code == NM_RCLICK) {
        Raise(w, name, Event::RightClicked);
      } else if (hdr->code == LVN_KEYDOWN) {
        auto* key = reinterpret_cast<NMLVKEYDOWN*>(hdr);
        // Enter activates only while a row is selected; the context-menu key counts as a right
        // click.
        if (key->wVKey == VK_RETURN && ListView_GetNextItem(c->hwnd, -1, LVNI_SELECTED) >= 0)
          Raise(w, name, Event::RowActivated);
        else if (key->wVKey == VK_APPS)
          Raise(w, name, Event::RightClicked);
      }
      return 0;
    case ControlKind::Tree:
      if (hdr->code == NM_DBLCLK) Raise(w, name, Event::TreeDoubleClicked);
      return 0;
    case ControlKind::Toolbar:
      if (hdr->code == TBN_GETINFOTIPW) {
        // A button's hover text, by its command id (its index + 1).
        auto* tip = reinterpret_cast<NMTBGETINFOTIPW*>(hdr);
        const int index = tip->iItem - 1;
        if (index >= 0 && index < static_cast<int>(c->def.buttons.size()) && tip->pszText &&
            tip->cchTextMax > 0)
          lstrcpynW(tip->pszText, W(c->def.buttons[index].tooltip).c_str(), tip->cchTextMax);
        return 0;
      }
      if (hdr->code == NM_CUSTOMDRAW) {
        auto* draw = reinterpret_cast<NMTBCUSTOMDRAW*>(hdr);
        // Asking for item notifications at this stage is what brings the CDDS_ITEMPREPAINT stage.
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
          // White captions on the blue window; a pressed, checked or hot
          // button gets a darker (lighter) plate of its own.
          draw->clrText = RGB(255, 255, 255);
          draw->clrTextHighlight = RGB(255, 255, 255);
          const UINT state = draw->nmcd.uItemState;
          if (state & (CDIS_CHECKED | CDIS_SELECTED | CDIS_HOT)) {
            const bool down = (state & (CDIS_CHECKED | CDIS_SELECTED)) != 0;
            // The brushes are made and deleted for each button painted.
            HBRUSH plate = CreateSolidBrush(down ? RGB(26, 68, 132) : RGB(78, 140, 210));
            HBRUSH edge = CreateSolidBrush(RGB(170, 200, 235));
            FillRect(draw->nmcd.hdc, &draw->nmcd.rc, plate);
            FrameRect(draw->nmcd.hdc, &draw->nmcd.rc, edge);
            DeleteObject(plate);
            DeleteObject(edge);
          }
          // These flags stop the toolbar from painting its own background, edges, pressed offset
          // and etched text over the plate.
          return TBCDRF_NOBACKGROUND | TBCDRF_NOEDGES | TBCDRF_NOOFFSET | TBCDRF_NOETCHEDEFFECT;
        }
      }
      return 0;
    case ControlKind::Hyperlink:
      if (hdr->code == NM_CLICK || hdr->code == NM_RETURN) {
        // The address opens through the host's OpenUrl; a link without one does nothing.
        if (!c->def.address.empty()) host->OpenUrl(c->def.address);
      }
      return 0;
    default:
      return 0;
  }
}

// ---- loading and destroying ----------------------------------------------------

void Win32Host::Impl::LoadWindowUi(const WindowDef& def, bool modal) {
  // A window already loaded is brought forward if it is visible, restored first if minimised, and
  // its definition is not applied again. A hidden one stays hidden.
  if (auto existing = Win(def.name)) {
    if (existing->hwnd && IsWindowVisible(existing->hwnd)) {
      if (IsIconic(existing->hwnd)) ShowWindow(existing->hwnd, SW_RESTORE);
      SetForegroundWindow(existing->hwnd);
    }
    return;
  }
  auto w = std::make_shared<WindowRec>();
  w->def = def;
  // The record is entered before the window exists and is erased again if creation fails.
  windows[def.name] = w;

  // WS_CLIPCHILDREN keeps the window's background erase from painting over its controls.
  DWORD style = WS_CLIPCHILDREN;
  DWORD exStyle = WS_EX_APPWINDOW;
  switch (def.style) {
    case WindowStyle::Frameless:
      style |= WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU;
      break;
    case WindowStyle::FixedDialog:
      style |= WS_CAPTION | WS_SYSMENU;
      exStyle |= WS_EX_DLGMODALFRAME;
      break;
    case WindowStyle::ResizableFrame:
      style |= WS_OVERLAPPEDWINDOW;
      break;
  }
  // Made at the system's scale, then laid out at its monitor's.
  w->scale = scale;
  // Sizes here use the host's scale; once the handle exists, the record's scale is replaced by the
  // monitor's.
  w->hwnd = CreateWindowExW(exStyle, kWindowClass, W(def.title).c_str(), style, Px(def.rect.left),
                            Px(def.rect.top), Px(def.rect.width), Px(def.rect.height), nullptr,
                            nullptr, instance, nullptr);
  if (!w->hwnd) {
    windows.erase(def.name);
    return;
  }
  // From here on, WindowProc finds the record for this handle.
  hwndToWindow[w->hwnd] = def.name;
  w->scale = ScaleFor(*w, WindowDpi(w->hwnd), nullptr);
  FitToWorkArea(*w, nullptr);
  SetWindowIcons(*w);
  MakeBackground(*w);

  // Containers first, so that their children find them whatever the order.
  for (std::size_t i = 0; i < def.controls.size(); ++i) {
    const ControlDef& c = def.controls[i];
    // This pass makes only tab controls and group boxes without a parent. Each id is
    // kFirstControlId plus the control's place in the definition, so ids do not depend on the
    // pass.
    if ((c.kind == ControlKind::TabControl || c.kind == ControlKind::GroupBox) && c.parent.empty())
      CreateControl(w, c, kFirstControlId + static_cast<int>(i));
  }
  // Controls already made, looked up by name, are skipped: for [a label inside tab t, tab t], the
  // first pass makes t and this pass only the label.
  for (std::size_t i = 0; i < def.controls.size(); ++i)
    if (!w->controls.count(def.controls[i].name))
      CreateControl(w, def.controls[i], kFirstControlId + static_cast<int>(i));
  BuildMenus(*w);

  w->live = true;
  Raise(w, "", Event::Created);
  // The Created handler may destroy the window; then nothing is shown and no modal wait starts.
  if (w->destroyed) return;

  std::vector<HWND> disabled;
  if (modal) {
    // Modal: the program's other windows wait until this one is gone.
    for (auto& [name, other] : windows)
      if (other != w && other->hwnd && IsWindowEnabled(other->hwnd)) {
        // Only windows enabled now are disabled and recorded, so windows that were already
        // disabled stay so afterwards.
        EnableWindow(other->hwnd, FALSE);
        disabled.push_back(other->hwnd);
      }
  }
  ShowWindowFirstTime(*w);
  if (!modal) return;
  // Messages go on being handled until the window is destroyed or a quit message arrives. Windows
  // destroyed in the meantime are skipped when enabling again.
  PumpUntil([&w] { return w->destroyed; });
  for (HWND h : disabled)
    if (IsWindow(h)) EnableWindow(h, TRUE);
}

// Marks the window shown even if wantVisible keeps it hidden, posts any tray icon put off for it,
// and queues it in firstShownPending for the dispatcher's timer.
void Win32Host::Impl::ShowWindowFirstTime(WindowRec& w) {
  w.shown = true;
  if (trayLater && trayLater->window == w.def.name) PostMessageW(dispatcher, kMsgTrayLater, 0, 0);
  firstShownPending.push_back(w.def.name);
  SetTimer(dispatcher, kFirstShownTimer, USER_TIMER_MINIMUM, nullptr);
  if (!w.wantVisible) return;
  ShowWindow(w.hwnd, SW_SHOW);
  UpdateWindow(w.hwnd);
  SetForegroundWindow(w.hwnd);
}

// The record leaves the map before anything else, so calls from handlers run below find the window
// gone; setting destroyed ends a modal wait on it.
void Win32Host::Impl::DestroyWindowUi(const std::string& name) {
  auto it = windows.find(name);
  if (it == windows.end()) return;
  std::shared_ptr<WindowRec> w = it->second;
  windows.erase(it);
  w->destroyed = true;
  for (auto& [cname, c] : w->controls) {
    // The window's timers are killed, and its balloons and attached tips are destroyed.
    if (c->def.kind == ControlKind::Timer && w->hwnd) KillTimer(w->hwnd, c->id);
    HideBalloon(*c);
    if (c->tipWindow) ::DestroyWindow(c->tipWindow);
    c->tipWindow = nullptr;
  }
  // The tray icon goes with the window that owns it.
  if (trayWindow == name) SetTrayUi(name, Art::None, "");
  if (w->hwnd) {
    ShowWindow(w->hwnd, SW_HIDE);
    hwndToWindow.erase(w->hwnd);
    // While busy is not zero the window is only hidden and unmapped, and its handle stays in the
    // record.
    if (w->busy == 0) {
      ::DestroyWindow(w->hwnd);
      w->hwnd = nullptr;
    }
  }
  for (auto& [mname, m] : w->menus)
    if (m.menu) DestroyMenu(m.menu);
  w->menus.clear();
  // When the last window is gone, RunMessageLoop ends with code 0, but only while that loop is
  // running.
  if (windows.empty() && mainLoopRunning) PostQuitMessage(0);
}

void Win32Host::Impl::SetWindowStateUi(WindowRec& w, int state) {
  HWND h = w.hwnd;
  // A missing or hidden window keeps its state.
  if (!h || !IsWindowVisible(h)) return;
  switch (state) {
    case kWindowNormal:
      if (IsIconic(h) || IsZoomed(h)) ShowWindow(h, SW_RESTORE);
      break;
    case kWindowRestoreCentre: {
      if (IsIconic(h) || IsZoomed(h)) ShowWindow(h, SW_RESTORE);
      RECT r;
      MONITORINFO info{};
      info.cbSize = sizeof info;
      GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &info);
      const RECT area = info.rcWork;
      GetWindowRect(h, &r);
      const int width = r.right - r.left, height = r.bottom - r.top;
      // Centred on the work area of the nearest monitor: an area 1920 pixels wide starting at 0
      // and an 800-pixel window give left (1920 - 800) / 2 = 560.
      SetWindowPos(h, nullptr, area.left + (area.right - area.left - width) / 2,
                   area.top + (area.bottom - area.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    case kWindowMinimised:
      if (!IsIconic(h)) ShowWindow(h, SW_MINIMIZE);
      break;
    case kWindowMaximised:
      if (!IsZoomed(h)) ShowWindow(h, SW_MAXIMIZE);
      break;
    default:
      break;
  }
}

// ---- the operations ------------------------------------------------------------------

void Win32Host::LoadWindow(const WindowDef& window, bool modal) {
  // Ui runs the step on the UI thread and waits for it; UiResult also hands back the step's value.
  impl_->Ui([&] { impl_->LoadWindowUi(window, modal); });
}

bool Win32Host::IsWindowLoaded(const std::string& window) {
  return impl_->UiResult([&] { return impl_->windows.count(window) > 0; });
}

void Win32Host::ActivateWindow(const std::string& window) {
  impl_->Ui([&] {
    auto w = impl_->Win(window);
    if (!w || !w->hwnd || !IsWindowVisible(w->hwnd)) return;
    if (IsIconic(w->hwnd)) ShowWindow(w->hwnd, SW_RESTORE);
    SetForegroundWindow(w->hwnd);
  });
}

void Win32Host::FocusWindow(const std::string& window) {
  impl_->Ui([&] {
    auto w = impl_->Win(window);
    if (!w || !w->hwnd || !IsWindowVisible(w->hwnd)) return;
    SetForegroundWindow(w->hwnd);
    SetFocus(w->hwnd);
  });
}

void Win32Host::DestroyWindow(const std::string& window) {
  impl_->Ui([&] { impl_->DestroyWindowUi(window); });
}

void Win32Host::SetWindowState(const std::string& window, int state) {
  impl_->Ui([&] {
    if (auto w = impl_->Win(window)) impl_->SetWindowStateUi(*w, state);
  });
}

bool Win32Host::IsWindowShown(const std::string& window) {
  return impl_->UiResult([&] {
    auto w = impl_->Win(window);
    return w && w->hwnd && IsWindowVisible(w->hwnd) != FALSE;
  });
}

int Win32Host::GetWindowState(const std::string& window) {
  return impl_->UiResult([&] {
    auto w = impl_->Win(window);
    // A window that is not loaded, or has no handle, reads as normal.
    if (!w || !w->hwnd) return kWindowNormal;
    if (IsIconic(w->hwnd)) return kWindowMinimised;
    if (IsZoomed(w->hwnd)) return kWindowMaximised;
    return kWindowNormal;
  });
}

void Win32Host::SetVisible(const ControlRef& target, bool visible) {
  impl_->Ui([&] {
    auto w = impl_->Win(target.window);
    if (!w || !w->hwnd) return;
    if (target.control.empty()) {
      // Before the first show only the wish is kept; ShowWindowFirstTime shows the window only if
      // it is set.
      if (!w->shown) {
        w->wantVisible = visible;
        return;
      }
      const bool now = IsWindowVisible(w->hwnd);
      // Shown means on screen: a window hidden while minimised comes back
      // restored.
      if (visible && !now) {
        ShowWindow(w->hwnd, IsIconic(w->hwnd) ? SW_RESTORE : SW_SHOW);
      } else if (!visible && now) {
        // Hiding a minimised window to the tray while the shell took no
        // icon (no notification area, or it refused) would leave no way
        // back to it: it stays minimised on the taskbar.
        if (target.window == impl_->trayWindow && IsIconic(w->hwnd) && !impl_->trayShown) return;
        ShowWindow(w->hwnd, SW_HIDE);
      }
      return;
    }
    ControlRec* c = impl_->Ctl(target);
    if (!c) return;
    if (c->def.kind == ControlKind::BalloonTip) {
      // A balloon tip can only be hidden here; showing one goes through ShowBalloonAt.
      if (!visible) impl_->HideBalloon(*c);
      return;
    }
    if (c->deferred) {
      c->def.visible = visible;
      // A hidden control is made when it first shows (unless its page is
      // not on view: then with the page).
      if (visible && !impl_->OnUnshownPage(*w, c->def)) impl_->RealiseControl(*w, *c);
    }
    if (!c->hwnd) return;
    // Read from the control's own style rather than IsWindowVisible, which is false whenever a
    // parent is hidden, so a control on a page not on view still reports its own flag.
    const bool now = (GetWindowLongW(c->hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
    if (now != visible) ShowWindow(c->hwnd, visible ? SW_SHOWNA : SW_HIDE);
  });
}

void Win32Host::SetEnabled(const ControlRef& target, bool enabled) {
  impl_->Ui([&] {
    auto w = impl_->Win(target.window);
    if (!w || !w->hwnd) return;
    HWND h = w->hwnd;
    if (!target.control.empty()) {
      ControlRec* c = impl_->Ctl(target);
      // A control not yet made keeps the flag for when it is made; its handle is null, so nothing
      // more happens.
      if (c && c->deferred) c->def.enabled = enabled;
      h = c ? c->hwnd : nullptr;
      // The picture button is drawn through WM_DRAWITEM, so it is painted again to show the
      // change.
      if (c && c->def.kind == ControlKind::PictureButton && h) InvalidateRect(h, nullptr, TRUE);
    }
    // With no control named, the window itself is enabled or disabled; nothing is sent when the
    // state already matches.
    if (h && (IsWindowEnabled(h) != FALSE) != enabled) EnableWindow(h, enabled);
  });
}

void Win32Host::SetEnabled(const MenuItemRef& item, bool enabled) {
  impl_->Ui([&] {
    auto w = impl_->Win(item.window);
    if (!w) return;
    auto m = w->menus.find(item.menu);
    if (m == w->menus.end()) return;
    const auto& items = m->second.items;
    // Every item with the given text changes; the item at place i has id firstId + i.
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i] == item.item)
        EnableMenuItem(m->second.menu, static_cast<UINT>(m->second.firstId + i),
                       MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  });
}

namespace {

int Pick(const RECT& r, Bound which) {
  switch (which) {
    case Bound::Left:
      return r.left;
    case Bound::Top:
      return r.top;
    case Bound::Width:
      return r.right - r.left;
    case Bound::Height:
      return r.bottom - r.top;
  }
  return 0;
}

// The control's rectangle in its parent's client coordinates.
RECT ChildRect(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  // The rectangle's two corners are mapped from screen coordinates into the parent's client area.
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

int Win32Host::GetBounds(const ControlRef& target, Bound which) {
  return impl_->UiResult([&]() -> int {
    auto w = impl_->Win(target.window);
    if (!w || !w->hwnd) return 0;
    if (target.control.empty()) {
      RECT r;
      GetWindowRect(w->hwnd, &r);
      // A window's bounds are screen positions, converted back to layout units by its scale.
      return impl_->Design(w->scale, Pick(r, which));
    }
    ControlRec* c = impl_->Ctl(target);
    if (!c) return 0;
    // A control without a handle reports its stored bounds, which are already in layout units.
    if (!c->hwnd) {
      const RECT r{c->bounds.left, c->bounds.top, c->bounds.left + c->bounds.width,
                   c->bounds.top + c->bounds.height};
      return Pick(r, which);
    }
    return impl_->Design(w->scale, Pick(ChildRect(c->hwnd), which));
  });
}

void Win32Host::SetBounds(const ControlRef& target, Bound which, int value) {
  impl_->Ui([&] {
    auto w = impl_->Win(target.window);
    if (!w || !w->hwnd) return;
    HWND h = w->hwnd;
    RECT r;
    if (target.control.empty()) {
      GetWindowRect(h, &r);
    } else {
      ControlRec* c = impl_->Ctl(target);
      if (!c) return;
      // Kept in layout units: read back without a window, laid out again
      // at a new scale with one.
      Rect& b = c->bounds;
      switch (which) {
        case Bound::Left:
          b.left = value;
          break;
        case Bound::Top:
          b.top = value;
          break;
        case Bound::Width:
          b.width = std::max(0, value);
          break;
        case Bound::Height:
          b.height = std::max(0, value);
          break;
      }
      if (!c->hwnd) return;
      h = c->hwnd;
      r = ChildRect(h);
    }
    int x = r.left, y = r.top, cx = r.right - r.left, cy = r.bottom - r.top;
    // The one changed side is scaled to pixels; the others keep their current pixel values.
    const int px = impl_->Px(w->scale, value);
    switch (which) {
      case Bound::Left:
        x = px;
        break;
      case Bound::Top:
        y = px;
        break;
      case Bound::Width:
        cx = std::max(0, px);
        break;
      case Bound::Height:
        cy = std::max(0, px);
        break;
    }
    // An unchanged rectangle is not set again, so no WM_MOVE, and no PositionChanged, follows.
    if (x == r.left && y == r.top && cx == r.right - r.left && cy == r.bottom - r.top) return;
    SetWindowPos(h, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

std::string Win32Host::GetText(const ControlRef& target) {
  return impl_->UiResult([&]() -> std::string {
    auto w = impl_->Win(target.window);
    if (!w || !w->hwnd) return {};
    HWND h = w->hwnd;
    if (!target.control.empty()) {
      ControlRec* c = impl_->Ctl(target);
      // Only these kinds have a readable text; any other kind gives an empty string.
      const auto hasText = [](ControlKind kind) {
        switch (kind) {
          case ControlKind::Label:
          case ControlKind::TransparentLabel:
          case ControlKind::EditBox:
          case ControlKind::Button:
          case ControlKind::PictureButton:
          case ControlKind::CheckBox:
          case ControlKind::Hyperlink:
          case ControlKind::GroupBox:
            return true;
          default:
            return false;
        }
      };
      if (!c || !hasText(c->def.kind)) return {};
      if (c->deferred) return c->def.text;  // what it will be made with
      if (!c->hwnd) return {};
      // A group box's text is on its inner window.
      h = c->def.kind == ControlKind::GroupBox ? c->inner : c->hwnd;
      // Links and picture buttons answer with the text they were given.
      if (c->def.kind == ControlKind::Hyperlink || c->def.kind == ControlKind::PictureButton)
        return c->def.text;
      if (c->def.kind == ControlKind::Label || c->def.kind == ControlKind::TransparentLabel) {
        // Shown with Windows line ends; read back as set.
        return c->def.text;
      }
    }
    const int n = GetWindowTextLengthW(h);
    // There is room for n units and the terminating zero; the string is then cut to the count
    // actually copied.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(h, text.data(), n + 1)));
    return U(text);
  });
}

void Win32Host::SetText(const ControlRef& target, const std::string& text) {
  impl_->Ui([&] {
    auto w = impl_->Win(target.window);
    if (!w || !w->hwnd) return;
    if (target.control.empty()) {
      SetWindowTextW(w->hwnd, W(text).c_str());
      return;
    }
    if (ControlRec* c = impl_->Ctl(target)) impl_->SetControlText(*w, *c, text);
  });
}

void Win32Host::AppendText(const ControlRef& target, const std::string& text) {
  impl_->Ui([&] {
    if (text.empty()) return;
    ControlRec* c = impl_->Ctl(target);
    if (c && c->hwnd && c->def.kind == ControlKind::EditBox) {
      // Selecting the empty range at the end and replacing it appends the text without setting the
      // whole text again.
      const int end = GetWindowTextLengthW(c->hwnd);
      SendMessageW(c->hwnd, EM_SETSEL, end, end);
      SendMessageW(c->hwnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(W(text).c_str()));
      return;
    }
    // Any other control has its whole text read and set again with the addition; both calls run at
    // once, since they are already on the UI thread.
    SetText(target, GetText(target) + text);
  });
}

}  // namespace host::win32
