// The model behind a report list: its rows in one host::ListRows buffer, so
// a million rows cost their text and an offset each, not an item per cell.
// Cell writes reach the view at most once a frame: a download's monitor may
// write its row a hundred times a second, the screen shows sixty.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QTimer>
#include <string_view>

#include "host/list_rows.h"

namespace host::qt {

class ListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  ListModel(const QStringList& titles, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  const ListRows& Rows() const { return rows_; }
  // Index of the new, empty row.
  int AppendRow();
  // Index of the first appended row.
  int AppendRows(ListRows&& rows);
  void SetCell(int row, int col, std::string_view text);
  void DeleteRow(int row);
  void Clear();

 private:
  void FlushChanges();

  QStringList titles_;
  ListRows rows_;
  // Rows whose cells changed since the view was last told, as one range.
  int changedFirst_ = -1;
  int changedLast_ = -1;
  QTimer flush_;
};

}  // namespace host::qt
