// Report lists: a ReportList view over a ListModel, whose rows live in one
// ListRows buffer. Reads and searches work on that buffer's UTF-8 directly.
#include <algorithm>

#include "host/qt/list_model.h"
#include "host/qt/qt_host_impl.h"

namespace host::qt {
namespace {

// Returns null for a null list, so every caller below tests one pointer whether the control was
// not found or has no model.
ListModel* ModelOf(ReportList* list) { return list ? list->Model() : nullptr; }

}  // namespace

int QtHost::ListAppendRow(const ControlRef& list) {
  // Runs the work through impl_->Ui and returns its result; when no report list answers to the
  // reference, the new row index falls back to -1.
  return impl_->Ui([&] {
    ListModel* m = ModelOf(impl_->Widget<ReportList>(list));
    return m ? m->AppendRow() : -1;
  });
}

int QtHost::ListAppendRows(const ControlRef& list, ListRows rows) {
  return impl_->Ui([&] {
    ListModel* m = ModelOf(impl_->Widget<ReportList>(list));
    // The rows are moved into the model in one call rather than appended and filled one at a time.
    return m ? m->AppendRows(std::move(rows)) : -1;
  });
}

void QtHost::ListSetCell(const ControlRef& list, int row, int col, const std::string& text) {
  impl_->Ui([&] {
    if (ListModel* m = ModelOf(impl_->Widget<ReportList>(list))) m->SetCell(row, col, text);
  });
}

std::string QtHost::ListGetCell(const ControlRef& list, int row, int col) {
  return impl_->Ui([&]() -> std::string {
    ListModel* m = ModelOf(impl_->Widget<ReportList>(list));
    // The cell is copied into an owned std::string so the result stays valid after the lambda
    // returns; with no list it is empty.
    return m ? std::string(m->Rows().Cell(row, col)) : std::string();
  });
}

std::vector<std::string> QtHost::ListGetColumn(const ControlRef& list, int col) {
  return impl_->Ui([&] {
    std::vector<std::string> cells;
    ListModel* m = ModelOf(impl_->Widget<ReportList>(list));
    if (!m) return cells;
    const ListRows& rows = m->Rows();
    // Reserving Count() entries means one allocation, and the result holds one string per row, in
    // row order.
    cells.reserve(rows.Count());
    for (int row = 0; row < rows.Count(); ++row) cells.emplace_back(rows.Cell(row, col));
    return cells;
  });
}

ListRows QtHost::ListGetRows(const ControlRef& list, const std::vector<int>& rows, int columns) {
  return impl_->Ui([&] {
    ListModel* m = ModelOf(impl_->Widget<ReportList>(list));
    // With no list this still returns an empty ListRows of the requested width, so callers can
    // rely on its column count.
    return m ? m->Rows().Rows(rows, columns) : ListRows(columns);
  });
}

int QtHost::ListRowCount(const ControlRef& list) {
  return impl_->Ui([&] {
    ListModel* m = ModelOf(impl_->Widget<ReportList>(list));
    // A missing list counts as zero rows, so loops over its rows do not run.
    return m ? m->rowCount() : 0;
  });
}

void QtHost::ListDeleteRow(const ControlRef& list, int row) {
  impl_->Ui([&] {
    if (ListModel* m = ModelOf(impl_->Widget<ReportList>(list))) m->DeleteRow(row);
  });
}

void QtHost::ListClear(const ControlRef& list) {
  impl_->Ui([&] {
    if (ListModel* m = ModelOf(impl_->Widget<ReportList>(list))) m->Clear();
  });
}

int QtHost::ListSelectedRow(const ControlRef& list) {
  return impl_->Ui([&] {
    auto* l = impl_->Widget<ReportList>(list);
    return l ? l->SelectedRow() : -1;
  });
}

std::vector<int> QtHost::ListSelectedRows(const ControlRef& list) {
  return impl_->Ui([&] {
    std::vector<int> rows;
    if (auto* l = impl_->Widget<ReportList>(list)) {
      for (const QModelIndex& index : l->selectionModel()->selectedRows())
        rows.push_back(index.row());
      // selectedRows() follows selection order, so rows 3 then 0 and 1 come back as {3, 0, 1};
      // sorting gives {0, 1, 3}.
      std::sort(rows.begin(), rows.end());
    }
    return rows;
  });
}

void QtHost::ListSelectOnly(const ControlRef& list, int row) {
  impl_->Ui([&] {
    auto* l = impl_->Widget<ReportList>(list);
    if (!l) return;
    // A row outside 0 to rowCount()-1 clears the selection: with four rows, both -1 and 9 leave
    // nothing selected.
    if (row < 0 || row >= l->Model()->rowCount()) {
      l->clearSelection();
      return;
    }
    const QModelIndex index = l->Model()->index(row, 0);
    // ClearAndSelect with Rows drops every other selected row and selects the whole row, also
    // making it the current index.
    l->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    l->scrollTo(index);
  });
}

int QtHost::ListFindRow(const ControlRef& list, const std::string& text, int start) {
  return impl_->Ui([&] {
    ListModel* m = ModelOf(impl_->Widget<ReportList>(list));
    // The search runs on the buffer's UTF-8 from row start and gives -1 when nothing matches or
    // the list is missing.
    return m ? m->Rows().FindRow(text, start) : -1;
  });
}

std::vector<int> QtHost::ListFindRows(const ControlRef& list, const std::string& text) {
  return impl_->Ui([&] {
    ListModel* m = ModelOf(impl_->Widget<ReportList>(list));
    return m ? m->Rows().FindRows(text) : std::vector<int>();
  });
}

}  // namespace host::qt
