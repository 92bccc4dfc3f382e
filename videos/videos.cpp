#include "videos/videos.h"

#include <atomic>
#include <chrono>

#include "common/fetch_cache.h"
#include "common/main_window.h"
#include "common/split_text.h"
#include "common/text.h"

namespace videos {
namespace {

constexpr const char* kCourseFiles[] = {
    nullptr,       "tamskjichupeixun.txt", "tamskqianghuapeixun.txt", nullptr, "jjichu.txt",
    "jjinjie.txt", "jqianghua.txt"};

host::ControlRef Catalog(const char* control) { return {kCatalogWindow, control}; }

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// 视频教学名称, 视频内容, 加密数据 (the page's address, in a hidden column).
constexpr int kVideoColumns = 3;

}  // namespace

// Lives as long as any worker that may still fill the list.
struct Videos::Shared {
  explicit Shared(const std::string& cacheDirectory) : cache(cacheDirectory) {}
  std::atomic<unsigned> generation{0};
  common::FetchCache cache;  // video catalogs kept between runs
};

std::string CourseCatalogUrl(const common::Config& config, int treeIndex) {
  if (treeIndex < 0 || treeIndex >= static_cast<int>(std::size(kCourseFiles))) return "";
  const char* file = kCourseFiles[treeIndex];
  return file ? config.contentBaseUrl + "zaixianshiping/" + file : "";
}

host::ListRows VideoRows(std::string_view body) {
  host::ListRows rows(kVideoColumns);
  // Line by line and field by field, keeping only the fields shown: a body
  // of nothing but separators costs no more than its own bytes.
  common::ForEachPart(common::BodyUpToZero(body), "\r\n", [&](std::string_view line) {
    if (line.empty()) return true;  // an empty line is no video
    rows.BeginRow();
    int fields = 0;
    common::ForEachPart(line, "|", [&](std::string_view field) {
      rows.AddCell(common::GbkToUtf8(field));
      return ++fields < kVideoColumns;
    });
    rows.EndRow();
    return true;
  });
  return rows;
}

Videos::Videos(common::Services& services)
    : services_(services), shared_(std::make_shared<Shared>(services.config.cacheDirectory)) {}

Videos::~Videos() = default;

void Videos::LoadCatalogWindow() { services_.ui.LoadWindow(CatalogWindowDef(), false); }

void Videos::OnCatalogWindowCreated() { ++shared_->generation; }

void Videos::OnCourseActivated() {
  const std::string address =
      CourseCatalogUrl(services_.config, services_.ui.TreeSelectedIndex(Catalog(kCourseTree)));
  if (!address.empty()) LoadVideoCatalog(address);
}

void Videos::LoadVideoCatalog(const std::string& address) {
  auto& ui = services_.ui;
  const unsigned generation = ++shared_->generation;
  ui.ListClear(Catalog(kVideoList));
  std::shared_ptr<Shared> shared = shared_;
  common::Services* services = &services_;
  ui.StartThread([shared, services, generation, address] {
    // The rows are made here, off the UI thread, and cross to it in one
    // piece: the list fills in one step, not row by row.
    auto fill = [&](host::ListRows rows) {
      services->ui.RunOnUiThread([&] {
        // A newer course was double-clicked meanwhile (its load owns the
        // list), or the window was closed and opened again (its list is
        // empty until the user picks a course there).
        if (shared->generation != generation) return;
        auto& ui = services->ui;
        const auto list = Catalog(kVideoList);
        ui.ListClear(list);
        ui.ListAppendRows(list, std::move(rows));
      });
    };
    // A kept copy shows at once; the server is asked whether it changed.
    common::CachedCopy kept;
    const bool haveKept = shared->cache.Get(address, &kept);
    if (haveKept) fill(VideoRows(kept.body));
    host::FetchConditions conditions;
    if (haveKept) conditions = {kept.etag, kept.lastModified};
    host::FetchResult fetched =
        services->net.HttpFetchConditional(address, host::kVideoCatalogLimit, conditions);
    if (shared->generation != generation) return;
    if (haveKept && fetched.status == 304) {
      kept.storedAt = NowSeconds();
      shared->cache.Put(address, kept);
      return;
    }
    // Only a whole 200 replaces a kept copy; without one, whatever came
    // shows, as it always did.
    if (fetched.status == 200)
      shared->cache.Put(address, {fetched.body, fetched.etag, fetched.lastModified, NowSeconds()});
    else if (haveKept)
      return;
    fill(VideoRows(fetched.body));
  });
}

void Videos::PlayVideo() {
  auto& ui = services_.ui;
  const auto list = Catalog(kVideoList);
  // The address is catalog text: it goes out with its GBK bytes escaped, as
  // the server named the page.
  const std::string address = common::EncodeUrl(ui.ListGetCell(list, ui.ListSelectedRow(list), 2));
  const host::ControlRef browser{kPlayerWindow, kPlayerBrowser};
  if (ui.IsWindowLoaded(kPlayerWindow)) {
    ui.Navigate(browser, "");
    ui.Navigate(browser, address);
  } else {
    ui.LoadWindow(PlayerWindowDef(), false);
    ui.Navigate(browser, address);
  }
}

void Videos::OnToolbar(int index) {
  auto& ui = services_.ui;
  const auto& config = services_.config;
  switch (index) {
    case 0:
      ui.SetVisible({mw::kWindow, ""}, true);
      ui.ActivateWindow(mw::kWindow);
      ui.SetWindowState(kCatalogWindow, host::kWindowRestoreCentre);
      break;
    case 1:
      ui.OpenUrl(config.communityBaseUrl + "thread-1804-1-1.html");
      break;
    case 2:
      ui.OpenUrl(config.communityBaseUrl + "plugin.php?id=dsu_paulsign:sign");
      break;
    case 3:
      ui.OpenUrl(config.forumBaseUrl + "misc.php?mod=faq&action=faq&id=4");
      break;
    case 4:
      ui.OpenUrl(common::SiteAddress(config.communityBaseUrl));
      break;
    default:
      break;
  }
}

void Videos::FitPlayerBrowser(bool created) {
  auto& ui = services_.ui;
  const host::ControlRef window{kPlayerWindow, ""};
  const host::ControlRef browser{kPlayerWindow, kPlayerBrowser};
  const int width = ui.GetBounds(window, host::Bound::Width);
  const int height = ui.GetBounds(window, host::Bound::Height);
  ui.SetBounds(browser, host::Bound::Left, 0);
  ui.SetBounds(browser, host::Bound::Top, 0);
  ui.SetBounds(browser, host::Bound::Width, created ? width : width - 15);
  ui.SetBounds(browser, host::Bound::Height, created ? height : height - 35);
}

}  // namespace videos
