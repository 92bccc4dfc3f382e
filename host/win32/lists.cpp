// Report lists (list views in report mode) and the tree view.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

#include <algorithm>

#include "host/win32/internal.h"

namespace host::win32 {

// Makes the report view with owner data (LVS_OWNERDATA) at a 10 by 10 placeholder size and returns
// null if the window can't be made. Columns go in the order of def.columns, and their subitem
// index equals their position. Rows are never inserted one by one: the view only learns a count
// and asks HandleListNotify for each cell it paints.
HWND Win32Host::Impl::CreateReportList(WindowRec& w, HWND parent, ControlRec& c, int id) {
  const ControlDef& def = c.def;
  // Owner data: the view asks for the cells it paints (LVN_GETDISPINFOW),
  // so a million rows cost the store's bytes and nothing per item here.
  HWND h = CreateWindowExW(
      WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
      WS_CHILD | (def.visible ? WS_VISIBLE : 0) | WS_CLIPSIBLINGS | WS_TABSTOP | LVS_REPORT |
          LVS_SHOWSELALWAYS | (def.multiSelect ? 0 : LVS_SINGLESEL) | LVS_OWNERDATA,
      0, 0, 10, 10, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (!h) return nullptr;
  ListView_SetExtendedListViewStyle(
      h, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_GRIDLINES | LVS_EX_LABELTIP);
  for (std::size_t i = 0; i < def.columns.size(); ++i) {
    std::wstring title = W(def.columns[i].title);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.pszText = title.data();
    // Column widths are layout units scaled by the window's own scale, and Px rounds half away
    // from zero: width 80 at scale 1.25 gives int(100.5) = 100 pixels.
    col.cx = Px(w.scale, def.columns[i].width);
    col.iSubItem = static_cast<int>(i);
    SendMessageW(h, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
  }
  // Rows the core added while the list was deferred.
  if (!c.rows.Empty()) ListView_SetItemCountEx(h, c.rows.Count(), LVSICF_NOSCROLL);
  // A list realised from a deferred page already shows every row its record gathered, because its
  // item count was set from c.rows just above.
  return h;
}

// Answers the owner-data view's callbacks from c.rows, so the view and the store can't disagree
// about cell text. Any other notification code gets 0 here.
LRESULT Win32Host::Impl::HandleListNotify(ControlRec& c, NMHDR* hdr) {
  switch (hdr->code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(hdr)->item;
      // Only text is served; a request that doesn't ask for text returns with nothing filled in.
      if (!(item.mask & LVIF_TEXT)) return 0;
      // The view reads the text after this returns: it stays in the list's
      // own buffer until the next cell is asked for.
      c.shown = W(std::string(c.rows.Cell(item.iItem, item.iSubItem)));
      // The pointer stays valid only until the next cell request overwrites c.shown, which is
      // enough because the view copies or paints the text before it asks again.
      item.pszText = c.shown.data();
      return 0;
    }
    case LVN_ODFINDITEMW: {
      // Typing in the list jumps to the next row that begins with the
      // letters typed, as it did when the view held the texts.
      auto* find = reinterpret_cast<NMLVFINDITEMW*>(hdr);
      // A search that is neither by string nor by prefix, or that has no string, answers -1,
      // meaning no match.
      if (!(find->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find->lvfi.psz) return -1;
      const std::string prefix = U(find->lvfi.psz);
      int row = c.rows.FindRow(prefix, find->iStart);
      // Wrapping case, with iStart 5: a prefix with no match from row 5 onward is searched again
      // from row 0. A hit at row 2 is returned, while a hit at row 5 or later becomes -1.
      if (row < 0 && (find->lvfi.flags & LVFI_WRAP) && find->iStart > 0) {
        row = c.rows.FindRow(prefix, 0);
        if (row >= find->iStart) row = -1;
      }
      return row;
    }
    default:
      return 0;
  }
}

// Builds one image list for the tree and adds each distinct art once, reusing its index for
// repeats. The icons A, B, A get images 0, 1, 0. imageOfItem gets exactly one entry per
// def.treeItems entry, with -1 meaning no image, because CreateTree indexes it by item position.
HIMAGELIST Win32Host::Impl::TreeImages(WindowRec& w, const ControlRec& c,
                                       std::vector<int>* imageOfItem) {
  const int iconSize = Px(w.scale, 16);
  HIMAGELIST images = ImageList_Create(iconSize, iconSize, ILC_COLOR32, 8, 4);
  std::vector<Art> arts;
  for (const TreeItem& item : c.def.treeItems) {
    int image = -1;
    // If ImageList_Create failed, every item still gets -1 pushed, so the vector keeps its length.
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
  // A tree with no images gets no list; otherwise the window's owned objects free the list along
  // with the window.
  if (arts.empty()) {
    if (images) ImageList_Destroy(images);
    return nullptr;
  }
  return w.owned.Add(images);
}

// Builds a two-level tree. Items below level 2 go at the root, and items at level 2 or higher go
// under the most recent root item. The levels 1, 2, 2, 1, 3 give root A with B and C under it,
// then root D with E under it. c.treeItems holds the handles in def order, so a handle's position
// is the item's index.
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
    // A deep item with no root item before it falls back to the root.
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
    // Only root items become the group, so nesting never goes deeper than one level.
    if (ins.hParent == TVI_ROOT) group = handle;
    c.treeItems.push_back(handle);
  }
  if (images) TreeView_SetImageList(h, images, TVSIL_NORMAL);
  // Only root items are expanded, which opens every group.
  if (def.treeExpanded)
    for (std::size_t i = 0; i < def.treeItems.size(); ++i)
      if (def.treeItems[i].level < 2) TreeView_Expand(h, c.treeItems[i], TVE_EXPAND);
  return h;
}

// Gives -1 when the tree is missing, has no window yet, has no selection, or its selection isn't
// among the recorded handles.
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

// The view is told the new count after every change of it; selection and
// the scroll position stay where they are.
void SyncCount(ControlRec& c) {
  // A list without a view yet gets its count later, when CreateReportList sets it from the rows.
  if (c.hwnd)
    ListView_SetItemCountEx(c.hwnd, c.rows.Count(), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

}  // namespace

// Every list operation works on the record's rows, whether or not the list
// view has been made yet.
int Win32Host::ListAppendRow(const ControlRef& list) {
  // The index returned is the count before the append, so the first row of an empty list is 0.
  return impl_->UiResult([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c) return -1;
    const int row = c->rows.Count();
    c->rows.BeginRow();
    c->rows.EndRow();
    SyncCount(*c);
    return row;
  });
}

// Gives the index of the first appended row, or -1 for a missing list or no rows. With 3 rows
// present, appending 4 gives 3, and the new rows are 3 to 6.
int Win32Host::ListAppendRows(const ControlRef& list, ListRows rows) {
  return impl_->UiResult([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c || rows.Empty()) return -1;
    const int first = c->rows.Count();
    c->rows.AppendRows(std::move(rows));
    SyncCount(*c);
    return first;
  });
}

// Indexes out of range are ignored. A changed cell redraws only its own row.
void Win32Host::ListSetCell(const ControlRef& list, int row, int col, const std::string& text) {
  impl_->Ui([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c || row < 0 || row >= c->rows.Count() || col < 0 || col >= c->rows.Columns()) return;
    // An unchanged cell repaints nothing: the monitor writes its row often.
    if (c->rows.Cell(row, col) == text) return;
    c->rows.SetCell(row, col, text);
    if (c->hwnd) ListView_RedrawItems(c->hwnd, row, row);
  });
}

// An unknown list gives an empty string.
std::string Win32Host::ListGetCell(const ControlRef& list, int row, int col) {
  return impl_->UiResult([&]() -> std::string {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    return c ? std::string(c->rows.Cell(row, col)) : std::string();
  });
}

std::vector<std::string> Win32Host::ListGetColumn(const ControlRef& list, int col) {
  return impl_->UiResult([&] {
    std::vector<std::string> cells;
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c) return cells;
    cells.reserve(c->rows.Count());
    for (int row = 0; row < c->rows.Count(); ++row) cells.emplace_back(c->rows.Cell(row, col));
    return cells;
  });
}

// An unknown list gives empty rows that still have the requested column count.
ListRows Win32Host::ListGetRows(const ControlRef& list, const std::vector<int>& rows, int columns) {
  return impl_->UiResult([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    return c ? c->rows.Rows(rows, columns) : ListRows(columns);
  });
}

int Win32Host::ListRowCount(const ControlRef& list) {
  return impl_->UiResult([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    return c ? c->rows.Count() : 0;
  });
}

void Win32Host::ListDeleteRow(const ControlRef& list, int row) {
  impl_->Ui([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c || row < 0 || row >= c->rows.Count()) return;
    // The store drops the row before the view is told, so that any repaint caused by the delete
    // reads rows that already match the new count.
    c->rows.DeleteRow(row);
    // The view moves its selection and focus up past the row, and repaints.
    if (c->hwnd) SendMessageW(c->hwnd, LVM_DELETEITEM, row, 0);
  });
}

void Win32Host::ListClear(const ControlRef& list) {
  impl_->Ui([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    // An empty or unknown list sends no message to the view.
    if (!c || c->rows.Empty()) return;
    c->rows.Clear();
    if (c->hwnd) SendMessageW(c->hwnd, LVM_DELETEALLITEMS, 0, 0);
  });
}

// Selection lives in the view, so a list without a window reports -1. A selected index beyond the
// store's count is also treated as none.
int Win32Host::ListSelectedRow(const ControlRef& list) {
  return impl_->UiResult([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c || !c->hwnd) return -1;
    const int row = static_cast<int>(SendMessageW(c->hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                                  MAKELPARAM(LVNI_SELECTED, 0)));
    return row < c->rows.Count() ? row : -1;
  });
}

std::vector<int> Win32Host::ListSelectedRows(const ControlRef& list) {
  return impl_->UiResult([&] {
    std::vector<int> rows;
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c || !c->hwnd) return rows;
    // An owner-data view keeps the selection itself: asked row by row.
    for (int row = -1;;) {
      row = static_cast<int>(SendMessageW(c->hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                          MAKELPARAM(LVNI_SELECTED, 0)));
      if (row < 0 || row >= c->rows.Count()) break;
      rows.push_back(row);
    }
    return rows;
  });
}

void Win32Host::ListSelectOnly(const ControlRef& list, int row) {
  impl_->Ui([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    if (!c || !c->hwnd) return;
    // Index -1 clears the selection of every row first, so an out-of-range row leaves the list
    // with nothing selected.
    ListView_SetItemState(c->hwnd, -1, 0, LVIS_SELECTED);
    if (row < 0 || row >= c->rows.Count()) return;
    ListView_SetItemState(c->hwnd, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(c->hwnd, row, FALSE);
  });
}

// The search runs on the store, so it works even before the view has been made.
int Win32Host::ListFindRow(const ControlRef& list, const std::string& text, int start) {
  return impl_->UiResult([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    return c ? c->rows.FindRow(text, start) : -1;
  });
}

std::vector<int> Win32Host::ListFindRows(const ControlRef& list, const std::string& text) {
  return impl_->UiResult([&] {
    ControlRec* c = impl_->CtlKind(list, ControlKind::ReportList);
    return c ? c->rows.FindRows(text) : std::vector<int>();
  });
}

}  // namespace host::win32
