// The search of every category (全部分类 ticked): hits from kept and fetched
// catalogs with their category, the folder a hit is added with, the
// newest-load rule, and the search of the catalog on view left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/catalog_test_support.h"
#include "common/fetch_cache.h"
#include "tests/support/temp_dir.h"

namespace {

using catalog_test::Body;
using catalog_test::CatalogUrl;
using catalog_test::Rows;
using catalog_test::Shown;
using host::sim::FetchScript;

class AllCategoriesTest : public ::testing::Test {
 protected:
  AllCategoriesTest() {
    for (int i = 0; i < 16; ++i) h.sim.ScriptAnswer(host::kMsgOk);
  }
  void Tick(bool on) { h.sim.SetChecked(mw::Ctl(mw::kAllCategories), on); }
  void SearchAll(const std::string& keyword) {
    Tick(true);
    h.Search(keyword);
    h.sim.WaitForThreads();
  }
  Rows Hits() const { return h.sim.Rows(mw::kWindow, mw::kSearchResults); }
  bool HitsShown() const { return h.sim.Control(mw::kWindow, mw::kSearchResults).visible; }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : h.sim.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  testing_support::TempDir dir;
  catalog_test::MainWindowHarness<> h{catalog_test::kContentBase, dir.path()};
  common::FetchCache cache{dir.path()};
};

// Kept catalogs are searched without a request; the others are fetched and
// kept; a category that cannot be had is passed over.
TEST_F(AllCategoriesTest, HitsComeFromKeptAndFetchedCatalogsWithTheirCategory) {
  cache.Put(CatalogUrl("jar"), {Body({"网络库|45|2013-05-02|好", "界面|7|2013|"}), "", "", 1});
  h.net.Respond(CatalogUrl("jingpinlicheng"),
                Body({"网络爬虫例程|300|2014-01-01|精品", "其他|1|2|3"}));
  h.net.Respond(CatalogUrl("kovkaoti"), Body({"网络考题|12|2015|r"}));
  h.net.Respond(CatalogUrl("jisuanjikaoti"), FetchScript{"", 0, true});  // down
  SearchAll("网络");

  EXPECT_TRUE(HitsShown());
  // On the catalog page: the download list is moved away from over them.
  EXPECT_EQ(h.Bounds(mw::kDownloadList).top, 536);
  EXPECT_EQ(h.sim.Control(mw::kWindow, mw::kToolbar).checkedButton, 2);
  EXPECT_EQ(Hits(),
            (Rows{{"网络库", "KovrinJAR包", "45KB", "2013-05-02", "好", "jar"},
                  {"网络爬虫例程", "精品例程", "300KB", "2014-01-01", "精品", "jingpinlicheng"},
                  {"网络考题", "Kovrin考题", "12KB", "2015", "r", "kovkaoti"}}));
  // Every category but the kept one was asked for, once.
  const auto fetched = h.net.Fetched();
  EXPECT_EQ(fetched.size(), 7u);
  EXPECT_EQ(std::count(fetched.begin(), fetched.end(), CatalogUrl("jar")), 0);
  common::CachedCopy kept;
  EXPECT_TRUE(cache.Get(CatalogUrl("kovkaoti"), &kept));
  EXPECT_FALSE(cache.Get(CatalogUrl("jisuanjikaoti"), &kept));
  EXPECT_TRUE(h.sim.MessageBoxes().empty());

  // A second search asks for nothing more that was found before.
  const std::size_t before = h.net.Fetched().size();
  SearchAll("网络爬虫");
  EXPECT_EQ(Hits(),
            (Rows{{"网络爬虫例程", "精品例程", "300KB", "2014-01-01", "精品", "jingpinlicheng"}}));
  EXPECT_EQ(h.net.Fetched().size() - before, 5u);  // only the categories still missing
}

TEST_F(AllCategoriesTest, AddedHitGoesToItsOwnCategorysFolder) {
  cache.Put(CatalogUrl("kovkaoti"), {Body({"考题集|12|2015|r"}), "", "", 1});
  cache.Put(CatalogUrl("jar"), {Body({"考题解析|8|2015|r"}), "", "", 1});
  // A catalog on view of another category, selected in the tree.
  h.net.Respond(CatalogUrl("guanfanglicheng"), Body({"例程|3|2014|r"}));
  h.OpenTreeItem(5);
  SearchAll("考题");
  ASSERT_EQ(Hits().size(), 2u);
  h.sim.DoubleClickRow(mw::kWindow, mw::kSearchResults, 1);
  h.sim.DoubleClickRow(mw::kWindow, mw::kSearchResults, 0);
  EXPECT_EQ(h.DownloadRows(), (Rows{{"考题集", "12KB", "", "未完成", "kovkaoti"},
                                    {"考题解析", "8KB", "", "未完成", "jar"}}));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"欲下载资源添加成功，请进入下载页面下载",
                                                  "欲下载资源添加成功，请进入下载页面下载"}));
}

// As the lists' own search: from the start of the name, Latin letters
// without case, a double-byte character whole.
TEST_F(AllCategoriesTest, NamesMatchFromTheirStartLatinWithoutCase) {
  cache.Put(CatalogUrl("jar"),
            {Body({"Kovrin核心|1|2|3", "kovrin扩展|1|2|3", "我的Kovrin|1|2|3", "亅字库|1|2|3"}), "",
             "", 1});
  for (const auto& [keyword, names] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"KOVRIN", {"Kovrin核心", "kovrin扩展"}},
           {"kovrin核", {"Kovrin核心"}},
           {"亅", {"亅字库"}},
           // "|" is the trail byte of 亅 (81 7C): no match by that byte alone.
           {"|", {}},
       }) {
    SCOPED_TRACE(keyword);
    SearchAll(keyword);
    std::vector<std::string> got;
    for (const auto& row : Hits()) got.push_back(row[0]);
    EXPECT_EQ(got, names);
  }
}

TEST_F(AllCategoriesTest, NothingFoundIsSaid) {
  cache.Put(CatalogUrl("jar"), {Body({"网络库|45|2013-05-02|好"}), "", "", 1});
  SearchAll("没有的");
  EXPECT_TRUE(Hits().empty());
  EXPECT_EQ(BoxTexts(),
            (std::vector<std::string>{"您搜索的教程关键字未查询到，请您重新整理查询..."}));
}

// A tree load after the search wins: the hits go, the catalog shows; a
// slow search's late hits never land over it.
TEST_F(AllCategoriesTest, NewerLoadWinsOverASearchStillRunning) {
  h.net.Respond(CatalogUrl("kovkaoti"), FetchScript{Body({"网络考题|12|2015|r"}), 300});
  const std::string jar = Body({"网络库|45|2013-05-02|好"});
  Tick(true);
  h.Search("网络");
  h.net.Respond(CatalogUrl("jar"), jar);
  h.catalog.StartLoadCatalog("jar");
  h.sim.WaitForThreads();
  EXPECT_FALSE(HitsShown());
  EXPECT_TRUE(Hits().empty());
  EXPECT_EQ(h.CatalogRows(), Shown(jar));
  EXPECT_TRUE(h.sim.MessageBoxes().empty());
}

// Unticked, the search is the one of the catalog on view, and hits shown
// before give way to it.
TEST_F(AllCategoriesTest, UntickedSearchIsTheCatalogsOwn) {
  const std::string jar = Body({"网络库|45|2013-05-02|好", "界面|7|2013|"});
  h.net.Respond(CatalogUrl("jar"), jar);
  h.OpenTreeItem(3);
  SearchAll("网络");
  EXPECT_TRUE(HitsShown());
  const std::size_t fetched = h.net.Fetched().size();

  Tick(false);
  h.Search("界面");
  h.sim.WaitForThreads();
  EXPECT_FALSE(HitsShown());
  EXPECT_EQ(h.CatalogRows(), (Rows{{"界面", "7KB", "2013", ""}}));
  EXPECT_EQ(h.net.Fetched().size(), fetched);
}

}  // namespace
