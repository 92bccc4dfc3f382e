// Catalogs kept on disk: what a load shows from the kept copy and from the
// server, the conditional request, the note under the list, and the
// cache's own bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog_test_support.h"
#include "common/fetch_cache.h"
#include "tests/support/temp_dir.h"

namespace {

using catalog_test::Body;
using catalog_test::CatalogUrl;
using catalog_test::Shown;
using host::sim::FetchScript;

const std::string kOld = Body({"旧资源|10|2013-01-01|旧"});
const std::string kNew = Body({"新资源|20|2014-01-01|新", "另一个|5|2014-01-02|"});

class CatalogCacheTest : public ::testing::Test {
 protected:
  std::string Note() const { return h.sim.Control(mw::kWindow, mw::kOfflineNote).text; }
  bool NoteVisible() const { return h.sim.Control(mw::kWindow, mw::kOfflineNote).visible; }
  void Open() { h.OpenTreeItem(3); }  // "KovrinJAR包", folder jar

  testing_support::TempDir dir;
  catalog_test::MainWindowHarness<> h{catalog_test::kContentBase, dir.path()};
  common::FetchCache cache{dir.path()};  // the same folder, seen from outside
};

bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A first load keeps the catalog with its validators; the second load's
// answer decides what shows.
TEST_F(CatalogCacheTest, SecondLoadByWhatTheServerAnswers) {
  struct Case {
    const char* what;
    FetchScript second;
    std::string shown;      // the body whose rows show after the load
    bool note;              // the offline note stays
    std::string keptAfter;  // the body kept after the load
  };
  const std::vector<Case> cases = {
      {"unchanged: 304", {kOld, 0, false, 200, "\"v1\""}, kOld, false, kOld},
      {"changed", {kNew, 0, false, 200, "\"v2\""}, kNew, false, kNew},
      {"down", {kNew, 0, true}, kOld, true, kOld},
      {"error page", {"<html>502</html>", 0, false, 502}, kOld, true, kOld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.path());
    h.net.Respond(CatalogUrl("jar"), FetchScript{kOld, 0, false, 200, "\"v1\""});
    Open();
    EXPECT_EQ(h.CatalogRows(), Shown(kOld));
    EXPECT_FALSE(NoteVisible());

    h.net.Respond(CatalogUrl("jar"), c.second);
    Open();
    EXPECT_EQ(h.net.Conditions().back().ifNoneMatch, "\"v1\"");
    EXPECT_EQ(h.CatalogRows(), Shown(c.shown));
    EXPECT_EQ(NoteVisible(), c.note);
    if (c.note) {
      EXPECT_EQ(Note().rfind("离线内容，更新于 20", 0), 0u) << Note();
    }
    common::CachedCopy kept;
    ASSERT_TRUE(cache.Get(CatalogUrl("jar"), &kept));
    EXPECT_EQ(kept.body, c.keptAfter);
  }
}

TEST_F(CatalogCacheTest, LastModifiedAloneIsSentAndAnswered) {
  h.net.Respond(CatalogUrl("jar"),
                FetchScript{kOld, 0, false, 200, "", "Tue, 01 Jan 2013 00:00:00 GMT"});
  Open();
  EXPECT_EQ(h.net.Conditions().back().ifModifiedSince, "");
  Open();
  EXPECT_EQ(h.net.Conditions().back().ifModifiedSince, "Tue, 01 Jan 2013 00:00:00 GMT");
  EXPECT_EQ(h.net.Conditions().back().ifNoneMatch, "");
  EXPECT_EQ(h.CatalogRows(), Shown(kOld));
  EXPECT_FALSE(NoteVisible());
}

// A kept file that is cut short, grown or of another URL is no copy: with
// the server down the list stays empty, as without a cache.
TEST_F(CatalogCacheTest, DamagedKeptFileIsIgnored) {
  const std::vector<std::pair<const char*, std::function<void(std::string&)>>> damages = {
      {"cut short", [](std::string& f) { f.resize(f.size() - 3); }},
      {"grown", [](std::string& f) { f += "xx"; }},
      {"header only", [](std::string& f) { f.resize(f.find('\n') + 1); }},
      {"other url", [](std::string& f) { f.replace(f.find("jar"), 3, "JAR"); }},
      {"garbage", [](std::string& f) { f = "\x01\x02garbage"; }},
  };
  for (const auto& [what, damage] : damages) {
    SCOPED_TRACE(what);
    h.net.Respond(CatalogUrl("jar"), FetchScript{kOld, 0, false, 200, "\"v1\""});
    Open();
    const std::string file = cache.FileOf(CatalogUrl("jar"));
    std::string bytes = testing_support::ReadFileBytes(file);
    damage(bytes);
    testing_support::WriteFileBytes(file, bytes);

    h.net.Respond(CatalogUrl("jar"), FetchScript{"", 0, true});
    Open();
    EXPECT_TRUE(h.CatalogRows().empty());
    EXPECT_FALSE(NoteVisible());
    EXPECT_EQ(h.net.Conditions().back().ifNoneMatch, "");
  }
}

// A slow server: the kept copy shows with its note before the answer, and
// the fresh copy replaces both.
TEST_F(CatalogCacheTest, KeptCopyShowsAtOnceUntilTheFreshOneArrives) {
  h.net.Respond(CatalogUrl("jar"), FetchScript{kOld, 0, false, 200, "\"v1\""});
  Open();
  h.net.Respond(CatalogUrl("jar"), FetchScript{kNew, 400, false, 200, "\"v2\""});
  h.catalog.StartLoadCatalog("jar");
  EXPECT_TRUE(WaitFor([&] { return NoteVisible(); }));
  EXPECT_EQ(h.CatalogRows(), Shown(kOld));
  h.sim.WaitForThreads();
  EXPECT_EQ(h.CatalogRows(), Shown(kNew));
  EXPECT_FALSE(NoteVisible());
}

// The newest load wins over a slower earlier one, for its kept fill and its
// fresh fill alike.
TEST_F(CatalogCacheTest, NewestLoadWinsOverAnOlderOnesKeptAndFreshFills) {
  const std::string examples = Body({"例程|3|2014|r"});
  h.net.Respond(CatalogUrl("jar"), FetchScript{kOld, 0, false, 200, "\"v1\""});
  Open();
  // The old load's fresh copy comes late; the newer one has no kept copy.
  h.net.Respond(CatalogUrl("jar"), FetchScript{kNew, 300, false, 200, "\"v2\""});
  h.net.Respond(CatalogUrl("guanfanglicheng"), FetchScript{examples, 50, false, 200, "\"e\""});
  h.catalog.StartLoadCatalog("jar");
  EXPECT_TRUE(WaitFor([&] { return NoteVisible(); }));
  h.catalog.StartLoadCatalog("guanfanglicheng");
  h.sim.WaitForThreads();
  EXPECT_EQ(h.CatalogRows(), Shown(examples));
  EXPECT_FALSE(NoteVisible());
  // The superseded load still kept nothing it did not show: its answer is
  // dropped unparsed.
  common::CachedCopy kept;
  ASSERT_TRUE(cache.Get(CatalogUrl("jar"), &kept));
  EXPECT_EQ(kept.body, kOld);
}

TEST(FetchCacheTest, OldestDocumentsGoFirstAndOversizeIsNotKept) {
  testing_support::TempDir dir;
  common::FetchCache cache(dir.path(), 4000);
  const std::string body(1200, 'x');
  for (const char* url : {"http://a/1", "http://a/2", "http://a/3"}) {
    cache.Put(url, {body, "", "", 1});
    // Distinct times, oldest first, whatever the file system's resolution.
    static int age = 10;
    std::filesystem::last_write_time(
        cache.FileOf(url),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(age--));
  }
  common::CachedCopy copy;
  EXPECT_TRUE(cache.Get("http://a/1", &copy));
  cache.Put("http://a/4", {body, "", "", 1});
  EXPECT_FALSE(cache.Get("http://a/1", &copy));
  EXPECT_TRUE(cache.Get("http://a/2", &copy));
  EXPECT_TRUE(cache.Get("http://a/4", &copy));
  EXPECT_LE(cache.SizeOnDisk(), 4000u);

  cache.Put("http://a/big", {std::string(5000, 'y'), "", "", 1});
  EXPECT_FALSE(cache.Get("http://a/big", &copy));
  EXPECT_TRUE(cache.Get("http://a/4", &copy));

  // A file in the cache folder far larger than any kept document (not one
  // this cache wrote) is not even read.
  {
    std::ofstream huge(std::filesystem::path(cache.FileOf("http://a/4")), std::ios::binary);
    huge << std::string(200000, 'z');
  }
  EXPECT_FALSE(cache.Get("http://a/4", &copy));

  common::FetchCache none("");
  none.Put("http://a/1", {body, "", "", 1});
  EXPECT_FALSE(none.Get("http://a/1", &copy));
}

// The kept time comes from a file anyone may damage: a time the calendar
// cannot hold has no text rather than garbage (or, on Windows, an abort).
TEST(FetchCacheTest, AKeptTimeBeyondTheCalendarHasNoText) {
  EXPECT_EQ(common::LocalTimeText(999999999999999999), "");
  EXPECT_EQ(common::LocalTimeText(1700000000).size(), std::string("2023-11-14 22:13").size());
}

}  // namespace
