// Report lists: rows and cells, the bulk forms, the search by prefix and
// the user's clicks on rows.
#include <algorithm>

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

}  // namespace

int SimHost::ListAppendRow(const ControlRef& list) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return -1;
  SimControl* c = s.FindControl(list);
  if (!c) {
    s.Log("Missing ListAppendRow " + Target(list) + " -> -1");
    return -1;
  }
  c->rows.emplace_back(c->def.columns.size());
  const int row = static_cast<int>(c->rows.size()) - 1;
  s.Log("ListAppendRow " + Target(list) + " -> " + std::to_string(row));
  return row;
}

void SimHost::ListSetCell(const ControlRef& list, int row, int col, const std::string& text) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "ListSetCell " + Target(list) + " " + std::to_string(row) + " " +
                     std::to_string(col) + " " + text;
  SimControl* c = s.FindControl(list);
  // Rows must exist; columns must exist when the layout declares them.
  const bool ok = c && row >= 0 && row < static_cast<int>(c->rows.size()) && col >= 0 &&
                  (c->def.columns.empty() || col < static_cast<int>(c->def.columns.size()));
  if (!ok) return s.Log("Missing " + line);
  s.Log(line);
  auto& cells = c->rows[row];
  if (col >= static_cast<int>(cells.size())) cells.resize(col + 1);
  cells[col] = text;
}

std::string SimHost::ListGetCell(const ControlRef& list, int row, int col) {
  UI_LOCK;
  SimControl* c = impl_->FindControl(list);
  if (!c || row < 0 || row >= static_cast<int>(c->rows.size()) || col < 0) return {};
  const auto& cells = c->rows[row];
  return col < static_cast<int>(cells.size()) ? cells[col] : std::string();
}

int SimHost::ListRowCount(const ControlRef& list) {
  UI_LOCK;
  SimControl* c = impl_->FindControl(list);
  return c ? static_cast<int>(c->rows.size()) : 0;
}

void SimHost::ListDeleteRow(const ControlRef& list, int row) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "ListDeleteRow " + Target(list) + " " + std::to_string(row);
  SimControl* c = s.FindControl(list);
  if (!c || row < 0 || row >= static_cast<int>(c->rows.size())) return s.Log("Missing " + line);
  s.Log(line);
  c->rows.erase(c->rows.begin() + row);
  // The selection stays on its row: gone with it, or moved up with it.
  if (c->selectedRow == row)
    c->selectedRow = -1;
  else if (c->selectedRow > row)
    c->selectedRow--;
}

void SimHost::ListClear(const ControlRef& list) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "ListClear " + Target(list);
  SimControl* c = s.FindControl(list);
  if (!c) return s.Log("Missing " + line);
  s.Log(line);
  c->rows.clear();
  c->selectedRow = -1;
}

int SimHost::ListSelectedRow(const ControlRef& list) {
  UI_LOCK;
  SimControl* c = impl_->FindControl(list);
  return c ? c->selectedRow : -1;
}

int SimHost::ListFindRow(const ControlRef& list, const std::string& text, int start) {
  UI_LOCK;
  SimControl* c = impl_->FindControl(list);
  if (!c) return -1;
  const std::string prefix = common::Utf8ToGbk(text);
  for (int r = std::max(start, 0); r < static_cast<int>(c->rows.size()); ++r) {
    const auto& cells = c->rows[r];
    const std::string cell = cells.empty() ? std::string() : common::Utf8ToGbk(cells[0]);
    if (GbkStartsWithNoCase(cell, prefix)) return r;
  }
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
  SimControl* c = s.FindControl(list);
  if (!c) {
    s.Log("Missing ListAppendRows " + counted + " -> -1");
    return -1;
  }
  if (rows.Empty()) {
    s.Log("ListAppendRows " + counted + " -> -1");
    return -1;
  }
  const int first = static_cast<int>(c->rows.size());
  // Columns the layout declares, as ListSetCell allows; all when it declares none.
  const int columns = c->def.columns.empty() ? rows.Columns()
                                             : std::min<int>(rows.Columns(), c->def.columns.size());
  c->rows.reserve(c->rows.size() + rows.Count());
  for (int row = 0; row < rows.Count(); ++row) {
    std::vector<std::string> cells(c->def.columns.size());
    if (static_cast<int>(cells.size()) < columns) cells.resize(columns);
    for (int col = 0; col < columns; ++col) cells[col] = rows.Cell(row, col);
    c->rows.push_back(std::move(cells));
  }
  s.Log("ListAppendRows " + counted + " -> " + std::to_string(first));
  return first;
}

std::vector<std::string> SimHost::ListGetColumn(const ControlRef& list, int col) {
  UI_LOCK;
  std::vector<std::string> cells;
  SimControl* c = impl_->FindControl(list);
  if (!c) return cells;
  cells.reserve(c->rows.size());
  for (const auto& row : c->rows)
    cells.push_back(col >= 0 && col < static_cast<int>(row.size()) ? row[col] : std::string());
  return cells;
}

ListRows SimHost::ListGetRows(const ControlRef& list, const std::vector<int>& rows, int columns) {
  UI_LOCK;
  ListRows out(columns);
  SimControl* c = impl_->FindControl(list);
  if (!c) return out;
  for (int row : rows) {
    if (row < 0 || row >= static_cast<int>(c->rows.size())) continue;
    const auto& cells = c->rows[row];
    out.BeginRow();
    for (int col = 0; col < columns; ++col)
      out.AddCell(col < static_cast<int>(cells.size()) ? std::string_view(cells[col])
                                                       : std::string_view());
    out.EndRow();
  }
  return out;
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
  if (!c || row < -1 || row >= static_cast<int>(c->rows.size())) return false;
  s.Log("User SelectRow " + Target(window, list) + " " + std::to_string(row));
  c->selectedRow = row;
  return true;
}

bool SimHost::DoubleClickRow(const std::string& window, const std::string& list, int row) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, list);
  if (!c || row < 0 || row >= static_cast<int>(c->rows.size())) return false;
  s.Log("User DoubleClickRow " + Target(window, list) + " " + std::to_string(row));
  c->selectedRow = row;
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
  if (!c || row < 0 || row >= static_cast<int>(c->rows.size())) return false;
  s.Log("User RightClickRow " + Target(window, list) + " " + std::to_string(row));
  c->selectedRow = row;
  EventArgs args;
  args.index = row;
  s.Raise(window, list, Event::RightClicked, {}, args);
  return true;
}

// ---- Observation -------------------------------------------------------------

std::vector<std::vector<std::string>> SimHost::Rows(const std::string& window,
                                                    const std::string& list) const {
  UI_LOCK;
  SimControl* c = impl_->FindControl(window, list);
  return c ? c->rows : std::vector<std::vector<std::string>>{};
}

}  // namespace host::sim
