// The video tutorials window and the player, driven as a user would.
#include "videos/videos.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "shell/test_app_fixture.h"

namespace videos {
namespace {

using shell::testing::AppFixture;

// Each test starts with the app running and the catalog window already loaded. SetUp waits for
// worker threads before loading the window, so that threads started by StartApp have finished
// first.
class VideosTest : public AppFixture {
 protected:
  void SetUp() override {
    StartApp();
    sim.WaitForThreads();
    app->Videos().LoadCatalogWindow();
  }
  // Waits for worker threads so that any catalog fetch has filled the list before it is read. Each
  // row is then resized to three cells: extra columns are dropped and short rows are padded with
  // empty strings, which lets whole tables be compared.
  std::vector<std::vector<std::string>> VideoRows() {
    sim.WaitForThreads();
    auto rows = sim.Rows(kCatalogWindow, kVideoList);
    for (auto& r : rows) r.resize(3);
    return rows;
  }
  // Registers a body under the catalog base address, converted to GBK, so the catalog reaches the
  // code as GBK bytes.
  void Serve(const char* file, const std::string& utf8Body) {
    net.Respond(std::string("http://content.test/zaixianshiping/") + file,
                common::Utf8ToGbk(utf8Body));
  }
};

// Indexes 1, 2, 4, 5 and 6 are courses, and each one fetches its own file. Indexes 0 and 3 are
// groups: double-clicking one must leave the previous one-row list in place and make no request.
// The unchanged fetch count checks that no request was made.
TEST_F(VideosTest, EveryCourseLoadsItsCatalogAndGroupsDoNothing) {
  const std::vector<std::pair<int, const char*>> courses = {{1, "tamskjichupeixun.txt"},
                                                            {2, "tamskqianghuapeixun.txt"},
                                                            {4, "jjichu.txt"},
                                                            {5, "jjinjie.txt"},
                                                            {6, "jqianghua.txt"}};
  for (const auto& [index, file] : courses) {
    // The file name goes into the second column, so the row shows which catalog was actually
    // displayed.
    Serve(file, std::string("第一课|") + file + "|http://v.test/" + file + "\r\n");
    ASSERT_TRUE(sim.DoubleClickTreeItem(kCatalogWindow, kCourseTree, index));
    const auto rows = VideoRows();
    ASSERT_EQ(rows.size(), 1u) << file;
    EXPECT_EQ(rows[0][1], file);
  }
  const size_t fetches = net.Fetched().size();
  for (int group : {0, 3}) {
    ASSERT_TRUE(sim.DoubleClickTreeItem(kCatalogWindow, kCourseTree, group));
    EXPECT_EQ(VideoRows().size(), 1u) << "group " << group << " must keep the list";
  }
  EXPECT_EQ(net.Fetched().size(), fetches);
}

TEST_F(VideosTest, CatalogLinesFillThreeColumns) {
  // The five lines give four rows. A fourth field is dropped, the blank line adds no row, and
  // missing fields come out empty.
  Serve("jjichu.txt",
        "变量与类型|第一课的内容|http://v.test/1.html\r\n"
        "流程控制|第二课|http://v.test/2.html|多余的字段\r\n"
        "\r\n"
        "只有名字\r\n"
        "名字|内容\r\n");
  sim.DoubleClickTreeItem(kCatalogWindow, kCourseTree, 4);
  const std::vector<std::vector<std::string>> expected = {
      {"变量与类型", "第一课的内容", "http://v.test/1.html"},
      {"流程控制", "第二课", "http://v.test/2.html"},
      {"只有名字", "", ""},
      {"名字", "内容", ""}};
  EXPECT_EQ(VideoRows(), expected);
}

TEST_F(VideosTest, TheLastCourseDoubleClickedWinsOverASlowerEarlierOne) {
  // Course 4's catalog is answered late, with a delay of 300, while course 5 answers at once. The
  // list must keep the later request's row even though the slow reply arrives last.
  net.Respond("http://content.test/zaixianshiping/jjichu.txt",
              {common::Utf8ToGbk("慢|a|u1\r\n"), 300, false});
  Serve("jjinjie.txt", "快|b|u2\r\n");
  sim.DoubleClickTreeItem(kCatalogWindow, kCourseTree, 4);
  sim.DoubleClickTreeItem(kCatalogWindow, kCourseTree, 5);
  const auto rows = VideoRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "快");
}

// The second play reuses the same player window. Its browser first goes to an empty address and
// then to the new one, so three addresses are recorded in order.
TEST_F(VideosTest, PlayerIsReusedWithAnEmptyAddressFirst) {
  Serve("jjichu.txt", "一|x|http://v.test/1.html\r\n二|y|http://v.test/2.html\r\n");
  sim.DoubleClickTreeItem(kCatalogWindow, kCourseTree, 4);
  // Called only to wait until the fetched catalog is in the list.
  VideoRows();
  ASSERT_TRUE(sim.DoubleClickRow(kCatalogWindow, kVideoList, 0));
  ASSERT_TRUE(sim.HasWindow(kPlayerWindow));
  ASSERT_TRUE(sim.DoubleClickRow(kCatalogWindow, kVideoList, 1));
  EXPECT_EQ(sim.Control(kPlayerWindow, kPlayerBrowser).addresses,
            (std::vector<std::string>{"http://v.test/1.html", "", "http://v.test/2.html"}));
}

// Addresses from the catalog go out as the GBK bytes the server sent,
// escaped: its Chinese names and bytes that are not valid GBK alike.
TEST_F(VideosTest, VideoAddressesGoOutAsGbkEscapes) {
  // The literal is split after "\xB0" because a following "0" would otherwise be read as part of
  // the hex escape. The expected result shows that the space becomes %20, the existing %41 is left
  // alone, and each GBK byte is escaped on its own.
  net.Respond("http://content.test/zaixianshiping/jjichu.txt",
              common::Utf8ToGbk("一|x|http://v.test/视频 1.html?a=%41\r\n") +
                  "\xB6\xFE|y|http://v.test/\xFF\xB0"
                  "0.html\r\n");
  sim.DoubleClickTreeItem(kCatalogWindow, kCourseTree, 4);
  ASSERT_EQ(VideoRows().size(), 2u);
  ASSERT_TRUE(sim.DoubleClickRow(kCatalogWindow, kVideoList, 0));
  ASSERT_TRUE(sim.DoubleClickRow(kCatalogWindow, kVideoList, 1));
  EXPECT_EQ(sim.Control(kPlayerWindow, kPlayerBrowser).addresses,
            (std::vector<std::string>{"http://v.test/%CA%D3%C6%B5%201.html?a=%41", "",
                                      "http://v.test/%FF%B00.html"}));
}

// Before any resize the browser fills 822 by 546. After the window is resized to that same size,
// the browser is 807 by 511, which is 15 narrower and 35 shorter. When maximised, it keeps those
// same margins.
TEST_F(VideosTest, PlayerBrowserFollowsTheOuterSize) {
  Serve("jjichu.txt", "一|x|http://v.test/1.html\r\n");
  sim.DoubleClickTreeItem(kCatalogWindow, kCourseTree, 4);
  VideoRows();
  sim.DoubleClickRow(kCatalogWindow, kVideoList, 0);
  EXPECT_EQ(sim.Control(kPlayerWindow, kPlayerBrowser).bounds, (host::Rect{0, 0, 822, 546}));
  sim.ResizeWindow(kPlayerWindow, 822, 546);
  EXPECT_EQ(sim.Control(kPlayerWindow, kPlayerBrowser).bounds, (host::Rect{0, 0, 807, 511}));
  sim.SetWindowState(kPlayerWindow, host::kWindowMaximised);
  const auto window = sim.Window(kPlayerWindow).bounds;
  EXPECT_EQ(sim.Control(kPlayerWindow, kPlayerBrowser).bounds,
            (host::Rect{0, 0, window.width - 15, window.height - 35}));
}

// With the main window hidden, toolbar button 0 shows it again. The expected left edge, (1280 −
// width) / 2, assumes a screen 1280 pixels wide. Buttons 1 to 4 each open one page, in this order.
TEST_F(VideosTest, ToolbarOpensTheCommunityPagesAndBringsBackTheMainWindow) {
  sim.SetVisible({mw::kWindow, ""}, false);
  ASSERT_TRUE(sim.ClickToolbarButton(kCatalogWindow, kToolbar, 0));
  EXPECT_TRUE(sim.Window(mw::kWindow).visible);
  const auto video = sim.Window(kCatalogWindow).bounds;
  EXPECT_EQ(video.left, (1280 - video.width) / 2);
  for (int i = 1; i <= 4; ++i) sim.ClickToolbarButton(kCatalogWindow, kToolbar, i);
  EXPECT_EQ(sim.OpenedUrls(),
            (std::vector<std::string>{"http://community.test/thread-1804-1-1.html",
                                      "http://community.test/plugin.php?id=dsu_paulsign:sign",
                                      "http://forum.test/misc.php?mod=faq&action=faq&id=4",
                                      "http://community.test"}));
}

// The player is opened first, so the test can show that closing the catalog window leaves the
// player loaded.
TEST_F(VideosTest, CloseShowsTheMainWindowAndKeepsThePlayer) {
  Serve("jjichu.txt", "一|x|http://v.test/1.html\r\n");
  sim.DoubleClickTreeItem(kCatalogWindow, kCourseTree, 4);
  VideoRows();
  sim.DoubleClickRow(kCatalogWindow, kVideoList, 0);
  sim.SetVisible({mw::kWindow, ""}, false);
  // The window cannot be maximised: its button is there but takes no click.
  ASSERT_TRUE(sim.IsWindowLoaded(kCatalogWindow));
  // The click is refused: it returns false and the window stays in the normal state.
  EXPECT_FALSE(sim.ClickButton(kCatalogWindow, kMaximiseButton));
  EXPECT_EQ(sim.GetWindowState(kCatalogWindow), host::kWindowNormal);
  ASSERT_TRUE(sim.ClickButton(kCatalogWindow, kCloseButton));
  EXPECT_FALSE(sim.IsWindowLoaded(kCatalogWindow));
  EXPECT_TRUE(sim.Window(mw::kWindow).visible);
  EXPECT_TRUE(sim.IsWindowLoaded(kPlayerWindow));
}

// The slow catalog was requested by a window that is then closed. Once the reply has arrived, the
// reopened window's list must still be empty.
TEST_F(VideosTest, ASlowCatalogOfAClosedWindowLeavesTheReopenedOneEmpty) {
  net.Respond("http://content.test/zaixianshiping/jjichu.txt",
              {common::Utf8ToGbk("慢|a|u1\r\n"), 300, false});
  sim.DoubleClickTreeItem(kCatalogWindow, kCourseTree, 4);
  ASSERT_TRUE(sim.ClickButton(kCatalogWindow, kCloseButton));
  app->Videos().LoadCatalogWindow();
  EXPECT_TRUE(VideoRows().empty());
  // The new window's own course still fills it.
  Serve("jjinjie.txt", "快|b|u2\r\n");
  // A request made by the new window is still shown, so the check above does not pass merely
  // because every reply is dropped.
  sim.DoubleClickTreeItem(kCatalogWindow, kCourseTree, 5);
  const auto rows = VideoRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "快");
}

// The balloon hint is checked for both its text and the control it is attached to.
TEST_F(VideosTest, HintIsAttachedToTheVideoList) {
  const auto tip = sim.Control(kCatalogWindow, kListHint);
  EXPECT_EQ(tip.balloonText, "双击教程，进入视频教学播放器");
  EXPECT_EQ(tip.balloonAttachedTo, kVideoList);
}

}  // namespace
}  // namespace videos

namespace videos {
namespace {

// Video catalogs are kept as catalogs are: a kept copy answers when the
// server does not, a 304 keeps it, a new catalog replaces it.
TEST(VideoCatalogCacheTest, KeptCatalogByWhatTheServerAnswers) {
  // Services is assembled by hand with a cache directory, so Videos runs here without the full
  // app.
  testing_support::TempDir dir;
  host::sim::SimHost sim;
  host::sim::FakeNetwork net;
  common::Config config = shell::testing::TestConfig(dir);
  config.cacheDirectory = dir.File("cache");
  common::Services services{sim, net, config};
  Videos videos(services);
  videos.LoadCatalogWindow();
  const std::string url = "http://content.test/zaixianshiping/jjichu.txt";
  const std::string v1 = common::Utf8ToGbk("第一课|内容|http://v.test/1.html\r\n");
  const std::string v2 = common::Utf8ToGbk("第二课|内容|http://v.test/2.html\r\n");
  // Returns "(empty)" when the list has no rows, so an empty list fails the comparison with a
  // readable value.
  auto firstName = [&] {
    sim.WaitForThreads();
    const auto rows = sim.Rows(kCatalogWindow, kVideoList);
    return rows.empty() ? std::string("(empty)") : rows[0][0];
  };
  struct Step {
    host::sim::FetchScript server;
    std::string shown;
  };
  // Each step pairs a scripted server answer with the first name the list must show. Going by the
  // step comments, the entries with a true third field stand for a server that is down. After each
  // step the kept copy either stays or is replaced.
  const std::vector<Step> steps = {
      {{v1, 0, false, 200, "\"a\""}, "第一课"},
      {{"", 0, true}, "第一课"},                       // down: the kept copy
      {{v1, 0, false, 200, "\"a\""}, "第一课"},        // 304
      {{"<html>", 0, false, 500, "\"e\""}, "第一课"},  // an error page
      {{v2, 0, false, 200, "\"b\""}, "第二课"},        // changed
      {{"", 0, true}, "第二课"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Labels any failure with the step index.
    SCOPED_TRACE(i);
    net.Respond(url, steps[i].server);
    videos.LoadVideoCatalog(url);
    EXPECT_EQ(firstName(), steps[i].shown);
  }
  // Request 2 sends back the tag "a" from step 0, and request 5 sends "b" from step 4. This shows
  // that the kept tag follows the catalog that was stored.
  EXPECT_EQ(net.Conditions()[2].ifNoneMatch, "\"a\"");
  EXPECT_EQ(net.Conditions()[5].ifNoneMatch, "\"b\"");
}

}  // namespace
}  // namespace videos
