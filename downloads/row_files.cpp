// The files a row owns. A row writes its package as "<file>.part" and
// renames it to "<file>" only once the transfer has proven it whole; the
// name it chose, and for a partial file the bytes counted and the server's
// validator, live in its hidden columns (and in the saved list). A file the
// row did not record is never continued, overwritten or renamed over.
#include <charconv>
#include <string_view>

#include "common/main_window.h"
#include "common/paths.h"
#include "common/text.h"
#include "downloads/download_manager.h"
#include "downloads/resource_name.h"
#include "host/files.h"

namespace downloads {
namespace {

constexpr const char* kPartSuffix = ".part";
constexpr int kMaxNumberedName = 99;

std::int64_t ParseCount(std::string_view text) {
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 0) return 0;
  return value;
}

// The last path element of `path`.
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string PackageFileName(const std::string& name, int n) {
  return n <= 0 ? name + ".zip" : name + "(" + std::to_string(n) + ").zip";
}

bool IsRowFileName(const std::string& name, const std::string& file) {
  for (int n = 0; n <= kMaxNumberedName; ++n)
    if (file == PackageFileName(name, n)) return true;
  return false;
}

std::string DownloadManager::RowFile(int row) {
  const std::string file = Cell(row, mw::kColFile);
  // The record comes from the saved list, which anyone may edit: only a
  // name the row itself could have chosen counts.
  return IsRowFileName(Cell(row, mw::kColName), file) ? file : std::string();
}

bool DownloadManager::RecordedByAnotherRow(int row, const std::string& file) {
  const int rows = services_.ui.ListRowCount(mw::Ctl(mw::kDownloadList));
  for (int other = 0; other < rows; ++other)
    if (other != row && Cell(other, mw::kColFile) == file) return true;
  return false;
}

std::string DownloadManager::RowFilePath(int row) {
  const std::string file = RowFile(row);
  if (!file.empty()) return common::JoinPath(FolderPath(), file);
  // A row from a list saved before rows recorded their files: the package
  // named after it, as earlier versions wrote it. Not when another row of
  // the same name recorded that file: it is that row's package. (Only a
  // package that exists is looked up in the other rows, so that clearing a
  // long list of rows never started stays one pass.)
  const std::string name = Cell(row, mw::kColName);
  const std::string path = PackagePath(name);
  if (!host::FileExists(path)) return path;
  return RecordedByAnotherRow(row, PackageFileName(name, 0)) ? std::string() : path;
}

std::string DownloadManager::RowPartPath(int row) {
  const std::string file = RowFile(row);
  return file.empty() ? std::string() : common::JoinPath(FolderPath(), file + kPartSuffix);
}

bool DownloadManager::RowResumeState(int row, const std::string& url, host::ResumeState* state) {
  const std::string part = RowPartPath(row);
  const std::int64_t counted = ParseCount(Cell(row, mw::kColPartBytes));
  const std::string validator = Cell(row, mw::kColValidator);
  // Only the row's own part, with the validator that lets the server say
  // whether it still has the file those bytes came from.
  if (part.empty() || counted <= 0 || validator.empty()) return false;
  if (host::FileSize(part) < counted) return false;
  *state = host::ResumeState{common::EncodeUrl(url), part, counted, validator};
  return true;
}

void DownloadManager::DropStalePart(int row) {
  // With no bytes counted, the part under the row's name may be another
  // row's, or one a crash left: it stays, and the row picks a free name.
  const std::string part = RowPartPath(row);
  if (!part.empty() && ParseCount(Cell(row, mw::kColPartBytes)) > 0) host::DeleteFile(part);
}

std::string DownloadManager::ChooseRowFile(int row) {
  const std::string name = Cell(row, mw::kColName);
  // A row not yet finished keeps the name it chose, when that is free.
  const std::string own = RowFile(row);
  // A name another row recorded is that row's, even while no file of it
  // exists yet (a row that failed before its first byte, or one whose
  // package the user moved away).
  const auto free = [this, row](const std::string& file) {
    const std::string path = common::JoinPath(FolderPath(), file);
    return !host::FileExists(path) && !host::FileExists(path + kPartSuffix) &&
           !RecordedByAnotherRow(row, file);
  };
  if (!own.empty() && Cell(row, mw::kColState) != mw::kStateDone && free(own)) return own;
  for (int n = 0; n <= kMaxNumberedName; ++n) {
    const std::string file = PackageFileName(name, n);
    if (free(file)) return file;
  }
  return {};
}

void DownloadManager::RecordPart(int row, const host::ResumeState& state) {
  if (row < 0) return;
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  const std::string part = RowPartPath(row);
  // Bytes of another file than the row's part are not the row's.
  const bool own = !part.empty() && state.path == part && state.received > 0;
  ui.ListSetCell(list, row, mw::kColPartBytes, own ? std::to_string(state.received) : "");
  ui.ListSetCell(list, row, mw::kColValidator, own ? state.validator : "");
}

void DownloadManager::RecordRunningTransfer() {
  if (state_.activeRow < 0 || !state_.mainDownload) return;
  if (state_.mainDownload->LastOutcome() != host::TaskOutcome::Running) return;
  // The count only grows: a part continued later from this record is cut
  // back to these bytes, which are in the file in any case.
  RecordPart(state_.activeRow, state_.mainDownload->TaskState());
}

bool DownloadManager::PlaceFinishedFile(int row) {
  auto& ui = services_.ui;
  const auto list = mw::Ctl(mw::kDownloadList);
  const host::ResumeState state = state_.mainDownload->TaskState();
  if (state.path.empty()) return false;
  std::string file = RowFile(row);
  if (row < 0 || file.empty()) file = std::string(BaseName(state.path));
  if (file.ends_with(kPartSuffix)) file.resize(file.size() - std::string_view(kPartSuffix).size());
  const std::string folder = FolderPath();
  // The name chosen at the start was free then; should something have taken
  // it since, the package gets the next free numbered name instead.
  if (!host::RenameNew(state.path, common::JoinPath(folder, file))) {
    if (row < 0) return false;
    const std::string other = ChooseRowFile(row);
    if (other.empty() || !host::RenameNew(state.path, common::JoinPath(folder, other)))
      return false;
    file = other;
  }
  if (row >= 0) {
    ui.ListSetCell(list, row, mw::kColFile, file);
    RecordPart(row, {});
  }
  return true;
}

void DownloadManager::DeleteRowFiles(int row, bool* anyExisted) {
  bool existed = false;
  for (const std::string& path : {RowFilePath(row), RowPartPath(row)}) {
    if (path.empty() || !host::FileExists(path)) continue;
    existed = true;
    host::DeleteFile(path);
  }
  if (anyExisted) *anyExisted = existed;
}

}  // namespace downloads
