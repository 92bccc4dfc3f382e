// Rows of a report list in one buffer, for lists that may hold a million
// rows: the cells of a row lie one after another as UTF-8, each after its
// length, and a row is its offset into the buffer. The bulk list operations
// of the window services take and give rows in this form, so a whole
// catalog crosses to the UI thread in one step, and the Qt binding keeps
// its lists in it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class ListRows {
 public:
  explicit ListRows(int columns = 0) : columns_(columns < 0 ? 0 : columns) {}

  int Columns() const { return columns_; }
  int Count() const { return static_cast<int>(rows_.size()); }
  bool Empty() const { return rows_.empty(); }

  // Room for about `rows` rows of `bytes` bytes of cells in all.
  void Reserve(std::size_t rows, std::size_t bytes);

  // Appends a row of `cells`: missing cells are empty, cells past Columns()
  // are dropped.
  void Append(const std::vector<std::string_view>& cells);
  void Append(std::initializer_list<std::string_view> cells) {
    Append(std::vector<std::string_view>(cells));
  }
  void Append(const std::vector<std::string>& cells);

  // A row written cell by cell without a copy of each cell: BeginRow, then
  // AddCell or AddCellWith (which appends the cell's bytes to the string it
  // is given) once per cell, then EndRow, which fills the missing cells.
  void BeginRow();
  void AddCell(std::string_view text) {
    AddCellWith([text](std::string& out) { out.append(text); });
  }
  template <class Write>
  void AddCellWith(Write&& write) {
    if (cellsInRow_ >= columns_) return;
    const std::size_t at = text_.size();
    text_.append(sizeof(std::uint32_t), '\0');
    write(text_);
    const auto length = static_cast<std::uint32_t>(text_.size() - at - sizeof(std::uint32_t));
    std::memcpy(&text_[at], &length, sizeof length);
    ++cellsInRow_;
  }
  void EndRow();

  // "" when the row or the cell does not exist.
  std::string_view Cell(int row, int col) const;
  // Ignored when the row or the column does not exist.
  void SetCell(int row, int col, std::string_view text);
  void DeleteRow(int row);
  // Empties the rows and gives their memory back.
  void Clear();
  // Appends every row of `other` (its cells fitted to Columns()); an empty
  // store of the same width takes over other's buffer instead of copying it.
  void AppendRows(ListRows&& other);
  // The rows `rows` (indices; those out of range skipped) as a new store of
  // `columns` cells a row.
  ListRows Rows(const std::vector<int>& rows, int columns) const;
  // Every row whose cell 0 begins with `prefix` (CellStartsWith).
  std::vector<int> FindRows(std::string_view prefix) const;
  // First row from `start` on whose cell 0 begins with `prefix`, -1 when none.
  int FindRow(std::string_view prefix, int start) const;

  // Bytes held, for the figures of benchmarks.
  // Heap bytes held; a short text kept inside the string object counts none.
  std::size_t MemoryBytes() const {
    const std::size_t inlineText = std::string().capacity();
    return (text_.capacity() > inlineText ? text_.capacity() : 0) +
           rows_.capacity() * sizeof(Offset);
  }

 private:
  using Offset = std::uint64_t;
  // Bytes of row `row` in text_.
  std::size_t RowSize(int row) const;
  void Compact();

  int columns_;
  std::string text_;
  std::vector<Offset> rows_;
  std::size_t garbage_ = 0;  // bytes of rows replaced or deleted
  int cellsInRow_ = 0;       // while a row is being written
};

// Whether UTF-8 `cell` begins with `prefix`, Latin letters compared without
// case and every other byte exact (the bytes of a multi-byte character are
// never ASCII letters, so no character is folded by accident).
bool CellStartsWith(std::string_view cell, std::string_view prefix);

}  // namespace host
