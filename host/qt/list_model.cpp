/*
 * Serves a report list's rows from one ListRows buffer to Qt views as a flat table, with one
 * column per title and display text only. Appends, deletes and clears tell the view at once
 * through Qt's begin and end calls. Cell writes gather into one changed row range that
 * FlushChanges reports as a single dataChanged: at once for the first write after a quiet spell,
 * then at most once per frame interval through the single-shot timer. DeleteRow flushes before it
 * removes a row, and Clear drops the pending range.
 */
#include "host/qt/list_model.h"

#include <algorithm>

#include "host/qt/widgets.h"

namespace host::qt {

ListModel::ListModel(const QStringList& titles, QObject* parent)
    : QAbstractTableModel(parent), titles_(titles), rows_(std::max<int>(1, titles.size())) {
  if (titles_.isEmpty()) titles_ << QString();
  flush_.setSingleShot(true);
  flush_.setInterval(FrameMs());
  connect(&flush_, &QTimer::timeout, this, &ListModel::FlushChanges);
}

int ListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_.Count();
}

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  // Cells are read as UTF-8 and converted on every read, so no QString is kept per cell.
  const std::string_view cell = rows_.Cell(index.row(), index.column());
  return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= titles_.size())
    return {};
  return titles_[section];
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

int ListModel::AppendRow() {
  const int row = rows_.Count();
  beginInsertRows({}, row, row);
  rows_.BeginRow();
  rows_.EndRow();
  endInsertRows();
  return row;
}

int ListModel::AppendRows(ListRows&& rows) {
  const int first = rows_.Count();
  // An empty batch returns -1 and tells the view nothing.
  if (rows.Empty()) return -1;
  beginInsertRows({}, first, first + rows.Count() - 1);
  rows_.AppendRows(std::move(rows));
  endInsertRows();
  return first;
}

void ListModel::SetCell(int row, int col, std::string_view text) {
  if (row < 0 || row >= rows_.Count() || col < 0 || col >= rows_.Columns()) return;
  if (rows_.Cell(row, col) == text) return;  // nothing to repaint
  rows_.SetCell(row, col, text);
  // Example: writes to row 7 and then row 3 leave changedFirst_ at 3 and changedLast_ at 7, so
  // rows 3 to 7 repaint together in one dataChanged.
  changedFirst_ = changedFirst_ < 0 ? row : std::min(changedFirst_, row);
  changedLast_ = std::max(changedLast_, row);
  // The first change after a quiet spell shows at once; those that follow
  // within a frame wait for its end and show together.
  if (flush_.isActive()) return;
  FlushChanges();
  flush_.start();
}

void ListModel::FlushChanges() {
  if (changedFirst_ < 0) return;
  // The range is clamped to the rows that exist; if nothing of it remains, no signal is sent, and
  // the range is reset either way.
  const int last = std::min(changedLast_, rows_.Count() - 1);
  if (changedFirst_ <= last)
    emit dataChanged(index(changedFirst_, 0), index(last, columnCount() - 1), {Qt::DisplayRole});
  changedFirst_ = changedLast_ = -1;
}

void ListModel::DeleteRow(int row) {
  if (row < 0 || row >= rows_.Count()) return;
  // Pending changes are reported while their row numbers still match the view's rows; after the
  // removal they would point one row off.
  FlushChanges();
  beginRemoveRows({}, row, row);
  rows_.DeleteRow(row);
  endRemoveRows();
}

void ListModel::Clear() {
  // The pending range is dropped even when there are no rows, since a reset repaints everything
  // anyway.
  changedFirst_ = changedLast_ = -1;
  if (rows_.Empty()) return;
  beginResetModel();
  rows_.Clear();
  endResetModel();
}

}  // namespace host::qt
