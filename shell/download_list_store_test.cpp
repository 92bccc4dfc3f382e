// The download list kept between runs: what a saved file restores and what a
// save writes.
#include "shell/download_list_store.h"

#include <gtest/gtest.h>

#include "common/profile_file.h"
#include "common/text.h"
#include "host/files.h"
#include "shell/test_app_fixture.h"

namespace shell::testing {
namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

struct RestoreCase {
  const char* name;
  const char* file;  // UTF-8, written as GBK; nullptr: no file
  std::vector<std::vector<std::string>> rows;
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreTest : public AppFixture, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, RestoresTheSavedRows) {
  const RestoreCase& c = GetParam();
  if (c.file) WriteFileBytes(TestConfig(dir).iniPath, common::Utf8ToGbk(c.file));
  StartApp();
  auto rows = DownloadRows();
  for (auto& row : rows) row.resize(4);
  EXPECT_EQ(rows, c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RestoreTest,
    ::testing::Values(
        RestoreCase{"NoFile", nullptr, {}},
        // The count never runs past the row sections the file holds.
        RestoreCase{
            "CountTwoButOneSection",
            "[记录1]\r\n记录=2\r\n[资源表1]\r\n内容=a\r\n大小=1KB\r\n进度=\r\n下载状态=未完成\r\n",
            {{"a", "1KB", "", "未完成"}}},
        RestoreCase{"CorruptHugeCount",
                    "[记录1]\r\n记录=99999999999\r\n[资源表1]\r\n内容=a\r\n[资源表2]\r\n内容=b\r\n",
                    {{"a", "", "", ""}, {"b", "", "", ""}}},
        // Nothing downloads after a restart.
        RestoreCase{"StatesAfterARestart",
                    "[记录1]\r\n记录=5\r\n[资源表1]\r\n下载状态=正在下载\r\n"
                    "[资源表2]\r\n下载状态=已继续下载\r\n[资源表3]\r\n下载状态=已暂停下载\r\n"
                    "[资源表4]\r\n下载状态=已下载完毕\r\n[资源表5]\r\n下载状态=下载失败\r\n",
                    {{"", "", "", "未完成"},
                     {"", "", "", "未完成"},
                     {"", "", "", "已暂停下载"},
                     {"", "", "", "已下载完毕"},
                     {"", "", "", "下载失败"}}},
        RestoreCase{"FractionalCountIsCut",
                    "[记录1]\r\n记录=3.9\r\n[资源表1]\r\n内容=a\r\n[资源表2]\r\n内容=b\r\n"
                    "[资源表3]\r\n内容=c\r\n[资源表4]\r\n内容=d\r\n",
                    {{"a", "", "", ""}, {"b", "", "", ""}, {"c", "", "", ""}}},
        // A row section that is missing, or whose header was damaged, loses
        // only its own row; the rows after it still come back, in order.
        RestoreCase{"DamagedRowHeaderLosesOnlyThatRow",
                    "[记录1]\r\n记录=3\r\n[资源表1\r\n内容=a\r\n[资源表2]\r\n内容=b\r\n"
                    "[资源表3]\r\n内容=c\r\n",
                    {{"b", "", "", ""}, {"c", "", "", ""}}},
        RestoreCase{"GapsAndOtherNamesAreSkipped",
                    "[记录1]\r\n记录=4\r\n[资源表4]\r\n内容=d\r\n[资源表02]\r\n内容=x\r\n"
                    "[ 资源表2 ]\r\n内容=b\r\n[资源表2]\r\n内容=y\r\n[资源表]\r\n内容=x\r\n"
                    "[资源表+3]\r\n内容=x\r\n[资源表5]\r\n内容=e\r\n",
                    {{"b", "", "", ""}, {"d", "", "", ""}}},
        RestoreCase{"HugeCountWithAGap",
                    "[记录1]\r\n记录=2147483647\r\n[资源表2147483647]\r\n内容=z\r\n"
                    "[资源表1]\r\n内容=a\r\n[资源表99999999999]\r\n内容=x\r\n",
                    {{"a", "", "", ""}, {"z", "", "", ""}}},
        RestoreCase{"MissingCountRestoresNothing", "[资源表1]\r\n内容=a\r\n", {}},
        RestoreCase{"NegativeOrTextCountRestoresNothing",
                    "[记录1]\r\n记录=-2\r\n[资源表1]\r\n内容=a\r\n",
                    {}},
        RestoreCase{"BlanksAroundValuesAreDropped",
                    "[记录1]\r\n记录=1\r\n[资源表1]\r\n内容=  带空格的名字  \r\n大小=\t5KB\r\n",
                    {{"带空格的名字", "5KB", "", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

class StoreFixture : public AppFixture {
 protected:
  void AddRows(const std::vector<std::vector<std::string>>& rows) {
    const auto list = mw::Ctl(mw::kDownloadList);
    for (const auto& cells : rows) {
      const int r = sim.ListAppendRow(list);
      for (int col = 0; col < static_cast<int>(cells.size()); ++col)
        sim.ListSetCell(list, r, col, cells[col]);
    }
  }
  std::string Ini() const { return TestConfig(dir).iniPath; }
  // The download list as the next start in the same folder restores it.
  std::vector<std::vector<std::string>> RowsAfterARestart() {
    host::sim::SimHost fresh;
    host::sim::FakeNetwork freshNet;
    App next(fresh, freshNet, TestConfig(dir));
    next.Start();
    auto rows = fresh.Rows(mw::kWindow, mw::kDownloadList);
    fresh.WaitForThreads();
    return rows;
  }
};

TEST_F(StoreFixture, SaveWritesGbkRowsThenCountWithCrLf) {
  StartApp();
  AddRows({{"安卓界面", "120KB", "120KB/60KB", "正在下载", "jar"}});
  SaveDownloadList(sim, Ini());
  const std::string bytes = ReadFileBytes(Ini());
  EXPECT_EQ(common::GbkToUtf8(bytes),
            "[资源表1]\r\n内容=安卓界面\r\n大小=120KB\r\n进度=120KB/60KB\r\n下载状态=正在下载\r\n"
            "目录=jar\r\n文件=\r\n已下载字节=\r\n校验=\r\n[记录1]\r\n记录=1\r\n");
  EXPECT_NE(bytes, common::GbkToUtf8(bytes));  // GBK on disk, not UTF-8
}

TEST_F(StoreFixture, SavingFewerRowsLeavesOldSectionsButRestoresTheNewCount) {
  StartApp();
  AddRows({{"1"}, {"2"}, {"3"}, {"4"}, {"5"}});
  SaveDownloadList(sim, Ini());
  sim.ListClear(mw::Ctl(mw::kDownloadList));
  AddRows({{"a"}, {"b"}, {"c"}});
  SaveDownloadList(sim, Ini());
  EXPECT_EQ(common::ReadIniValue(Ini(), "资源表5", "内容"), "5");
  EXPECT_EQ(common::ReadIniValue(Ini(), "记录1", "记录"), "3");

  const auto rows = RowsAfterARestart();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][0], "c");
}

TEST_F(StoreFixture, EachRowKeepsItsFolderAndOldFilesWithoutOneStillRead) {
  WriteFileBytes(Ini(), common::Utf8ToGbk("[记录1]\r\n记录=2\r\n[资源表1]\r\n内容=a\r\n目录=jar\r\n"
                                          "[资源表2]\r\n内容=b\r\n"));
  StartApp();
  auto rows = DownloadRows();
  ASSERT_EQ(rows.size(), 2u);
  rows[1].resize(5);
  EXPECT_EQ(rows[0][4], "jar");
  EXPECT_EQ(rows[1][4], "");

  sim.ListSetCell(mw::Ctl(mw::kDownloadList), 1, mw::kColFolder, "kovkaoti");
  SaveDownloadList(sim, Ini());
  const auto saved = ReadSavedDownloadList(Ini());
  EXPECT_EQ(saved.count, 2);
  EXPECT_EQ(saved.file.Value("资源表1", "目录"), "jar");
  EXPECT_EQ(saved.file.Value("资源表2", "目录"), "kovkaoti");
}

// What a row knows of its file comes back exactly, also a quoted entity tag
// and a date with blanks, which the INI rules would otherwise trim; a later
// save of a row without a record clears an earlier row's.
TEST_F(StoreFixture, RowFileRecordsSurviveARestart) {
  StartApp();
  AddRows({{"a", "9KB", "", "未完成", "jar", "a(1).zip", "4096", "\"e 1\""},
           {"b", "9KB", "", "未完成", "jar", "b.zip", "10", " Mon, 01 Jan 2024 00:00:00 GMT%"}});
  SaveDownloadList(sim, Ini());
  const auto rows = RowsAfterARestart();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"a", "9KB", "", "未完成", "jar", "a(1).zip", "4096",
                                               "\"e 1\""}));
  EXPECT_EQ(rows[1][7], " Mon, 01 Jan 2024 00:00:00 GMT%");
  sim.ListClear(mw::Ctl(mw::kDownloadList));
  AddRows({{"c", "9KB", "", "未完成", "jar"}});
  SaveDownloadList(sim, Ini());
  const auto saved = ReadSavedDownloadList(Ini());
  EXPECT_EQ(saved.file.Value("资源表1", "文件"), "");
  EXPECT_EQ(saved.file.Value("资源表1", "校验"), "");
}

// A name is kept as its catalog line gives it, and the row's file record
// is named after it: blanks and quotes at its ends must come back, or the
// row no longer finds its own package. The other cells written as they are
// come back the same way.
TEST_F(StoreFixture, CellsKeepBlanksAndQuotesAtTheirEnds) {
  const std::vector<std::string> names = {
      "安卓界面 ", " 前导空格", "\t制表符", "\"引号\"", "'单引号'", "\"只有开头",   "只有结尾'",
      "\"",        "'",         " ",        "\"\"",     "'混合\"",  "中间 的 空格", "普通名字",
  };
  StartApp();
  for (const std::string& name : names)
    AddRows({{name, "9KB", "100%", "已下载完毕", "jar", name + ".zip"}});
  AddRows({{"甲", " 9KB", "'50%'", "未完成 ", " jar"}});
  SaveDownloadList(sim, Ini());

  const auto rows = RowsAfterARestart();
  ASSERT_EQ(rows.size(), names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(rows[i][mw::kColName], names[i]);
    EXPECT_EQ(rows[i][mw::kColFile], names[i] + ".zip");
  }
  EXPECT_EQ(std::vector<std::string>(rows.back().begin(), rows.back().begin() + 5),
            (std::vector<std::string>{"甲", " 9KB", "'50%'", "未完成 ", " jar"}));
}

TEST_F(StoreFixture, DiscardDeletesTheFile) {
  StartApp();
  AddRows({{"a"}});
  SaveDownloadList(sim, Ini());
  ASSERT_FALSE(ReadFileBytes(Ini()).empty());
  DiscardDownloadListStore(Ini());
  EXPECT_FALSE(host::FileExists(Ini()));
}

}  // namespace
}  // namespace shell::testing
