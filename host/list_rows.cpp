/*
 * Implements the single-buffer row store. Each row is a run of cells, and each cell is a 4-byte
 * native-order length followed by its bytes; rows_ holds each row's start offset. Appends write
 * cells straight into the buffer's spare room. SetCell and DeleteRow never move other rows: they
 * leave the old bytes behind, counted in garbage_, and Compact later copies the live rows into a
 * fresh buffer and rewrites their offsets. Reading cell c walks c length prefixes from the row's
 * offset.
 */
#include "host/list_rows.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace host {
namespace {

// Width of each cell's length prefix: a row with the cells "ab" and "" takes 4 + 2 + 4 + 0 = 10
// bytes.
constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);
// Replaced and deleted rows are dropped from the buffer once they make up
// half of it (and it is worth the copy).
constexpr std::size_t kCompactAtLeast = 64 * 1024;
#ifdef __linux__
constexpr std::size_t kHugePagesAtLeast = 8 * 1024 * 1024;
#endif

// Cells sit at any byte offset, so prefixes are read with memcpy rather than through an aligned
// uint32 pointer.
std::uint32_t LoadLength(const char* p) {
  std::uint32_t length;
  std::memcpy(&length, p, sizeof length);
  return length;
}

// Only A-Z are folded, so the bytes of multi-byte UTF-8 characters pass unchanged.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// A prefix longer than the cell never matches, and an empty prefix matches every cell, the empty
// one included.
bool CellStartsWith(std::string_view cell, std::string_view prefix) {
  if (prefix.size() > cell.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (AsciiLower(cell[i]) != AsciiLower(prefix[i])) return false;
  return true;
}

// Copies only the used bytes through Append, so a 100-byte buffer's copy gets 256 bytes of room
// and a 1000-byte one exactly 1000.
ListRows::Buffer::Buffer(const Buffer& other) { Append(other.data_, other.size_); }

// Never shrinks. If realloc fails, the old block and its bytes stay in place and bad_alloc is
// thrown.
void ListRows::Buffer::Reserve(std::size_t bytes) {
  if (bytes <= capacity_) return;
  char* grown = static_cast<char*>(std::realloc(data_, bytes));
  if (!grown) throw std::bad_alloc();
  data_ = grown;
  capacity_ = bytes;
#ifdef __linux__
  // The buffer of a large catalog is tens of megabytes, filled once: on huge
  // pages, where the system gives them on request, that is a page fault per
  // 2 MB instead of one per 4 KB, which otherwise costs more than the fill.
  if (bytes >= kHugePagesAtLeast) {
    // madvise needs page-aligned ranges, so the start is rounded up and the end rounded down to
    // whole 4 KiB pages inside the block.
    const auto pageMask = static_cast<std::uintptr_t>(4096 - 1);
    const auto from = (reinterpret_cast<std::uintptr_t>(data_) + pageMask) & ~pageMask;
    const auto to = (reinterpret_cast<std::uintptr_t>(data_) + bytes) & ~pageMask;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
#endif
}

// At least doubles, keeping appends amortised constant. For example, with size 100, capacity 256
// and 300 bytes wanted, it reserves max(400, 512, 256) = 512.
void ListRows::Buffer::Grow(std::size_t bytes) {
  Reserve(std::max({size_ + bytes, capacity_ * 2, std::size_t{256}}));
}

void ListRows::Reserve(std::size_t rows, std::size_t bytes) {
  rows_.reserve(rows);
  text_.Reserve(bytes + rows * columns_ * kLengthBytes);
}

void ListRows::Append(const std::vector<std::string_view>& cells) {
  BeginRow();
  for (std::string_view cell : cells) AddCell(cell);
  EndRow();
}

void ListRows::Append(const std::vector<std::string>& cells) {
  BeginRow();
  for (const std::string& cell : cells) AddCell(cell);
  EndRow();
}

void ListRows::BeginRow() {
  rows_.push_back(text_.Size());
  cellsInRow_ = 0;
}

// Pads with empty cells so that every row holds exactly columns_ cells, which RowSize, Cell and
// Compact rely on when walking prefixes.
void ListRows::EndRow() {
  while (cellsInRow_ < columns_) AddCell({});
}

std::size_t ListRows::RowSize(int row) const {
  const char* start = text_.Data() + rows_[row];
  const char* p = start;
  for (int col = 0; col < columns_; ++col) p += kLengthBytes + LoadLength(p);
  return static_cast<std::size_t>(p - start);
}

// The view points into the buffer and stays valid only until the next append, SetCell or
// compaction moves it.
std::string_view ListRows::Cell(int row, int col) const {
  if (row < 0 || row >= Count() || col < 0 || col >= columns_) return {};
  const char* p = text_.Data() + rows_[row];
  for (int c = 0; c < col; ++c) p += kLengthBytes + LoadLength(p);
  return std::string_view(p + kLengthBytes, LoadLength(p));
}

void ListRows::SetCell(int row, int col, std::string_view text) {
  if (row < 0 || row >= Count() || col < 0 || col >= columns_) return;
  if (Cell(row, col) == text) return;
  // The row is written anew at the end: built aside first, since `text`
  // and the old cells may lie in the buffer that appending moves.
  std::string fresh;
  for (int c = 0; c < columns_; ++c) {
    const std::string_view cell = c == col ? text : Cell(row, c);
    const auto length = static_cast<std::uint32_t>(cell.size());
    fresh.append(reinterpret_cast<const char*>(&length), kLengthBytes);
    fresh.append(cell);
  }
  // The old copy stays in place as dead bytes until Compact, and it is counted before the offset
  // moves to the new copy.
  garbage_ += RowSize(row);
  rows_[row] = text_.Size();
  text_.Append(fresh.data(), fresh.size());
  // Compacts only when the dead bytes reach 64 KiB and exceed half the buffer. For example, 70000
  // dead bytes in 130000 qualify, while 70000 in 150000 do not.
  if (garbage_ >= kCompactAtLeast && garbage_ * 2 > text_.Size()) Compact();
}

void ListRows::DeleteRow(int row) {
  if (row < 0 || row >= Count()) return;
  garbage_ += RowSize(row);
  rows_.erase(rows_.begin() + row);
  // Removing the last row frees the whole buffer at once instead of keeping it all as garbage.
  if (rows_.empty()) {
    Clear();
    return;
  }
  if (garbage_ >= kCompactAtLeast && garbage_ * 2 > text_.Size()) Compact();
}

// Assigning a fresh Buffer and swapping with an empty vector release both allocations, which
// clear() alone would not do for the vector.
void ListRows::Clear() {
  text_ = Buffer();
  std::vector<Offset>().swap(rows_);
  garbage_ = 0;
}

// Copies the live rows in order into a buffer sized for exactly the live bytes, rewriting each
// offset as it goes, then swaps; the old block is freed with the local buffer.
void ListRows::Compact() {
  Buffer text;
  text.Reserve(text_.Size() - garbage_);
  for (Offset& offset : rows_) {
    // RowSize takes an index, which is recovered from the offset's position in rows_; it still
    // reads the old buffer.
    const std::size_t size = RowSize(static_cast<int>(&offset - rows_.data()));
    const Offset moved = text.Size();
    text.Append(text_.Data() + offset, size);
    offset = moved;
  }
  text_.Swap(text);
  garbage_ = 0;
  if (rows_.capacity() > 2 * rows_.size() + 16) rows_.shrink_to_fit();
}

void ListRows::AppendRows(ListRows&& other) {
  if (other.Empty()) return;
  // A takeover swaps the buffers and offsets whole and inherits other's garbage count. Otherwise
  // each row is rewritten cell by cell, cut or padded to this store's width.
  if (Empty() && other.columns_ == columns_) {
    text_.Swap(other.text_);
    rows_.swap(other.rows_);
    garbage_ = other.garbage_;
    other.Clear();
    return;
  }
  rows_.reserve(rows_.size() + other.rows_.size());
  for (int row = 0; row < other.Count(); ++row) {
    BeginRow();
    for (int col = 0; col < std::min(columns_, other.columns_); ++col)
      AddCell(other.Cell(row, col));
    EndRow();
  }
  other.Clear();
}

// With equal widths a row's bytes are copied unchanged in one piece. Otherwise AddCell drops
// surplus cells and EndRow adds missing ones.
ListRows ListRows::Rows(const std::vector<int>& rows, int columns) const {
  ListRows out(columns);
  for (int row : rows) {
    if (row < 0 || row >= Count()) continue;
    if (columns == columns_) {  // the row's bytes as they are
      out.rows_.push_back(out.text_.Size());
      out.text_.Append(text_.Data() + rows_[row], RowSize(row));
      continue;
    }
    out.BeginRow();
    for (int col = 0; col < columns; ++col) out.AddCell(Cell(row, col));
    out.EndRow();
  }
  return out;
}

std::vector<int> ListRows::FindRows(std::string_view prefix) const {
  std::vector<int> found;
  if (columns_ == 0) return found;
  for (int row = 0; row < Count(); ++row)
    if (CellStartsWith(Cell(row, 0), prefix)) found.push_back(row);
  return found;
}

// A negative start counts as 0, and a start past the end returns -1.
int ListRows::FindRow(std::string_view prefix, int start) const {
  if (columns_ == 0) return -1;
  for (int row = std::max(start, 0); row < Count(); ++row)
    if (CellStartsWith(Cell(row, 0), prefix)) return row;
  return -1;
}

}  // namespace host
