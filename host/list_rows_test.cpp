/*
 * Exercises ListRows through its public calls: padding and cutting rows, byte-exact cells, edits
 * whose text lies in the store itself, compaction under repeated rewrites, takeover versus copying
 * in AppendRows, and prefix search with Latin letters compared without case.
 */
#include "host/list_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

// Copies every cell into owned strings, so a whole store, padded cells included, compares in one
// EXPECT_EQ.
std::vector<std::vector<std::string>> All(const ListRows& rows) {
  std::vector<std::vector<std::string>> out;
  for (int r = 0; r < rows.Count(); ++r) {
    out.emplace_back();
    for (int c = 0; c < rows.Columns(); ++c) out.back().emplace_back(rows.Cell(r, c));
  }
  return out;
}

TEST(ListRowsTest, RowsKeepTheirCellsThroughEdits) {
  ListRows rows(3);
  rows.Append({"甲", "10KB"});                              // a missing cell is empty
  rows.Append({"乙", "20KB", "x", "dropped"});              // a cell too many is dropped
  rows.Append({std::string_view("a\0|b", 4), "", "\r\n"});  // any bytes survive
  EXPECT_EQ(All(rows),
            (std::vector<std::vector<std::string>>{
                {"甲", "10KB", ""}, {"乙", "20KB", "x"}, {std::string("a\0|b", 4), "", "\r\n"}}));
  EXPECT_EQ(rows.Cell(3, 0), "");  // out of range
  EXPECT_EQ(rows.Cell(0, 3), "");

  // A cell set from text inside the buffer itself stays intact.
  rows.SetCell(0, 2, rows.Cell(1, 0));
  rows.SetCell(1, 1, "20KB/5KB");
  rows.SetCell(9, 0, "ignored");
  // Removes the third row; the first two keep the cells they were given by SetCell.
  rows.DeleteRow(2);
  EXPECT_EQ(All(rows),
            (std::vector<std::vector<std::string>>{{"甲", "10KB", "乙"}, {"乙", "20KB/5KB", "x"}}));
}

TEST(ListRowsTest, ManyRewritesCompactWithoutLosingCells) {
  ListRows rows(2);
  for (int i = 0; i < 100; ++i) rows.Append({std::to_string(i), ""});
  // A monitor writing its row thousands of times: old copies are dropped.
  for (int i = 0; i < 20000; ++i) rows.SetCell(i % 100, 1, std::string(50, 'a' + i % 26));
  // Row i was last written at step 19900 + i, so its letter is 'a' + (19900 + i) % 26.
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(rows.Cell(i, 0), std::to_string(i));
    EXPECT_EQ(rows.Cell(i, 1), std::string(50, 'a' + (19900 + i) % 26));
  }
  // Each rewrite adds about 60 bytes, some 1.2 MB over the loop without compaction, so staying
  // under 256 KiB shows the dead copies were dropped.
  EXPECT_LT(rows.MemoryBytes(), 256u * 1024);
}

TEST(ListRowsTest, AppendTakesOverOrCopiesAndClearGivesMemoryBack) {
  ListRows big(2);
  for (int i = 0; i < 10000; ++i) big.Append({"row" + std::to_string(i), "x"});
  ListRows list(2);
  list.AppendRows(std::move(big));  // taken over whole
  EXPECT_EQ(list.Count(), 10000);
  EXPECT_EQ(big.Count(), 0);
  EXPECT_EQ(list.Cell(9999, 0), "row9999");

  ListRows wide(3);
  wide.Append({"a", "b", "c"});
  list.AppendRows(std::move(wide));  // copied, fitted to two columns
  EXPECT_EQ(list.Count(), 10001);
  EXPECT_EQ(list.Cell(10000, 1), "b");

  // Asking for 3 columns from a 2-column store takes the cell-by-cell path and pads an empty third
  // cell; -1 and 20000 are out of range and skipped.
  const ListRows picked = list.Rows({10000, 5, -1, 20000}, 3);
  EXPECT_EQ(All(picked),
            (std::vector<std::vector<std::string>>{{"a", "b", ""}, {"row5", "x", ""}}));

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Zero shows that Clear released both the cell buffer and the offset vector.
  EXPECT_EQ(list.MemoryBytes(), 0u);
}

TEST(ListRowsTest, FindComparesLatinLettersWithoutCase) {
  ListRows rows(1);
  for (const char* name : {"Kovrin资源", "kovrinJAR", "资源", "KOV", "", "Ｋovrin"})
    rows.Append({name});
  // Row 5 begins with a full-width letter, a multi-byte character that is never folded, so it does
  // not match; the empty prefix matches every row.
  EXPECT_EQ(rows.FindRows("kOVRIN"), (std::vector<int>{0, 1}));
  EXPECT_EQ(rows.FindRows(""), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(rows.FindRows("资"), (std::vector<int>{2}));
  // From row 2 the first match is row 3. From row 4 nothing matches.
  EXPECT_EQ(rows.FindRow("kov", 2), 3);
  EXPECT_EQ(rows.FindRow("kov", 4), -1);
  EXPECT_FALSE(CellStartsWith("K", "Ko"));
}

}  // namespace
}  // namespace host
