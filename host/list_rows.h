// Rows of a report list in one buffer, for lists that may hold a million
// rows: the cells of a row lie one after another as UTF-8, each after its
// length, and a row is its offset into the buffer. The bulk list operations
// of the window services take and give rows in this form, so a whole
// catalog crosses to the UI thread in one step, and the Qt binding keeps
// its lists in it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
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
  // AddCell or AddCellWith once per cell, then EndRow, which fills the
  // missing cells. AddCellWith hands `write` room for up to `maxBytes` bytes
  // of the cell, written straight into the buffer; `write` returns the end
  // of what it wrote.
  void BeginRow();
  void AddCell(std::string_view text) {
    AddCellWith(text.size(), [text](char* out) {
      if (!text.empty()) std::memcpy(out, text.data(), text.size());
      return out + text.size();
    });
  }
  template <class Write>
  void AddCellWith(std::size_t maxBytes, Write&& write) {
    if (cellsInRow_ >= columns_) return;
    char* at = text_.Room(sizeof(std::uint32_t) + maxBytes);
    char* cell = at + sizeof(std::uint32_t);
    const auto length = static_cast<std::uint32_t>(write(cell) - cell);
    std::memcpy(at, &length, sizeof length);
    text_.Commit(sizeof(std::uint32_t) + length);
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

  // Heap bytes held, for the figures of benchmarks.
  std::size_t MemoryBytes() const { return text_.Capacity() + rows_.capacity() * sizeof(Offset); }

 private:
  using Offset = std::uint64_t;
  // Bytes of row `row` in text_.
  std::size_t RowSize(int row) const;
  void Compact();

  // The cells' bytes. Not a std::string: a cell is written in place past
  // the end before its length is known (no zero-filling first), and a large
  // buffer grows with realloc, which can move its pages without a copy.
  class Buffer {
   public:
    Buffer() = default;
    Buffer(const Buffer& other);
    Buffer(Buffer&& other) noexcept { Swap(other); }
    Buffer& operator=(Buffer other) noexcept {
      Swap(other);
      return *this;
    }
    ~Buffer() { std::free(data_); }

    const char* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }
    void Reserve(std::size_t bytes);
    // Where the next `bytes` bytes go: room for them past Size(), which
    // Commit then takes in.
    char* Room(std::size_t bytes) {
      if (capacity_ - size_ < bytes) Grow(bytes);
      return data_ + size_;
    }
    void Commit(std::size_t bytes) { size_ += bytes; }
    void Append(const char* bytes, std::size_t count) {
      if (count == 0) return;
      std::memcpy(Room(count), bytes, count);
      size_ += count;
    }
    void Swap(Buffer& other) noexcept {
      std::swap(data_, other.data_);
      std::swap(size_, other.size_);
      std::swap(capacity_, other.capacity_);
    }

   private:
    void Grow(std::size_t bytes);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

  int columns_;
  Buffer text_;
  std::vector<Offset> rows_;
  std::size_t garbage_ = 0;  // bytes of rows replaced or deleted
  int cellsInRow_ = 0;       // while a row is being written
};

// Whether UTF-8 `cell` begins with `prefix`, Latin letters compared without
// case and every other byte exact (the bytes of a multi-byte character are
// never ASCII letters, so no character is folded by accident).
bool CellStartsWith(std::string_view cell, std::string_view prefix);

}  // namespace host
