#include "catalog/catalog.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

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

// Top of 超级列表框2 that puts it wholly below the visible part of page 0.
constexpr int kDownloadListAwayTop = 536;

constexpr int kToolbarDownloadPage = 0;
constexpr int kToolbarResources = 2;
constexpr int kTreeDownloadPage = 0;
constexpr int kTreeTraining = 1;

constexpr int kCatalogColumns = static_cast<int>(std::tuple_size_v<CatalogRow>);

// The first "|" or "\r" in [p, end), or end: eight bytes at a time, then
// byte by byte. In a word, a byte equal to c is a zero byte of
// word ^ (c in every byte), and the lowest flagged byte of the zero-byte test
// is exact (only bytes above a zero byte can be flagged falsely).
const char* NextBarOrCr(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    auto zeroBytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const std::uint64_t hits = zeroBytes(word ^ (kOnes * '|')) | zeroBytes(word ^ (kOnes * '\r'));
      if (hits) return p + std::countr_zero(hits) / 8;
      p += sizeof word;
    }
  }
  while (p < end && *p != '|' && *p != '\r') ++p;
  return p;
}

// Whether the byte at q is the second byte of a double-byte step that began
// at or after `start`, a point where a character begins. A byte without the
// high bit always ends a step (alone or as a trail), so a character begins
// right after it: q is a trail exactly when an odd number of high-bit bytes
// lies between the last such byte (or start) and q.
bool IsStepTrail(const char* start, const char* q) {
  std::size_t high = 0;
  while (q > start && (static_cast<unsigned char>(q[-1]) & 0x80)) {
    --q;
    ++high;
  }
  return high % 2 == 1;
}

}  // namespace

host::ListRows ParseCatalogRows(std::string_view body) {
  const std::string_view text = common::BodyUpToZero(body);
  host::ListRows rows(kCatalogColumns);
  // Sizes from a typical line of about 50 bytes, whose cells in UTF-8 take
  // a little more; the rest grows as needed.
  rows.Reserve(text.size() / 40 + 1, text.size() + text.size() / 4);
  // One scan finds both the line ends and the "|" between fields, on the GBK
  // bytes: a byte with its high bit set starts a double-byte character and
  // the byte after it (a trail byte may look like "|" or "\r") is stepped
  // over with it, as SplitText does. Each field is converted straight into
  // the row store.
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* field = p;  // start of the current field
    int fields = 0;
    bool rowOpen = false;
    auto addField = [&](const char* fieldEnd) {
      if (!rowOpen) {
        rows.BeginRow();
        rowOpen = true;
      }
      const int index = fields++;
      if (index >= kCatalogColumns) return;
      const std::string_view bytes(field, static_cast<std::size_t>(fieldEnd - field));
      rows.AddCellWith(common::MaxUtf8OfGbk(bytes.size()) + 2, [&](char* out) {
        out = common::WriteGbkAsUtf8(out, bytes);
        // A present but empty size field still reads "KB".
        if (index == 1) {
          *out++ = 'K';
          *out++ = 'B';
        }
        return out;
      });
    };
    bool lineEnded = false;
    while (p < end) {
      // A character begins at p. A "|" or "\r" stepped over as the second
      // byte of a double-byte character is none.
      const char* q = NextBarOrCr(p, end);
      if (q == end) {
        p = end;
        break;
      }
      if (IsStepTrail(p, q)) {
        p = q + 1;
        continue;
      }
      p = q;
      if (*p == '\r') {
        if (p + 1 < end && p[1] == '\n') {
          // The rest after the last "|" is a field only when not empty.
          if (p > field) addField(p);
          p += 2;
          lineEnded = true;
          break;
        }
        ++p;
      } else {
        addField(p);
        field = ++p;
      }
    }
    if (!lineEnded && p > field) addField(p);  // the last line, without a line end
    if (rowOpen) rows.EndRow();                // an empty line gives no row
  }
  return rows;
}

std::vector<CatalogRow> ParseCatalog(std::string_view body) {
  const host::ListRows parsed = ParseCatalogRows(body);
  std::vector<CatalogRow> rows(parsed.Count());
  for (int row = 0; row < parsed.Count(); ++row)
    for (int col = 0; col < kCatalogColumns; ++col) rows[row][col] = parsed.Cell(row, col);
  return rows;
}

host::WindowDef TrainingWindowDef(const common::Config& config) {
  host::WindowDef def;
  def.name = kTrainingWindow;
  def.title = "论坛最新大型培训 （赞助论坛即可有资格参加）";
  def.rect = {120, 80, 955, 436};
  def.style = host::WindowStyle::FixedDialog;
  host::ControlDef browser;
  browser.name = kTrainingBrowser;
  browser.kind = host::ControlKind::Browser;
  browser.rect = {0, 0, 952, 414};
  // The page's name goes out as GBK bytes, escaped, like every address.
  browser.address = common::EncodeUrl(config.communityBaseUrl + "培训项目.html");
  def.controls.push_back(std::move(browser));
  return def;
}

struct Catalog::Impl {
  explicit Impl(common::Services& s) : services(s) {}

  common::Services& services;
  // Raised for every load requested; a load touches the list only while it
  // is still the newest, and only inside a UI unit that checks it.
  std::atomic<std::uint64_t> generation{0};
  // Folder of the catalog that 超级列表框1 holds; written and read only
  // inside UI units.
  std::string loadedFolder;

  void Load(const std::string& folder, std::uint64_t gen);
};

void Catalog::Impl::Load(const std::string& folder, std::uint64_t gen) {
  host::WindowServices& ui = services.ui;
  const host::ControlRef list = mw::Ctl(mw::kCatalogList);

  // The list stays empty while the catalog is on its way.
  ui.RunOnUiThread([&] {
    if (generation.load() == gen) ui.ListClear(list);
  });

  std::string body = services.net.HttpFetch(services.config.contentBaseUrl + folder + "/123.txt",
                                            host::kCatalogLimit);
  if (generation.load() != gen) return;  // superseded: spare the parse
  host::ListRows rows = ParseCatalogRows(body);
  std::string().swap(body);

  // Clear and fill as one unit, so that nothing on the UI thread ever sees a
  // half-filled list or a half-written row, and a newer load always wins.
  // The rows cross in one piece: the UI thread only takes them over.
  ui.RunOnUiThread([&] {
    if (generation.load() != gen) return;
    ui.ListClear(list);
    ui.ListAppendRows(list, std::move(rows));
    loadedFolder = folder;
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
}

void Catalog::ShowCatalogPage() {
  impl_->services.ui.SetBounds(mw::Ctl(mw::kDownloadList), host::Bound::Top, kDownloadListAwayTop);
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
  const host::ControlRef list = mw::Ctl(mw::kCatalogList);
  const host::ControlRef buffer = mw::Ctl(mw::kSearchBuffer);
  const char* message = nullptr;

  // One unit: a load's fill never interleaves with the search.
  ui.RunOnUiThread([&] {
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
