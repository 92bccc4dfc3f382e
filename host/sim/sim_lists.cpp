// Report lists: rows and cells, the bulk forms, the search by prefix and
// the user's clicks on rows.
#include <algorithm>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "host/sim/sim_host_impl.h"

namespace host::sim {

namespace {

bool IsGbkLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Whether GBK `cell` begins with GBK `prefix`: A-Z/a-z without case, every
// other byte exact, a double-byte character compared as one unit so that its
// trail byte is never folded as a letter.
bool GbkStartsWithNoCase(const std::string& cell, const std::string& prefix) {
  if (prefix.size() > cell.size()) return false;
  std::size_t i = 0;
  while (i < prefix.size()) {
    const auto p = static_cast<unsigned char>(prefix[i]);
    const auto c = static_cast<unsigned char>(cell[i]);
    if (IsGbkLead(p)) {
      if (c != p) return false;
      if (i + 1 < prefix.size() && prefix[i + 1] != cell[i + 1]) return false;
      i += 2;
      continue;
    }
    auto fold = [](unsigned char b) -> unsigned char {
      return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
    };
    if (fold(p) != fold(c)) return false;
    ++i;
  }
  return true;
}

// GbkStartsWithNoCase(Utf8ToGbk(cell), prefix) without converting the whole
// of every cell a search passes: the ASCII start the two share is compared
// in place (an ASCII byte of UTF-8 is that same byte in GBK), and of the
// rest only as many characters as the prefix has bytes left are converted.
// Each character, or ill-formed run, gives at least one GBK byte and is at
// most 4 bytes long, so those lie within the next 4 * left bytes and
// convert there as they do in the whole cell.
bool Utf8CellStartsWithGbk(std::string_view cell, const std::string& prefix) {
  std::size_t i = 0;
  for (; i < prefix.size(); ++i) {
    const auto p = static_cast<unsigned char>(prefix[i]);
    if (IsGbkLead(p) || i >= cell.size() || static_cast<unsigned char>(cell[i]) >= 0x80) break;
    auto fold = [](unsigned char b) -> unsigned char {
      return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
    };
    if (fold(p) != fold(static_cast<unsigned char>(cell[i]))) return false;
  }
  if (i == prefix.size()) return true;
  const std::size_t left = prefix.size() - i;
  return GbkStartsWithNoCase(common::Utf8ToGbk(cell.substr(i, 4 * left)), prefix.substr(i));
}

}  // namespace

void SimList::Widen(int columns) {
  if (columns <= rows.Columns()) return;
  ListRows wider(columns);
  wider.AppendRows(std::move(rows));
  rows = std::move(wider);
}

std::vector<std::vector<std::string>> SimList::Cells() const {
  std::vector<std::vector<std::string>> cells(Count());
  for (int row = 0; row < Count(); ++row) {
    const int width = declared ? rows.Columns() : widths[row];
    cells[row].reserve(width);
    for (int col = 0; col < width; ++col) cells[row].emplace_back(rows.Cell(row, col));
  }
  return cells;
}

SimList* SimHost::Impl::FindList(const ControlRef& ref) {
  SimControl* c = FindControl(ref);
  if (!c) return nullptr;
  auto& ofWindow = lists[ref.window];
  auto it = ofWindow.find(ref.control);
  if (it == ofWindow.end())
    it = ofWindow.emplace(ref.control, SimList(static_cast<int>(c->def.columns.size()))).first;
  return &it->second;
}

SimWindow SimHost::Impl::Observed(const std::string& window) {
  SimWindow* w = FindWindow(window);
  if (!w) return SimWindow{};
  SimWindow copy = *w;
  for (auto& [name, control] : copy.controls)
    if (SimList* list = FindList({window, name})) control.rows = list->Cells();
  return copy;
}

SimControl SimHost::Impl::Observed(const std::string& window, const std::string& control) {
  SimControl* c = FindControl(window, control);
  if (!c) return SimControl{};
  SimControl copy = *c;
  copy.rows = FindList({window, control})->Cells();
  return copy;
}

int SimHost::ListAppendRow(const ControlRef& list) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return -1;
  SimList* l = s.FindList(list);
  if (!l) {
    s.Log("Missing ListAppendRow " + Target(list) + " -> -1");
    return -1;
  }
  l->rows.BeginRow();
  l->rows.EndRow();
  if (!l->declared) l->widths.push_back(0);
  const int row = l->Count() - 1;
  s.Log("ListAppendRow " + Target(list) + " -> " + std::to_string(row));
  return row;
}

void SimHost::ListSetCell(const ControlRef& list, int row, int col, const std::string& text) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "ListSetCell " + Target(list) + " " + std::to_string(row) + " " +
                     std::to_string(col) + " " + text;
  SimList* l = s.FindList(list);
  // Rows must exist; columns must exist when the layout declares them.
  const bool ok =
      l && row >= 0 && row < l->Count() && col >= 0 && (!l->declared || col < l->rows.Columns());
  if (!ok) return s.Log("Missing " + line);
  s.Log(line);
  if (!l->declared) {
    l->Widen(col + 1);
    l->widths[row] = std::max(l->widths[row], col + 1);
  }
  l->rows.SetCell(row, col, text);
}

std::string SimHost::ListGetCell(const ControlRef& list, int row, int col) {
  UI_LOCK;
  SimList* l = impl_->FindList(list);
  // Cells past a row's own width read as empty, as the padding holds them.
  return l ? std::string(l->rows.Cell(row, col)) : std::string();
}

int SimHost::ListRowCount(const ControlRef& list) {
  UI_LOCK;
  SimList* l = impl_->FindList(list);
  return l ? l->Count() : 0;
}

void SimHost::ListDeleteRow(const ControlRef& list, int row) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "ListDeleteRow " + Target(list) + " " + std::to_string(row);
  SimControl* c = s.FindControl(list);
  SimList* l = s.FindList(list);
  if (!c || row < 0 || row >= l->Count()) return s.Log("Missing " + line);
  s.Log(line);
  l->rows.DeleteRow(row);
  if (!l->declared) l->widths.erase(l->widths.begin() + row);
  // The selection stays on its rows: gone with them, or moved up with them.
  std::vector<int> kept;
  for (int r : c->selectedRows)
    if (r != row) kept.push_back(r > row ? r - 1 : r);
  c->selectedRows = std::move(kept);
  c->selectedRow = c->selectedRows.empty() ? -1 : c->selectedRows.front();
}

void SimHost::ListClear(const ControlRef& list) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "ListClear " + Target(list);
  SimControl* c = s.FindControl(list);
  if (!c) return s.Log("Missing " + line);
  s.Log(line);
  SimList* l = s.FindList(list);
  l->rows.Clear();
  l->widths.clear();
  SelectOnlyRow(*c, -1);
}

int SimHost::ListSelectedRow(const ControlRef& list) {
  UI_LOCK;
  SimControl* c = impl_->FindControl(list);
  return c ? c->selectedRow : -1;
}

std::vector<int> SimHost::ListSelectedRows(const ControlRef& list) {
  UI_LOCK;
  SimControl* c = impl_->FindControl(list);
  return c ? c->selectedRows : std::vector<int>{};
}

void SimHost::ListSelectOnly(const ControlRef& list, int row) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "ListSelectOnly " + Target(list) + " " + std::to_string(row);
  SimControl* c = s.FindControl(list);
  if (!c || row < -1 || row >= s.FindList(list)->Count()) return s.Log("Missing " + line);
  s.Log(line);
  SelectOnlyRow(*c, row);
}

int SimHost::ListFindRow(const ControlRef& list, const std::string& text, int start) {
  UI_LOCK;
  SimList* l = impl_->FindList(list);
  if (!l) return -1;
  const std::string prefix = common::Utf8ToGbk(text);
  for (int r = std::max(start, 0); r < l->Count(); ++r)
    if (Utf8CellStartsWithGbk(l->rows.Cell(r, 0), prefix)) return r;
  return -1;
}

// The bulk forms keep the single operations' meaning in one step under the
// UI lock, and log one line each: "ListAppendRows MainWindow/超级列表框1 3 -> 0"
// (rows appended, first new row).
int SimHost::ListAppendRows(const ControlRef& list, ListRows rows) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return -1;
  const std::string counted = Target(list) + " " + std::to_string(rows.Count());
  SimList* l = s.FindList(list);
  if (!l) {
    s.Log("Missing ListAppendRows " + counted + " -> -1");
    return -1;
  }
  if (rows.Empty()) {
    s.Log("ListAppendRows " + counted + " -> -1");
    return -1;
  }
  const int first = l->Count();
  // Cells past the declared columns are dropped, as ListSetCell drops them;
  // a list without columns takes every cell. A store of the list's width is
  // taken over whole when the list is empty.
  if (!l->declared) {
    l->Widen(rows.Columns());
    l->widths.insert(l->widths.end(), rows.Count(), rows.Columns());
  }
  l->rows.AppendRows(std::move(rows));
  s.Log("ListAppendRows " + counted + " -> " + std::to_string(first));
  return first;
}

std::vector<std::string> SimHost::ListGetColumn(const ControlRef& list, int col) {
  UI_LOCK;
  std::vector<std::string> cells;
  SimList* l = impl_->FindList(list);
  if (!l) return cells;
  cells.reserve(l->Count());
  for (int row = 0; row < l->Count(); ++row) cells.emplace_back(l->rows.Cell(row, col));
  return cells;
}

ListRows SimHost::ListGetRows(const ControlRef& list, const std::vector<int>& rows, int columns) {
  UI_LOCK;
  SimList* l = impl_->FindList(list);
  return l ? l->rows.Rows(rows, columns) : ListRows(columns);
}

std::vector<int> SimHost::ListFindRows(const ControlRef& list, const std::string& text) {
  UI_LOCK;
  std::vector<int> found;
  for (int row = ListFindRow(list, text, 0); row >= 0; row = ListFindRow(list, text, row + 1))
    found.push_back(row);
  return found;
}

// ---- Driver ------------------------------------------------------------------

bool SimHost::SelectRow(const std::string& window, const std::string& list, int row) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, list);
  if (!c || row < -1 || row >= s.FindList({window, list})->Count()) return false;
  s.Log("User SelectRow " + Target(window, list) + " " + std::to_string(row));
  SelectOnlyRow(*c, row);
  return true;
}

bool SimHost::DoubleClickRow(const std::string& window, const std::string& list, int row) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, list);
  if (!c || row < 0 || row >= s.FindList({window, list})->Count()) return false;
  s.Log("User DoubleClickRow " + Target(window, list) + " " + std::to_string(row));
  SelectOnlyRow(*c, row);
  EventArgs args;
  args.index = row;
  s.Raise(window, list, Event::RowActivated, {}, args);
  return true;
}

bool SimHost::PressEnterInList(const std::string& window, const std::string& list) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, list);
  if (!c) return false;
  s.Log("User PressEnterInList " + Target(window, list));
  if (c->selectedRow < 0) return false;
  EventArgs args;
  args.index = c->selectedRow;
  s.Raise(window, list, Event::RowActivated, {}, args);
  return true;
}

bool SimHost::RightClickList(const std::string& window, const std::string& list) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, list);
  if (!c) return false;
  s.Log("User RightClickList " + Target(window, list));
  s.Raise(window, list, Event::RightClicked);
  return true;
}

bool SimHost::RightClickRow(const std::string& window, const std::string& list, int row) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, list);
  if (!c || row < 0 || row >= s.FindList({window, list})->Count()) return false;
  s.Log("User RightClickRow " + Target(window, list) + " " + std::to_string(row));
  const auto& sel = c->selectedRows;
  if (std::find(sel.begin(), sel.end(), row) == sel.end()) SelectOnlyRow(*c, row);
  EventArgs args;
  args.index = row;
  s.Raise(window, list, Event::RightClicked, {}, args);
  return true;
}

bool SimHost::CtrlClickRow(const std::string& window, const std::string& list, int row) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, list);
  if (!c || row < 0 || row >= s.FindList({window, list})->Count()) return false;
  s.Log("User CtrlClickRow " + Target(window, list) + " " + std::to_string(row));
  if (!c->def.multiSelect) {
    SelectOnlyRow(*c, row);
    return true;
  }
  auto& sel = c->selectedRows;
  const auto at = std::lower_bound(sel.begin(), sel.end(), row);
  if (at != sel.end() && *at == row)
    sel.erase(at);
  else
    sel.insert(at, row);
  c->selectedRow = sel.empty() ? -1 : sel.front();
  return true;
}

// ---- Observation -------------------------------------------------------------

std::vector<std::vector<std::string>> SimHost::Rows(const std::string& window,
                                                    const std::string& list) const {
  UI_LOCK;
  SimList* l = impl_->FindList({window, list});
  return l ? l->Cells() : std::vector<std::vector<std::string>>{};
}

}  // namespace host::sim
