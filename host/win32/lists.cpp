// Report lists (list views in report mode) and the tree view.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

#include <algorithm>

#include "host/win32/internal.h"

namespace host::win32 {

HWND Win32Host::Impl::CreateReportList(WindowRec& w, HWND parent, const ControlDef& def, int id) {
  HWND h = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                           WS_CHILD | (def.visible ? WS_VISIBLE : 0) | WS_CLIPSIBLINGS |
                               WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL,
                           0, 0, 10, 10, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           instance, nullptr);
  if (!h) return nullptr;
  ListView_SetExtendedListViewStyle(
      h, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_GRIDLINES | LVS_EX_LABELTIP);
  for (std::size_t i = 0; i < def.columns.size(); ++i) {
    std::wstring title = W(def.columns[i].title);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.pszText = title.data();
    col.cx = Px(w.scale, def.columns[i].width);
    col.iSubItem = static_cast<int>(i);
    SendMessageW(h, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
  }
  return h;
}

HIMAGELIST Win32Host::Impl::TreeImages(WindowRec& w, const ControlRec& c,
                                       std::vector<int>* imageOfItem) {
  const int iconSize = Px(w.scale, 16);
  HIMAGELIST images = ImageList_Create(iconSize, iconSize, ILC_COLOR32, 8, 4);
  std::vector<Art> arts;
  for (const TreeItem& item : c.def.treeItems) {
    int image = -1;
    if (item.icon != Art::None && images) {
      auto it = std::find(arts.begin(), arts.end(), item.icon);
      if (it != arts.end()) {
        image = static_cast<int>(it - arts.begin());
      } else if (HBITMAP bitmap = ArtBitmap(item.icon, iconSize, iconSize)) {
        ImageList_Add(images, bitmap, nullptr);
        DeleteObject(bitmap);
        arts.push_back(item.icon);
        image = static_cast<int>(arts.size()) - 1;
      }
    }
    imageOfItem->push_back(image);
  }
  if (arts.empty()) {
    if (images) ImageList_Destroy(images);
    return nullptr;
  }
  return w.owned.Add(images);
}

HWND Win32Host::Impl::CreateTree(WindowRec& w, HWND parent, ControlRec& c, int id) {
  const ControlDef& def = c.def;
  HWND h = CreateWindowExW(
      WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
      WS_CHILD | (def.visible ? WS_VISIBLE : 0) | WS_CLIPSIBLINGS | WS_TABSTOP | TVS_HASBUTTONS |
          TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
      0, 0, 10, 10, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (!h) return nullptr;
  std::vector<int> imageOfItem;
  HIMAGELIST images = TreeImages(w, c, &imageOfItem);
  HTREEITEM group = nullptr;
  for (std::size_t i = 0; i < def.treeItems.size(); ++i) {
    const TreeItem& item = def.treeItems[i];
    std::wstring text = W(item.text);
    TVINSERTSTRUCTW ins{};
    ins.hParent = item.level >= 2 && group ? group : TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_STATE;
    ins.item.pszText = text.data();
    ins.item.stateMask = TVIS_BOLD;
    ins.item.state = item.bold ? TVIS_BOLD : 0;
    const int image = imageOfItem[i];
    if (image >= 0) {
      ins.item.mask |= TVIF_IMAGE | TVIF_SELECTEDIMAGE;
      ins.item.iImage = ins.item.iSelectedImage = image;
    }
    HTREEITEM handle = reinterpret_cast<HTREEITEM>(
        SendMessageW(h, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    if (ins.hParent == TVI_ROOT) group = handle;
    c.treeItems.push_back(handle);
  }
  if (images) TreeView_SetImageList(h, images, TVSIL_NORMAL);
  if (def.treeExpanded)
    for (std::size_t i = 0; i < def.treeItems.size(); ++i)
      if (def.treeItems[i].level < 2) TreeView_Expand(h, c.treeItems[i], TVE_EXPAND);
  return h;
}

int Win32Host::TreeSelectedIndex(const ControlRef& tree) {
  return impl_->UiResult([&] {
    ControlRec* c = impl_->CtlKind(tree, ControlKind::Tree);
    if (!c || !c->hwnd) return -1;
    HTREEITEM selected = TreeView_GetSelection(c->hwnd);
    auto it = std::find(c->treeItems.begin(), c->treeItems.end(), selected);
    return selected && it != c->treeItems.end() ? static_cast<int>(it - c->treeItems.begin()) : -1;
  });
}

namespace {

int Columns(const ControlRec& c) { return static_cast<int>(c.def.columns.size()); }
int Rows(const ControlRec& c) {
  return static_cast<int>(SendMessageW(c.hwnd, LVM_GETITEMCOUNT, 0, 0));
}

std::string Cell(const ControlRec& c, int row, int col) {
  std::wstring buffer(1024, L'\0');
  for (;;) {
    LVITEMW item{};
    item.iSubItem = col;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    const int n = static_cast<int>(
        SendMessageW(c.hwnd, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item)));
    if (n < static_cast<int>(buffer.size()) - 1) return U(std::wstring(buffer.data(), n));
    buffer.resize(buffer.size() * 4);  // cut: read again with room
  }
}

}  // namespace

int Win32Host::ListAppendRow(const ControlRef& list) {
  return impl_->UiResult([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c || !c->hwnd) return -1;
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = Rows(*c);
    wchar_t empty[1] = {0};
    item.pszText = empty;
    return static_cast<int>(
        SendMessageW(c->hwnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  });
}

void Win32Host::ListSetCell(const ControlRef& list, int row, int col, const std::string& text) {
  impl_->Ui([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c || !c->hwnd || row < 0 || row >= Rows(*c) || col < 0 || col >= Columns(*c)) return;
    if (Cell(*c, row, col) == text) return;
    std::wstring wide = W(text);
    LVITEMW item{};
    item.iSubItem = col;
    item.pszText = wide.data();
    SendMessageW(c->hwnd, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  });
}

std::string Win32Host::ListGetCell(const ControlRef& list, int row, int col) {
  return impl_->UiResult([&]() -> std::string {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c || !c->hwnd || row < 0 || row >= Rows(*c) || col < 0 || col >= Columns(*c)) return {};
    return Cell(*c, row, col);
  });
}

int Win32Host::ListRowCount(const ControlRef& list) {
  return impl_->UiResult([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    return c && c->hwnd ? Rows(*c) : 0;
  });
}

void Win32Host::ListDeleteRow(const ControlRef& list, int row) {
  impl_->Ui([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c || !c->hwnd || row < 0 || row >= Rows(*c)) return;
    SendMessageW(c->hwnd, LVM_DELETEITEM, row, 0);
  });
}

void Win32Host::ListClear(const ControlRef& list) {
  impl_->Ui([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (c && c->hwnd && Rows(*c) > 0) SendMessageW(c->hwnd, LVM_DELETEALLITEMS, 0, 0);
  });
}

int Win32Host::ListSelectedRow(const ControlRef& list) {
  return impl_->UiResult([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c || !c->hwnd) return -1;
    return static_cast<int>(SendMessageW(c->hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                         MAKELPARAM(LVNI_SELECTED, 0)));
  });
}

int Win32Host::ListFindRow(const ControlRef& list, const std::string& text, int start) {
  return impl_->UiResult([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c || !c->hwnd) return -1;
    auto lower = [](char ch) {
      return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    };
    const int rows = Rows(*c);
    for (int row = std::max(start, 0); row < rows; ++row) {
      const std::string cell = Cell(*c, row, 0);
      if (cell.size() < text.size()) continue;
      bool match = true;
      for (std::size_t i = 0; i < text.size() && match; ++i)
        match = lower(cell[i]) == lower(text[i]);
      if (match) return row;
    }
    return -1;
  });
}

}  // namespace host::win32
