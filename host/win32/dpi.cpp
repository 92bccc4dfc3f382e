// Scale: each window is laid out at the DPI of the monitor it is on, fitted
// to that monitor's work area, and made again at a new DPI when it moves to
// another monitor or the user changes the scale.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

#include <algorithm>

#include "host/win32/internal.h"

namespace host::win32 {
namespace {

using DpiForWindow = UINT(WINAPI*)(HWND);

UINT SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

RECT WorkAreaOf(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcWork;
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

RECT WorkAreaFor(HWND hwnd, const RECT* at) {
  return WorkAreaOf(at ? MonitorFromRect(at, MONITOR_DEFAULTTONEAREST)
                       : MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

}  // namespace

UINT WindowDpi(HWND hwnd) {
  // Windows 10 1607 and later; older systems and Wine builds without it
  // have one DPI for the whole screen.
  static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (dpiForWindow && hwnd)
    if (const UINT dpi = dpiForWindow(hwnd)) return dpi;
  return SystemDpi();
}

double Win32Host::Impl::ScaleFor(const WindowRec& w, UINT dpi, const RECT* at) {
  double s = dpi > 0 ? dpi / 96.0 : 1.0;
  // A window larger than the work area at that scale is made smaller as a
  // whole, so that all of it (its caption and close box above all) stays
  // on screen, its art and texts in proportion.
  const RECT area = WorkAreaFor(w.hwnd, at);
  const int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
  if (w.def.rect.width > 0 && areaWidth > 0)
    s = std::min(s, static_cast<double>(areaWidth) / w.def.rect.width);
  if (w.def.rect.height > 0 && areaHeight > 0)
    s = std::min(s, static_cast<double>(areaHeight) / w.def.rect.height);
  return std::max(s, 0.25);
}

void Win32Host::Impl::FitToWorkArea(WindowRec& w, const RECT* suggested) {
  const int width = Px(w.scale, w.def.rect.width), height = Px(w.scale, w.def.rect.height);
  // The system's suggestion when it moves the window, else the layout's
  // place on the screen.
  int x = suggested ? suggested->left : Px(w.scale, w.def.rect.left);
  int y = suggested ? suggested->top : Px(w.scale, w.def.rect.top);
  const RECT area = WorkAreaFor(w.hwnd, suggested);
  // A window that would not lie wholly in the work area there is centred
  // in it; one larger than it keeps its top left (the caption) inside.
  if (x < area.left || y < area.top || x + width > area.right || y + height > area.bottom) {
    x = std::max<int>(area.left, area.left + (area.right - area.left - width) / 2);
    y = std::max<int>(area.top, area.top + (area.bottom - area.top - height) / 2);
  }
  SetWindowPos(w.hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Host::Impl::MakeBackground(WindowRec& w) {
  RECT client;
  GetClientRect(w.hwnd, &client);
  const int cw = std::max<int>(1, client.right), ch = std::max<int>(1, client.bottom);
  w.background =
      w.owned.Add(DrawBackground(w.def.background, w.def.backgroundColor, cw, ch, w.scale));
  w.backgroundBrush = w.background ? w.owned.Add(CreatePatternBrush(w.background)) : nullptr;
}

void Win32Host::Impl::SetWindowIcons(WindowRec& w) {
  if (w.def.icon == Art::None) return;
  if (HICON big = Icon(w.def.icon, GetSystemMetrics(SM_CXICON), &w.owned))
    SendMessageW(w.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (HICON small = Icon(w.def.icon, GetSystemMetrics(SM_CXSMICON), &w.owned))
    SendMessageW(w.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void Win32Host::Impl::Rescale(const std::shared_ptr<WindowRec>& wp, UINT dpi,
                              const RECT& suggested) {
  WindowRec& w = *wp;
  const double scale = ScaleFor(w, dpi, &suggested);
  if (scale == w.scale) return;
  w.scale = scale;
  // What was drawn at the old scale goes once everything uses the new.
  OwnedObjects old;
  old.Swap(w.owned);
  FitToWorkArea(w, &suggested);
  MakeBackground(w);
  SetWindowIcons(w);

  for (auto& [name, cp] : w.controls) {
    ControlRec& c = *cp;
    if (!c.hwnd) continue;
    const Rect& b = c.bounds;
    int x = Px(scale, b.left), y = Px(scale, b.top);
    int cx = Px(scale, b.width), cy = Px(scale, b.height);
    c.font = FontFor(w, c.def.font, c.def.kind == ControlKind::Hyperlink);
    switch (c.def.kind) {
      case ControlKind::Toolbar: {
        // Its buttons' sizes come from its pictures: made anew in its place.
        HWND previous = c.hwnd;
        const bool visible = (GetWindowLongW(previous, GWL_STYLE) & WS_VISIBLE) != 0;
        const bool enabled = IsWindowEnabled(previous) != FALSE;
        const int checked = c.checkedButton;
        c.hwnd = nullptr;
        c.def.visible = visible;
        if (HWND h = CreateToolbar(w, GetParent(previous), c, c.id)) {
          SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(c.font), FALSE);
          if (!enabled) EnableWindow(h, FALSE);
          SetWindowPos(h, previous, x, y, cx, cy, SWP_NOACTIVATE);
          CheckToolbar(c, checked);
          ::DestroyWindow(previous);
        } else {
          c.hwnd = previous;
        }
        continue;
      }
      case ControlKind::Tree: {
        std::vector<int> imageOfItem;
        TreeView_SetImageList(c.hwnd, TreeImages(w, c, &imageOfItem), TVSIL_NORMAL);
        break;
      }
      case ControlKind::ReportList:
        for (std::size_t i = 0; i < c.def.columns.size(); ++i)
          SendMessageW(c.hwnd, LVM_SETCOLUMNWIDTH, i, Px(scale, c.def.columns[i].width));
        break;
      case ControlKind::GroupBox:
        SendMessageW(c.inner, WM_SETFONT, reinterpret_cast<WPARAM>(c.font), FALSE);
        SetWindowPos(c.inner, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
        break;
      case ControlKind::Hyperlink: {
        // As wide as its caption, as when it was made.
        HDC dc = GetDC(c.hwnd);
        HGDIOBJ oldFont = SelectObject(dc, c.font);
        SIZE extent{};
        const std::wstring caption = W(c.def.text);
        if (GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent))
          cx = std::max(cx, static_cast<int>(extent.cx) + Px(scale, 4));
        SelectObject(dc, oldFont);
        ReleaseDC(c.hwnd, dc);
        break;
      }
      default:
        break;
    }
    SendMessageW(c.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(c.font), FALSE);
    SetWindowPos(c.hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RedrawWindow(w.hwnd, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

}  // namespace host::win32
