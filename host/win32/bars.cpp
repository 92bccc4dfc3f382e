// The toolbar with its check group, and the tab control (a frame with slim
// page markers; each page is a child window that holds its controls).
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

#include <algorithm>

#include "host/win32/internal.h"

namespace host::win32 {
namespace {

// The toolbar lies on the window's art: its background is the window's.
LRESULT CALLBACK ToolbarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_ERASEBKGND) {
    Win32Host::Impl* impl = CurrentImpl();
    HWND root = GetAncestor(hwnd, GA_ROOT);
    if (impl) {
      if (auto w = impl->WinOf(root)) {
        HDC dc = reinterpret_cast<HDC>(wp);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, impl->BrushForChild(*w, hwnd, dc));
        return 1;
      }
    }
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

LRESULT CALLBACK TabProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return SendMessageW(GetAncestor(hwnd, GA_ROOT), msg, wp, lp);
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      HBRUSH fill = CreateSolidBrush(RGB(225, 234, 245));
      FillRect(dc, &r, fill);
      DeleteObject(fill);
      HBRUSH edge = CreateSolidBrush(RGB(22, 62, 116));
      FrameRect(dc, &r, edge);
      DeleteObject(edge);
      // Slim page markers along the top edge stand in for the tab strip.
      const int pages = static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_USERDATA) >> 8);
      const int current = static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_USERDATA) & 0xFF);
      for (int i = 0; i < pages; ++i) {
        RECT marker{6 + i * 30, 1, 32 + i * 30, 3};
        HBRUSH b = CreateSolidBrush(i == current ? RGB(60, 130, 200) : RGB(170, 190, 215));
        FillRect(dc, &marker, b);
        DeleteObject(b);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SIZE: {
      // Pages fill the frame inside a small margin.
      for (HWND page = GetWindow(hwnd, GW_CHILD); page; page = GetWindow(page, GW_HWNDNEXT))
        SetWindowPos(page, nullptr, 2, 4, std::max(1, LOWORD(lp) - 4), std::max(1, HIWORD(lp) - 6),
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// A placeholder picture for toolbar buttons without art: a white rounded
// square.
HBITMAP PlainButtonBitmap(int size) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = size;
  bi.bmiHeader.biHeight = -size;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  auto* px = static_cast<std::uint32_t*>(bits);
  const int m = size / 6;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      px[y * size + x] = (x >= m && y >= m && x < size - m && y < size - m) ? 0x60FFFFFFu : 0u;
  return bitmap;
}

}  // namespace

HWND Win32Host::Impl::CreateToolbar(WindowRec& w, HWND parent, ControlRec& c, int id) {
  const ControlDef& def = c.def;
  HWND h = CreateWindowExW(
      0, TOOLBARCLASSNAMEW, L"",
      WS_CHILD | (def.visible ? WS_VISIBLE : 0) | WS_CLIPSIBLINGS | TBSTYLE_FLAT |
          TBSTYLE_TRANSPARENT | TBSTYLE_TOOLTIPS | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
      0, 0, 10, 10, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (!h) return nullptr;
  SetWindowSubclass(h, ToolbarProc, 1, 0);
  SendMessageW(h, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  const int size = Px(w.scale, def.buttonIconSize > 0 ? def.buttonIconSize : 32);
  c.images = w.owned.Add(
      ImageList_Create(size, size, ILC_COLOR32, static_cast<int>(def.buttons.size()), 1));
  for (const ToolbarButton& b : def.buttons) {
    HBITMAP bitmap = ArtBitmap(b.icon, size, size);
    if (!bitmap) bitmap = PlainButtonBitmap(size);
    ImageList_Add(c.images, bitmap, nullptr);
    DeleteObject(bitmap);
  }
  SendMessageW(h, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(c.images));
  SendMessageW(h, TB_SETMAXTEXTROWS, 1, 0);
  std::vector<TBBUTTON> buttons(def.buttons.size());
  std::vector<std::wstring> texts;
  texts.reserve(def.buttons.size());
  for (std::size_t i = 0; i < def.buttons.size(); ++i) {
    texts.push_back(W(def.buttons[i].text));
    TBBUTTON& b = buttons[i];
    b.iBitmap = static_cast<int>(i);
    b.idCommand = static_cast<int>(i) + 1;
    b.fsState = TBSTATE_ENABLED;
    b.fsStyle = BTNS_BUTTON | BTNS_SHOWTEXT | (def.buttons[i].inCheckGroup ? BTNS_CHECK : 0);
    b.iString = reinterpret_cast<INT_PTR>(texts.back().c_str());
  }
  SendMessageW(h, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
  // Buttons that would run past the toolbar's rectangle share it evenly
  // instead (their captions cut short), so that none is lost off the end.
  RECT last{};
  if (!buttons.empty() &&
      SendMessageW(h, TB_GETITEMRECT, buttons.size() - 1, reinterpret_cast<LPARAM>(&last)) &&
      last.right > Px(w.scale, c.bounds.width)) {
    const int each = Px(w.scale, c.bounds.width) / static_cast<int>(buttons.size());
    SendMessageW(h, TB_SETBUTTONWIDTH, 0, MAKELPARAM(each, each));
    SendMessageW(h, TB_AUTOSIZE, 0, 0);
  }
  // Hover texts are asked for when the pointer rests on a button
  // (TBN_GETINFOTIPW, answered by the window), not registered up front.
  c.hwnd = h;
  CheckToolbar(c, c.checkedButton);
  return h;
}

void Win32Host::Impl::CheckToolbar(ControlRec& c, int index) {
  HWND h = c.hwnd;
  const auto& buttons = c.def.buttons;
  if (index < 0 || index >= static_cast<int>(buttons.size()) || !buttons[index].inCheckGroup)
    return;
  if (!h) {
    // Called while creating: the handle is set right after.
    c.checkedButton = index;
    return;
  }
  // Button i pressed, the rest of its check group released.
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i].inCheckGroup)
      SendMessageW(h, TB_CHECKBUTTON, i + 1, MAKELPARAM(static_cast<int>(i) == index, 0));
  c.checkedButton = index;
}

HWND Win32Host::Impl::CreateTab(HWND parent, ControlRec& c, int id) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TabProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kTabClass;
    RegisterClassExW(&wc);
    registered = true;
  }
  const int pages = std::max<int>(1, static_cast<int>(c.def.tabPages.size()));
  HWND h = CreateWindowExW(
      WS_EX_CONTROLPARENT, kTabClass, L"",
      WS_CHILD | (c.def.visible ? WS_VISIBLE : 0) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 10, 10,
      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (!h) return nullptr;
  SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(pages) << 8);
  for (int i = 0; i < pages; ++i)
    c.pages.push_back(
        CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, L"",
                        WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (i == 0 ? WS_VISIBLE : 0), 2,
                        4, 10, 10, h, nullptr, instance, nullptr));
  c.pageShown.assign(c.pages.size(), false);
  c.pageShown[0] = true;
  c.currentPage = 0;
  return h;
}

void Win32Host::Impl::SelectPage(WindowRec& w, ControlRec& c, int page) {
  if (page < 0 || page >= static_cast<int>(c.pages.size()) || page == c.currentPage) return;
  // Made while the page is still hidden: it shows once, complete.
  RealisePage(w, c, page);
  ShowWindow(c.pages[page], SW_SHOW);
  ShowWindow(c.pages[c.currentPage], SW_HIDE);
  c.currentPage = page;
  SetWindowLongPtrW(c.hwnd, GWLP_USERDATA,
                    (static_cast<LONG_PTR>(c.pages.size()) << 8) | static_cast<LONG_PTR>(page));
  InvalidateRect(c.hwnd, nullptr, FALSE);
}

void Win32Host::CheckToolbarButton(const ControlRef& toolbar, int index) {
  impl_->Ui([&] {
    if (ControlRec* c = impl_->CtlKind(toolbar, ControlKind::Toolbar))
      impl_->CheckToolbar(*c, index);
  });
}

}  // namespace host::win32
