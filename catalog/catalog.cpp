#include "catalog/catalog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

#include "common/fetch_cache.h"
#include "common/main_window.h"
#include "common/split_text.h"
#include "common/text.h"

namespace catalog {

namespace {

constexpr const char* kSearchTitle = "查询";
constexpr const char* kSearchEmptyList = "您好，请您先选择培训版块";
constexpr const char* kSearchNotFound = "您搜索的教程关键字未查询到，请您重新整理查询...";
constexpr const char* kAddedTitle = "添加资源";
constexpr const char* kAddedText = "欲下载资源添加成功，请进入下载页面下载";
constexpr const char* kOfflinePrefix = "离线内容，更新于 ";

// Whether GBK `name` begins with GBK `prefix` as the lists' own search
// finds it: A-Z without case, a double-byte character as one unit (its
// trail byte is never folded as a letter), every other byte exact.
bool StartsWithNoCase(const std::string& name, const std::string& prefix) {
  if (prefix.size() > name.size()) return false;
  auto fold = [](unsigned char b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
  };
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto p = static_cast<unsigned char>(prefix[i]);
    const auto c = static_cast<unsigned char>(name[i]);
    if (p >= 0x81 && p <= 0xFE) {
      if (c != p || (i + 1 < prefix.size() && prefix[i + 1] != name[i + 1])) return false;
      ++i;
    } else if (fold(p) != fold(c)) {
      return false;
    }
  }
  return true;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Top of 超级列表框2 that puts it wholly below the visible part of page 0.
constexpr int kDownloadListAwayTop = 536;

constexpr int kToolbarDownloadPage = 0;
constexpr int kToolbarResources = 2;
constexpr int kTreeDownloadPage = 0;
constexpr int kTreeTraining = 1;

constexpr int kCatalogColumns = static_cast<int>(std::tuple_size_v<CatalogRow>);

}  // namespace

struct Catalog::Impl {
  explicit Impl(common::Services& s) : services(s), cache(s.config.cacheDirectory) {}

  common::Services& services;
  common::FetchCache cache;
  // Raised for every load requested; a load touches the list only while it
  // is still the newest, and only inside a UI unit that checks it.
  std::atomic<std::uint64_t> generation{0};
  // Folder of the catalog that 超级列表框1 holds; written and read only
  // inside UI units.
  std::string loadedFolder;
  // 超级列表框3 (hits of every category) is shown over 超级列表框1; inside
  // UI units only.
  bool resultsShown = false;

  void Load(const std::string& folder, std::uint64_t gen);
  // Inside a UI unit: shows or hides the note under the list.
  void ShowOfflineNote(const std::string& text);
  // Inside a UI unit: the catalog list comes back from under the hits.
  void HideResults();
  // Worker thread: the search of every category's catalog for `keyword`,
  // kept copies first, then the catalogs not kept yet, fetched.
  void SearchAll(const std::string& keyword, std::uint64_t gen);
};

void Catalog::Impl::HideResults() {
  if (!resultsShown) return;
  services.ui.SetVisible(mw::Ctl(mw::kSearchResults), false);
  resultsShown = false;
}

void Catalog::Impl::SearchAll(const std::string& keyword, std::uint64_t gen) {
  host::WindowServices& ui = services.ui;
  const host::ControlRef results = mw::Ctl(mw::kSearchResults);
  // Names are matched from their start, on the GBK bytes, as the lists' own
  // search does.
  const std::string prefix = common::Utf8ToGbk(keyword);
  int hits = 0;
  auto search = [&](const CategoryItem& item, std::string_view body) {
    const host::ListRows rows = ParseCatalogRows(body);
    host::ListRows found(6);
    for (int row = 0; row < rows.Count(); ++row) {
      const std::string_view name = rows.Cell(row, 0);
      if (!StartsWithNoCase(common::Utf8ToGbk(std::string(name)), prefix)) continue;
      found.BeginRow();
      found.AddCell(name);
      found.AddCell(item.text);
      for (int col = 1; col < 4; ++col) found.AddCell(rows.Cell(row, col));
      found.AddCell(item.folder);
      found.EndRow();
    }
    if (found.Empty()) return;
    ui.RunOnUiThread([&] {
      if (generation.load() != gen) return;
      hits += found.Count();
      ui.ListAppendRows(results, std::move(found));
    });
  };

  std::vector<const CategoryItem*> missing;
  for (const CategoryItem& item : CategoryTree()) {
    if (!item.folder) continue;
    if (generation.load() != gen) return;
    common::CachedCopy kept;
    if (cache.Get(services.config.contentBaseUrl + item.folder + "/123.txt", &kept))
      search(item, kept.body);
    else
      missing.push_back(&item);
  }
  for (const CategoryItem* item : missing) {
    if (generation.load() != gen) return;
    const std::string url = services.config.contentBaseUrl + item->folder + "/123.txt";
    host::FetchResult fetched = services.net.HttpFetchConditional(url, host::kCatalogLimit, {});
    if (fetched.status != 200) continue;  // that category has nothing to search now
    cache.Put(url, {fetched.body, fetched.etag, fetched.lastModified, Now()});
    search(*item, fetched.body);
  }
  bool none = false;
  ui.RunOnUiThread([&] { none = generation.load() == gen && hits == 0; });
  if (none) ui.MessageBox(kSearchNotFound, host::MsgButtons::Ok, host::MsgIcon::None, kSearchTitle);
}

void Catalog::Impl::ShowOfflineNote(const std::string& text) {
  const host::ControlRef note = mw::Ctl(mw::kOfflineNote);
  services.ui.SetText(note, text);
  services.ui.SetVisible(note, !text.empty());
}

void Catalog::Impl::Load(const std::string& folder, std::uint64_t gen) {
  host::WindowServices& ui = services.ui;
  const host::ControlRef list = mw::Ctl(mw::kCatalogList);

  const std::string url = services.config.contentBaseUrl + folder + "/123.txt";

  // A kept copy shows at once, marked as such; without one the list stays
  // empty while the catalog is on its way.
  common::CachedCopy kept;
  const bool haveKept = cache.Get(url, &kept);
  host::ListRows keptRows = haveKept ? ParseCatalogRows(kept.body) : host::ListRows(4);
  const std::string note = haveKept ? kOfflinePrefix + common::LocalTimeText(kept.storedAt) : "";
  ui.RunOnUiThread([&] {
    if (generation.load() != gen) return;
    HideResults();
    ui.ListClear(list);
    if (haveKept) {
      ui.ListAppendRows(list, std::move(keptRows));
      loadedFolder = folder;
    }
    ShowOfflineNote(note);
  });

  host::FetchConditions conditions;
  if (haveKept) conditions = {kept.etag, kept.lastModified};
  host::FetchResult fetched =
      services.net.HttpFetchConditional(url, host::kCatalogLimit, conditions);
  if (generation.load() != gen) return;  // superseded: spare the parse

  if (haveKept && fetched.status == 304) {
    // The kept copy is the current one.
    kept.storedAt = Now();
    cache.Put(url, kept);
    ui.RunOnUiThread([&] {
      if (generation.load() == gen) ShowOfflineNote("");
    });
    return;
  }
  // Only a whole 200 is the catalog; with a kept copy anything else (no
  // answer, an error page) leaves that copy on view with its note.
  if (fetched.status == 200)
    cache.Put(url, {fetched.body, fetched.etag, fetched.lastModified, Now()});
  else if (haveKept)
    return;
  std::string().swap(kept.body);
  host::ListRows rows = ParseCatalogRows(fetched.body);
  std::string().swap(fetched.body);

  // Clear and fill as one unit, so that nothing on the UI thread ever sees a
  // half-filled list or a half-written row, and a newer load always wins.
  // The rows cross in one piece: the UI thread only takes them over.
  ui.RunOnUiThread([&] {
    if (generation.load() != gen) return;
    ui.ListClear(list);
    ui.ListAppendRows(list, std::move(rows));
    loadedFolder = folder;
    ShowOfflineNote("");
  });
}

Catalog::Catalog(common::Services& services) : impl_(new Impl(services)) {}
Catalog::~Catalog() { delete impl_; }

void Catalog::Bind(host::WindowDef& mainWindow) {
  using host::Event;
  using host::EventArgs;
  auto& events = mainWindow.events;
  events.push_back(
      {mw::kTree, Event::TreeDoubleClicked, "", [this](const EventArgs&) { ActivateTreeItem(); }});
  events.push_back({mw::kCatalogList, Event::RowActivated, "",
                    [this](const EventArgs&) { AddToDownloadList(); }});
  events.push_back({mw::kSearchResults, Event::RowActivated, "",
                    [this](const EventArgs&) { AddHitToDownloadList(); }});
  events.push_back(
      {mw::kSearchButton, Event::Clicked, "", [this](const EventArgs&) { SearchCatalog(); }});
  events.push_back({mw::kSearchBox, Event::KeyPressed, "", [this](const EventArgs& args) {
                      if (args.key == host::kKeyEnter) SearchCatalog();
                    }});
}

void Catalog::ActivateTreeItem() {
  host::WindowServices& ui = impl_->services.ui;
  const int index = ui.TreeSelectedIndex(mw::Ctl(mw::kTree));
  if (index == kTreeDownloadPage) {
    ui.CheckToolbarButton(mw::Ctl(mw::kToolbar), kToolbarDownloadPage);
    ShowDownloadPage();
    return;
  }
  if (index == kTreeTraining) {
    ui.LoadWindow(TrainingWindowDef(impl_->services.config), false);
    return;
  }
  const std::string folder = FolderOfTreeIndex(index);
  if (folder.empty()) return;  // a group item, or no selection
  ui.CheckToolbarButton(mw::Ctl(mw::kToolbar), kToolbarResources);
  ShowCatalogPage();
  StartLoadCatalog(folder);
}

void Catalog::ShowDownloadPage() {
  host::WindowServices& ui = impl_->services.ui;
  const host::ControlRef from = mw::Ctl(mw::kCatalogList);
  const host::ControlRef to = mw::Ctl(mw::kDownloadList);
  for (host::Bound b :
       {host::Bound::Left, host::Bound::Width, host::Bound::Height, host::Bound::Top})
    ui.SetBounds(to, b, ui.GetBounds(from, b));
  // Covered now: hidden, so that it is not drawn nor reached with Tab.
  ui.SetVisible(from, false);
}

void Catalog::ShowCatalogPage() {
  host::WindowServices& ui = impl_->services.ui;
  // Shown under the download list first, then uncovered.
  ui.SetVisible(mw::Ctl(mw::kCatalogList), true);
  ui.SetBounds(mw::Ctl(mw::kDownloadList), host::Bound::Top, kDownloadListAwayTop);
}

void Catalog::StartLoadCatalog(const std::string& folder) {
  // The generation is taken here, in request order, not when the worker
  // happens to start running.
  const std::uint64_t gen = ++impl_->generation;
  Impl* impl = impl_;
  impl_->services.ui.StartThread([impl, folder, gen] { impl->Load(folder, gen); });
}

void Catalog::LoadCatalog(const std::string& folder) { impl_->Load(folder, ++impl_->generation); }

void Catalog::SearchCatalog() {
  host::WindowServices& ui = impl_->services.ui;
  if (ui.IsChecked(mw::Ctl(mw::kAllCategories))) {
    SearchAllCategories();
    return;
  }
  const host::ControlRef list = mw::Ctl(mw::kCatalogList);
  const host::ControlRef buffer = mw::Ctl(mw::kSearchBuffer);
  const char* message = nullptr;

  // One unit: a load's fill never interleaves with the search.
  ui.RunOnUiThread([&] {
    impl_->HideResults();
    ui.SetText(buffer, "");
    if (ui.ListRowCount(list) == 0) {
      message = kSearchEmptyList;
      return;
    }
    const std::string keyword = ui.GetText(mw::Ctl(mw::kSearchBox));
    const std::vector<int> found = ui.ListFindRows(list, keyword);
    if (found.empty()) {
      message = kSearchNotFound;
      return;
    }
    // The kept rows are refilled from the cells read, not by splitting the
    // buffer again: a cell may end up empty or hold a "|" (a replaced
    // invalid GBK byte before it), which would not survive the round trip.
    host::ListRows kept = ui.ListGetRows(list, found, kCatalogColumns);
    std::string text;
    for (int row = 0; row < kept.Count(); ++row)
      for (int col = 0; col < kCatalogColumns; ++col) {
        text += kept.Cell(row, col);
        text += col + 1 < kCatalogColumns ? "|" : "\r\n";
      }
    ui.AppendText(buffer, text);
    ui.ListClear(list);
    ui.ListAppendRows(list, std::move(kept));
  });

  if (message) ui.MessageBox(message, host::MsgButtons::Ok, host::MsgIcon::None, kSearchTitle);
}

void Catalog::SearchAllCategories() {
  host::WindowServices& ui = impl_->services.ui;
  const std::string keyword = ui.GetText(mw::Ctl(mw::kSearchBox));
  // A search is a load of the list: a newer load or search supersedes it.
  const std::uint64_t gen = ++impl_->generation;
  Impl* impl = impl_;
  // The hits show on the catalog page, as a category's catalog does.
  ui.CheckToolbarButton(mw::Ctl(mw::kToolbar), kToolbarResources);
  ShowCatalogPage();
  ui.RunOnUiThread([&] {
    const host::ControlRef results = mw::Ctl(mw::kSearchResults);
    ui.ListClear(results);
    ui.SetVisible(results, true);
    impl->resultsShown = true;
  });
  ui.StartThread([impl, keyword, gen] { impl->SearchAll(keyword, gen); });
}

void Catalog::AddHitToDownloadList() {
  host::WindowServices& ui = impl_->services.ui;
  bool added = false;
  ui.RunOnUiThread([&] {
    const host::ControlRef results = mw::Ctl(mw::kSearchResults);
    const int selected = ui.ListSelectedRow(results);
    if (selected < 0 || selected >= ui.ListRowCount(results)) return;
    const host::ControlRef downloads = mw::Ctl(mw::kDownloadList);
    // The hit's own category's folder, as if added from that catalog.
    const int n = ui.ListAppendRow(downloads);
    ui.ListSetCell(downloads, n, mw::kColName, ui.ListGetCell(results, selected, mw::kResultName));
    ui.ListSetCell(downloads, n, mw::kColSize, ui.ListGetCell(results, selected, mw::kResultSize));
    ui.ListSetCell(downloads, n, mw::kColState, mw::kStateNotDone);
    ui.ListSetCell(downloads, n, mw::kColFolder,
                   ui.ListGetCell(results, selected, mw::kResultFolder));
    added = true;
  });
  if (added)
    ui.MessageBox(kAddedText, host::MsgButtons::Ok, host::MsgIcon::Information, kAddedTitle);
}

void Catalog::AddToDownloadList() {
  host::WindowServices& ui = impl_->services.ui;
  bool added = false;

  ui.RunOnUiThread([&] {
    const host::ControlRef catalog = mw::Ctl(mw::kCatalogList);
    const host::ControlRef downloads = mw::Ctl(mw::kDownloadList);
    const int count = ui.ListRowCount(catalog);
    if (count == 0) return;
    const int selected = ui.ListSelectedRow(catalog);
    if (selected < 0 || selected >= count) return;  // nothing was activated
    const std::string name = ui.ListGetCell(catalog, selected, 0);
    const std::string size = ui.ListGetCell(catalog, selected, 1);
    const int treeIndex = ui.TreeSelectedIndex(mw::Ctl(mw::kTree));
    // The row must carry the folder its resource came from: the catalog on
    // view, whatever the tree's selection says now.
    const std::string folder =
        impl_->loadedFolder.empty() ? FolderOfTreeIndex(treeIndex) : impl_->loadedFolder;

    const int n = ui.ListAppendRow(downloads);
    ui.ListSetCell(downloads, n, mw::kColName, name);
    ui.ListSetCell(downloads, n, mw::kColSize, size);
    ui.ListSetCell(downloads, n, mw::kColState, mw::kStateNotDone);
    if (!folder.empty()) ui.ListSetCell(downloads, n, mw::kColFolder, folder);
    added = true;
  });

  if (added)
    ui.MessageBox(kAddedText, host::MsgButtons::Ok, host::MsgIcon::Information, kAddedTitle);
}

}  // namespace catalog
