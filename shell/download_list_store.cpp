#include "shell/download_list_store.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>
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
// The hidden columns after the four visible ones: the catalog folder, then
// what the row knows of its file.
struct HiddenKey {
  int column;
  const char* key;
};
constexpr HiddenKey kHiddenKeys[] = {{mw::kColFolder, "目录"},
                                     {mw::kColFile, "文件"},
                                     {mw::kColPartBytes, "已下载字节"},
                                     {mw::kColValidator, "校验"}};

// INI values lose blanks and a pair of quotes around them (an entity tag is
// quoted): such bytes, and "%", are kept as %XX.
std::string EscapeValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == '"' || c == '\'' || c == '%' || c == 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string UnescapeValue(std::string_view value) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() && hex(value[i + 1]) >= 0 &&
        hex(value[i + 2]) >= 0) {
      out += static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2]));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// The visible cells and the folder are written as they are, so that files
// of every version read alike; but a read drops blanks and one pair of
// quotes around a value, and a name from a catalog line may have either at
// an end. Such a cell goes in one pair of double quotes, which the read
// takes off again, leaving the cell byte for byte.
std::string QuoteIfTrimmed(std::string_view cell) {
  const auto trimmed = [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c <= 0x20 || c == '"' || c == '\'';
  };
  if (cell.empty() || (!trimmed(cell.front()) && !trimmed(cell.back()))) return std::string(cell);
  return '"' + std::string(cell) + '"';
}

std::string RowSection(int n) { return kRowSectionPrefix + std::to_string(n); }

}  // namespace

SavedDownloadList ReadSavedDownloadList(const std::string& iniPath) {
  return SavedDownloadListFrom(common::IniSnapshot::Load(iniPath));
}

SavedDownloadList SavedDownloadListFrom(common::IniSnapshot file) {
  SavedDownloadList saved{std::move(file), 0, {}};
  const int count = common::TextToInt(saved.file.Value(kCountSection, kCountKey));
  // The row sections are picked from the names the file holds, not looked
  // up by number: a damaged header loses only its own row, and a corrupt
  // count costs no more than the file.
  const std::string_view prefix = kRowSectionPrefix;
  for (const std::string& name : saved.file.SectionNames()) {
    if (!name.starts_with(prefix)) continue;
    const char* digits = name.data() + prefix.size();
    const char* end = name.data() + name.size();
    int n = 0;
    const auto [stop, error] = std::from_chars(digits, end, n);
    // Only the name a save gives row n ("资源表01" is another section).
    if (error != std::errc() || stop != end || n < 1 || n > count || RowSection(n) != name)
      continue;
    saved.sections.push_back(n);
  }
  std::sort(saved.sections.begin(), saved.sections.end());
  saved.count = static_cast<int>(saved.sections.size());
  return saved;
}

host::ListRows DownloadRows(const SavedDownloadList& saved) {
  host::ListRows rows(mw::kColumnCount);
  for (const int n : saved.sections) {
    const std::string section = RowSection(n);
    rows.BeginRow();
    for (int col = 0; col < 4; ++col) {
      std::string cell = saved.file.Value(section, kColumnKeys[col]);
      if (col == mw::kColState && (cell == mw::kStateDownloading || cell == mw::kStateContinued))
        cell = mw::kStateNotDone;
      rows.AddCell(cell);
    }
    for (const HiddenKey& hidden : kHiddenKeys) {
      std::string value = saved.file.Value(section, hidden.key);
      rows.AddCell(hidden.column == mw::kColFolder ? value : UnescapeValue(value));
    }
    rows.EndRow();
  }
  return rows;
}

void RestoreDownloadRows(host::WindowServices& ui, const SavedDownloadList& saved) {
  ui.ListAppendRows(mw::Ctl(mw::kDownloadList), DownloadRows(saved));
}

void RestoreDownloadList(host::WindowServices& ui, const std::string& iniPath) {
  RestoreDownloadRows(ui, ReadSavedDownloadList(iniPath));
}

bool SaveDownloadList(host::WindowServices& ui, const std::string& iniPath) {
  const auto list = mw::Ctl(mw::kDownloadList);
  // One read of the whole list: rows and count from the same moment.
  host::ListRows rows;
  ui.RunOnUiThread([&] {
    std::vector<int> all(ui.ListRowCount(list));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    rows = ui.ListGetRows(list, all, mw::kColumnCount);
  });
  std::vector<common::IniWrite> writes;
  for (int n = 1; n <= rows.Count(); ++n) {
    const std::string section = RowSection(n);
    for (int col = 0; col < 4; ++col)
      writes.push_back({section, kColumnKeys[col], QuoteIfTrimmed(rows.Cell(n - 1, col))});
    for (const HiddenKey& hidden : kHiddenKeys) {
      const std::string_view cell = rows.Cell(n - 1, hidden.column);
      writes.push_back(
          {section, hidden.key,
           hidden.column == mw::kColFolder ? QuoteIfTrimmed(cell) : EscapeValue(cell)});
    }
  }
  // The rows go before the count, as a reader of a half-applied sequence
  // would expect; the file is replaced once, so a crash leaves the old list.
  writes.push_back({kCountSection, kCountKey, std::to_string(rows.Count())});
  return common::WriteIniValues(iniPath, writes);
}

void DiscardDownloadListStore(const std::string& iniPath) { host::DeleteFile(iniPath); }

}  // namespace shell
