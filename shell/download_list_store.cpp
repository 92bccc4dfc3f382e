#include "shell/download_list_store.h"

#include <vector>

#include "common/main_window.h"
#include "common/profile_file.h"
#include "common/text.h"
#include "host/files.h"

namespace shell {
namespace {

constexpr const char* kCountSection = "记录1";
constexpr const char* kCountKey = "记录";
constexpr const char* kRowSectionPrefix = "资源表";
// Keys of columns 0 to 3, in the order they are written and read.
constexpr const char* kColumnKeys[] = {"内容", "大小", "进度", "下载状态"};
// Column 4, the catalog folder, after the four visible columns.
constexpr const char* kFolderKey = "目录";

std::string RowSection(int n) { return kRowSectionPrefix + std::to_string(n); }

}  // namespace

SavedDownloadList ReadSavedDownloadList(const std::string& iniPath) {
  SavedDownloadList saved{common::IniSnapshot::Load(iniPath), 0};
  const int count = common::TextToInt(saved.file.Value(kCountSection, kCountKey));
  // A corrupt count must not make start-up append rows for ever.
  int present = 0;
  while (present < count && saved.file.HasSection(RowSection(present + 1))) ++present;
  saved.count = present;
  return saved;
}

void RestoreDownloadRows(host::WindowServices& ui, const SavedDownloadList& saved) {
  host::ListRows rows(mw::kColFolder + 1);
  for (int n = 1; n <= saved.count; ++n) {
    const std::string section = RowSection(n);
    rows.BeginRow();
    for (int col = 0; col < 4; ++col) {
      std::string cell = saved.file.Value(section, kColumnKeys[col]);
      if (col == mw::kColState && (cell == mw::kStateDownloading || cell == mw::kStateContinued))
        cell = mw::kStateNotDone;
      rows.AddCell(cell);
    }
    rows.AddCell(saved.file.Value(section, kFolderKey));
    rows.EndRow();
  }
  ui.ListAppendRows(mw::Ctl(mw::kDownloadList), std::move(rows));
}

void RestoreDownloadList(host::WindowServices& ui, const std::string& iniPath) {
  RestoreDownloadRows(ui, ReadSavedDownloadList(iniPath));
}

void SaveDownloadList(host::WindowServices& ui, const std::string& iniPath) {
  const auto list = mw::Ctl(mw::kDownloadList);
  // One read of the whole list: rows and count from the same moment.
  host::ListRows rows;
  ui.RunOnUiThread([&] {
    std::vector<int> all(ui.ListRowCount(list));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    rows = ui.ListGetRows(list, all, mw::kColFolder + 1);
  });
  std::vector<common::IniWrite> writes;
  for (int n = 1; n <= rows.Count(); ++n) {
    const std::string section = RowSection(n);
    for (int col = 0; col < 4; ++col)
      writes.push_back({section, kColumnKeys[col], std::string(rows.Cell(n - 1, col))});
    writes.push_back({section, kFolderKey, std::string(rows.Cell(n - 1, mw::kColFolder))});
  }
  // The rows go before the count, as a reader of a half-applied sequence
  // would expect; the file is replaced once, so a crash leaves the old list.
  writes.push_back({kCountSection, kCountKey, std::to_string(rows.Count())});
  common::WriteIniValues(iniPath, writes);
}

void DiscardDownloadListStore(const std::string& iniPath) { host::DeleteFile(iniPath); }

}  // namespace shell
