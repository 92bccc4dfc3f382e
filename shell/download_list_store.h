// DownloadListStore: the download list kept between runs in one INI file.
// Each row's section holds its four visible columns and its catalog folder
// (the key "目录", so that a restored row downloads from the right place;
// files without it still read). A cell with a blank or a quote at an end is
// written in double quotes, which the read takes off.
#pragma once

#include <string>
#include <vector>

#include "common/profile_file.h"
#include "host/window_services.h"

namespace shell {

// A saved list as read at start-up: the file is read and parsed once.
struct SavedDownloadList {
  common::IniSnapshot file;
  // Rows to restore: one for each row section "资源表n" the file holds with
  // 1 <= n <= the saved count ("记录1"/"记录", fraction cut off). A missing
  // section loses only its own row.
  int count = 0;
  // Their n, ascending (count of them).
  std::vector<int> sections;
};

SavedDownloadList ReadSavedDownloadList(const std::string& iniPath);
// The same from a file already read (tests and fuzzing give contents).
SavedDownloadList SavedDownloadListFrom(common::IniSnapshot file);
// The rows RestoreDownloadRows appends.
host::ListRows DownloadRows(const SavedDownloadList& saved);
// Appends one row to 超级列表框2 per saved row, in saved order. Nothing
// downloads after a restart: a row saved while downloading or queued comes
// back as not finished.
void RestoreDownloadRows(host::WindowServices& ui, const SavedDownloadList& saved);
// Both of the above.
void RestoreDownloadList(host::WindowServices& ui, const std::string& iniPath);
// Writes every row's columns and folder, then the row count, in one atomic
// replacement of the file. False when the file could not be written (it
// then holds what it held before).
bool SaveDownloadList(host::WindowServices& ui, const std::string& iniPath);
// Deletes the file.
void DiscardDownloadListStore(const std::string& iniPath);

}  // namespace shell
