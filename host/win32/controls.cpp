// Controls: creation from their definitions, fonts, labels, edit boxes,
// buttons (picture buttons drawn by the program), progress bars, group
// boxes, hyperlinks and the browser box.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

#include <algorithm>

#include "host/win32/internal.h"

namespace host::win32 {
namespace {

// Edit boxes report their keys (13 for Enter) and keep Enter from beeping.
LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_KEYDOWN) {
    Win32Host::Impl* impl = CurrentImpl();
    HWND root = GetAncestor(hwnd, GA_ROOT);
    if (impl) {
      if (auto w = impl->WinOf(root)) {
        if (ControlRec* c = impl->CtlByHwnd(*w, hwnd)) {
          EventArgs args;
          args.key = static_cast<int>(wp);
          impl->Raise(w, c->def.name, Event::KeyPressed, args);
          if (!IsWindow(hwnd)) return 0;
        }
      }
    }
  } else if (msg == WM_CHAR && (wp == '\r' || wp == '\n')) {
    return 0;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

std::wstring WindowsLineEnds(const std::string& text) {
  std::wstring in = W(text), out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == L'\n' && (i == 0 || in[i - 1] != L'\r')) out += L'\r';
    out += in[i];
  }
  return out;
}

}  // namespace

HFONT Win32Host::Impl::FontFor(WindowRec& w, const Font& font, bool underline) {
  if (font.face.empty() && font.pixelHeight == 0 && !font.bold && !underline && w.scale == scale)
    return defaultFont;
  LOGFONTW lf{};
  GetObjectW(defaultFont, sizeof lf, &lf);
  lf.lfHeight = -Px(w.scale, 12);
  if (!font.face.empty()) {
    const std::wstring face = W(font.face);
    wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  }
  if (font.pixelHeight > 0) lf.lfHeight = -Px(w.scale, font.pixelHeight);
  lf.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  lf.lfUnderline = underline;
  lf.lfCharSet = DEFAULT_CHARSET;
  return w.owned.Add(CreateFontIndirectW(&lf));
}

HWND Win32Host::Impl::ParentFor(WindowRec& w, const ControlDef& def) {
  if (def.parent.empty()) return w.hwnd;
  auto it = w.controls.find(def.parent);
  if (it == w.controls.end() || !it->second->hwnd) return w.hwnd;
  ControlRec& parent = *it->second;
  if (parent.def.kind == ControlKind::TabControl && !parent.pages.empty())
    return parent.pages[std::clamp<int>(def.page, 0, static_cast<int>(parent.pages.size()) - 1)];
  return parent.hwnd;
}

bool Win32Host::Impl::OnUnshownPage(WindowRec& w, const ControlDef& def) {
  const ControlDef* d = &def;
  // Up the parents to the tab page the control lies on, if any.
  for (std::size_t depth = 0; depth <= w.controls.size() && !d->parent.empty(); ++depth) {
    auto it = w.controls.find(d->parent);
    if (it == w.controls.end()) return false;
    const ControlRec& parent = *it->second;
    if (parent.deferred) return true;
    if (parent.def.kind == ControlKind::TabControl && !parent.pageShown.empty())
      return !parent.pageShown[std::clamp<int>(d->page, 0,
                                               static_cast<int>(parent.pageShown.size()) - 1)];
    d = &parent.def;
  }
  return false;
}

void Win32Host::Impl::CreateControl(const std::shared_ptr<WindowRec>& wp, const ControlDef& def,
                                    int id) {
  WindowRec& w = *wp;
  auto rec = std::make_unique<ControlRec>();
  ControlRec& c = *rec;
  c.def = def;
  c.id = id;
  c.bounds = def.rect;
  c.progressMax = def.progressMax;
  c.checkedButton = def.checkedButton;
  c.address = def.address;
  if (def.kind == ControlKind::ReportList) c.rows = ListRows(static_cast<int>(def.columns.size()));
  // Controls not on view are made when they first show: those of a page
  // not shown yet (the web browser of the browser page, above all, is
  // costly to start) and hidden ones, so that start-up makes only what the
  // first frame shows. Containers are made at once: their children need
  // them as parents.
  const bool container = def.kind == ControlKind::TabControl || def.kind == ControlKind::GroupBox;
  c.deferred = def.kind != ControlKind::Timer && def.kind != ControlKind::BalloonTip &&
               (OnUnshownPage(w, def) || (!def.visible && !container));
  w.idToControl[id] = def.name;
  w.controls[def.name] = std::move(rec);
  if (!c.deferred) RealiseControl(w, c);
}

HWND Win32Host::Impl::SiblingAbove(WindowRec& w, const ControlDef& def, HWND parent) {
  bool later = false;
  for (const ControlDef& other : w.def.controls) {
    if (&other == &def || other.name == def.name) {
      later = true;
      continue;
    }
    if (!later) continue;
    auto it = w.controls.find(other.name);
    if (it == w.controls.end() || !it->second->hwnd) continue;
    if (GetParent(it->second->hwnd) == parent) return it->second->hwnd;
  }
  return HWND_TOP;
}

void Win32Host::Impl::RealisePage(WindowRec& w, ControlRec& tab, int page) {
  if (page < 0 || page >= static_cast<int>(tab.pageShown.size()) || tab.pageShown[page]) return;
  tab.pageShown[page] = true;
  // In the order of the definition, containers first, as at load.
  for (int pass = 0; pass < 2; ++pass)
    for (const ControlDef& def : w.def.controls) {
      const bool container =
          def.kind == ControlKind::TabControl || def.kind == ControlKind::GroupBox;
      if (container != (pass == 0)) continue;
      auto it = w.controls.find(def.name);
      if (it == w.controls.end() || !it->second->deferred) continue;
      const ControlDef& d = it->second->def;
      if (!OnUnshownPage(w, d) && (d.visible || container)) RealiseControl(w, *it->second);
    }
}

void Win32Host::Impl::RealiseControl(WindowRec& w, ControlRec& c) {
  c.deferred = false;
  // What the core set on the record meanwhile (texts, bounds, visibility,
  // the address, the checked button) is what the control starts with.
  const ControlDef& def = c.def;
  const int id = c.id;
  HWND parent = ParentFor(w, def);
  const int x = Px(w.scale, c.bounds.left), y = Px(w.scale, c.bounds.top);
  const int cx = Px(w.scale, c.bounds.width), cy = Px(w.scale, c.bounds.height);
  const HMENU hid = reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
  const DWORD base = WS_CHILD | (def.visible ? WS_VISIBLE : 0) | WS_CLIPSIBLINGS;
  HWND h = nullptr;
  c.font = FontFor(w, def.font, def.kind == ControlKind::Hyperlink);

  switch (def.kind) {
    case ControlKind::Label:
    case ControlKind::TransparentLabel: {
      // One line centred vertically, like the labels of the design; more
      // only where the rectangle holds more than one line.
      TEXTMETRICW tm{};
      HDC dc = GetDC(parent);
      HGDIOBJ old = SelectObject(dc, c.font);
      GetTextMetricsW(dc, &tm);
      SelectObject(dc, old);
      ReleaseDC(parent, dc);
      const bool oneLine = cy < 2 * (tm.tmHeight + tm.tmExternalLeading);
      h = CreateWindowExW(WS_EX_TRANSPARENT, WC_STATICW, WindowsLineEnds(def.text).c_str(),
                          base | SS_LEFT | SS_NOPREFIX | (oneLine ? SS_CENTERIMAGE : 0), x, y, cx,
                          cy, parent, hid, instance, nullptr);
      break;
    }
    case ControlKind::EditBox:
      h = CreateWindowExW(WS_EX_CLIENTEDGE, WC_EDITW, W(def.text).c_str(),
                          base | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, x, y, cx, cy, parent, hid,
                          instance, nullptr);
      if (h) SetWindowSubclass(h, EditProc, 1, 0);
      break;
    case ControlKind::Button:
      h = CreateWindowExW(0, WC_BUTTONW, W(def.text).c_str(), base | WS_TABSTOP | BS_PUSHBUTTON, x,
                          y, cx, cy, parent, hid, instance, nullptr);
      break;
    case ControlKind::PictureButton:
      h = CreateWindowExW(0, WC_BUTTONW, W(def.text).c_str(), base | BS_OWNERDRAW, x, y, cx, cy,
                          parent, hid, instance, nullptr);
      break;
    case ControlKind::CheckBox:
      h = CreateWindowExW(0, WC_BUTTONW, W(def.text).c_str(), base | WS_TABSTOP | BS_AUTOCHECKBOX,
                          x, y, cx, cy, parent, hid, instance, nullptr);
      if (h && def.checked) SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0);
      break;
    case ControlKind::Toolbar:
      h = CreateToolbar(w, parent, c, id);
      if (h) SetWindowPos(h, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    case ControlKind::TabControl:
      h = CreateTab(parent, c, id);
      if (h) SetWindowPos(h, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    case ControlKind::Tree:
      h = CreateTree(w, parent, c, id);
      if (h) SetWindowPos(h, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    case ControlKind::ReportList:
      h = CreateReportList(w, parent, c, id);
      if (h) SetWindowPos(h, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    case ControlKind::ProgressBar:
      h = CreateWindowExW(0, PROGRESS_CLASSW, L"", base | PBS_SMOOTH, x, y, cx, cy, parent, hid,
                          instance, nullptr);
      break;
    case ControlKind::Browser:
      h = CreateWindowExW(WS_EX_CLIENTEDGE, kBrowserClass, L"", base | WS_CLIPCHILDREN, x, y, cx,
                          cy, parent, hid, instance, nullptr);
      AttachWebBrowser(h);
      if (h && !c.address.empty()) {
        SetWindowTextW(h, W(c.address).c_str());
        NavigateWebBrowser(h, c.address);
      }
      break;
    case ControlKind::GroupBox:
      // A container (so that children sit inside it) holding the frame.
      // It does not clip its children: the frame covers all of it and draws
      // no inside, which the container's own background must fill.
      h = CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, L"", base, x, y, cx, cy, parent, hid,
                          instance, nullptr);
      if (h) {
        c.inner =
            CreateWindowExW(0, WC_BUTTONW, W(def.text).c_str(), WS_CHILD | WS_VISIBLE | BS_GROUPBOX,
                            0, 0, cx, cy, h, nullptr, instance, nullptr);
        SendMessageW(c.inner, WM_SETFONT, reinterpret_cast<WPARAM>(c.font), FALSE);
      }
      break;
    case ControlKind::Hyperlink: {
      const std::wstring markup = L"<a>" + W(def.text) + L"</a>";
      // As wide as its caption, so that it stays on one line.
      int width = cx;
      HDC dc = GetDC(parent);
      HGDIOBJ old = SelectObject(dc, c.font);
      SIZE extent{};
      const std::wstring caption = W(def.text);
      if (GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent))
        width = std::max(cx, static_cast<int>(extent.cx) + Px(w.scale, 4));
      SelectObject(dc, old);
      ReleaseDC(parent, dc);
      h = CreateWindowExW(0, WC_LINK, markup.c_str(), base | WS_TABSTOP, x, y, width, cy, parent,
                          hid, instance, nullptr);
      break;
    }
    case ControlKind::Timer:
    case ControlKind::BalloonTip:
      break;
  }
  if (h) {
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(c.font), FALSE);
    if (!def.enabled) EnableWindow(h, FALSE);
    // A control listed later lies above the ones before it, also when it
    // is made late: just below the first later one already made.
    SetWindowPos(h, SiblingAbove(w, def, parent), 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    c.hwnd = h;
  }
  if (c.hwnd && def.kind == ControlKind::ProgressBar) ApplyProgress(c);
  // Tips attached while the control was deferred.
  if (c.hwnd)
    for (auto& [name, tip] : w.controls)
      if (tip->def.kind == ControlKind::BalloonTip && tip->attachedTo == def.name &&
          !tip->tipWindow)
        AttachTip(*tip, c);
}

void Win32Host::Impl::DrawPictureButton(WindowRec& w, ControlRec& c, const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  const RECT r = item.rcItem;
  const bool down = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (HBITMAP art = ArtBitmap(c.def.picture, width, height)) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, art);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(disabled ? 110 : 255), AC_SRC_ALPHA};
    AlphaBlend(dc, r.left, r.top, width, height, mem, 0, 0, width, height, blend);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(art);
    if (!down) return;
  }
  // Drawn here: a blue square (red while pressed) with a white glyph.
  HBRUSH face = CreateSolidBrush(down && c.def.picture == Art::CloseButton ? RGB(220, 60, 50)
                                 : down                                    ? RGB(30, 80, 150)
                                                                           : RGB(44, 104, 178));
  FillRect(dc, &r, face);
  DeleteObject(face);
  HPEN pen = CreatePen(PS_SOLID, std::max(1, Px(w.scale, 2)),
                       disabled ? RGB(150, 175, 210) : RGB(255, 255, 255));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  const int cxm = (r.left + r.right) / 2, cym = (r.top + r.bottom) / 2, s = Px(w.scale, 4);
  switch (c.def.picture) {
    case Art::CloseButton:
      MoveToEx(dc, cxm - s, cym - s, nullptr);
      LineTo(dc, cxm + s + 1, cym + s + 1);
      MoveToEx(dc, cxm + s, cym - s, nullptr);
      LineTo(dc, cxm - s - 1, cym + s + 1);
      break;
    case Art::MinimiseButton:
      MoveToEx(dc, cxm - s, cym + s / 2, nullptr);
      LineTo(dc, cxm + s + 1, cym + s / 2);
      break;
    case Art::MaximiseButton:
      Rectangle(dc, cxm - s, cym - s + 1, cxm + s + 1, cym + s + 1);
      break;
    default:
      break;
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

void Win32Host::Impl::ApplyProgress(ControlRec& c) {
  if (!c.hwnd) return;
  // A zero maximum means an empty bar, not a "busy" one.
  const int max = std::max(1, c.progressMax);
  SendMessageW(c.hwnd, PBM_SETRANGE32, 0, max);
  SendMessageW(c.hwnd, PBM_SETPOS, std::clamp(c.progressPos, 0, max), 0);
}

void Win32Host::Impl::SetControlText(WindowRec&, ControlRec& c, const std::string& text) {
  if (c.deferred) {
    c.def.text = text;  // the control is made with it
    return;
  }
  if (!c.hwnd) return;
  // Unchanged texts are left alone: a fast timer writing the same text must
  // not repaint anything.
  switch (c.def.kind) {
    case ControlKind::Label:
    case ControlKind::TransparentLabel: {
      if (c.def.text == text) return;
      c.def.text = text;
      SetWindowTextW(c.hwnd, WindowsLineEnds(text).c_str());
      // Drawn on the parent's background (its brush): repaint all of it.
      InvalidateRect(c.hwnd, nullptr, TRUE);
      return;
    }
    case ControlKind::Hyperlink:
      if (c.def.text == text) return;
      c.def.text = text;
      SetWindowTextW(c.hwnd, (L"<a>" + W(text) + L"</a>").c_str());
      return;
    case ControlKind::GroupBox:
      c.def.text = text;
      SetWindowTextW(c.inner, W(text).c_str());
      return;
    case ControlKind::EditBox:
    case ControlKind::Button:
    case ControlKind::CheckBox:
    case ControlKind::PictureButton: {
      const std::wstring wide = W(text);
      const int n = GetWindowTextLengthW(c.hwnd);
      std::wstring now(static_cast<std::size_t>(n) + 1, L'\0');
      now.resize(static_cast<std::size_t>(GetWindowTextW(c.hwnd, now.data(), n + 1)));
      if (now != wide) SetWindowTextW(c.hwnd, wide.c_str());
      c.def.text = text;
      return;
    }
    default:
      return;
  }
}

// ---- operations on single kinds ---------------------------------------------

bool Win32Host::IsChecked(const ControlRef& box) {
  bool checked = false;
  impl_->Ui([&] {
    ControlRec* c = impl_->CtlKind(box, ControlKind::CheckBox);
    if (!c) return;
    checked = c->hwnd ? SendMessageW(c->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED : c->def.checked;
  });
  return checked;
}

void Win32Host::SetChecked(const ControlRef& box, bool checked) {
  impl_->Ui([&] {
    ControlRec* c = impl_->CtlKind(box, ControlKind::CheckBox);
    if (!c) return;
    c->def.checked = checked;  // what a control made later starts with
    if (c->hwnd) SendMessageW(c->hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  });
}

void Win32Host::SelectTabPage(const ControlRef& tab, int page) {
  impl_->Ui([&] {
    auto w = impl_->Win(tab.window);
    ControlRec* c = impl_->CtlKind(tab, ControlKind::TabControl);
    if (w && c) impl_->SelectPage(*w, *c, page);
  });
}

void Win32Host::Navigate(const ControlRef& browser, const std::string& address) {
  impl_->Ui([&] {
    ControlRec* c = impl_->CtlKind(browser, ControlKind::Browser);
    if (!c) return;
    c->address = address.empty() ? "about:blank" : address;
    if (!c->hwnd) return;
    SetWindowTextW(c->hwnd, W(c->address).c_str());
    NavigateWebBrowser(c->hwnd, c->address);
  });
}

void Win32Host::SetProgressMax(const ControlRef& bar, int max) {
  impl_->Ui([&] {
    ControlRec* c = impl_->CtlKind(bar, ControlKind::ProgressBar);
    if (!c) return;
    c->progressMax = max;
    impl_->ApplyProgress(*c);
  });
}

void Win32Host::SetProgressPos(const ControlRef& bar, int pos) {
  impl_->Ui([&] {
    ControlRec* c = impl_->CtlKind(bar, ControlKind::ProgressBar);
    if (!c) return;
    c->progressPos = pos;
    impl_->ApplyProgress(*c);
  });
}

}  // namespace host::win32
