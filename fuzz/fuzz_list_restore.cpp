// A saved download list (any file contents) into the download list's rows:
// never more rows than row sections, every row of the list's width in
// UTF-8, and time and memory in proportion to the file (a count of a
// billion, or sixteen thousand sections, costs one pass).
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/main_window.h"
#include "common/profile_file.h"
#include "fuzz/fuzz_check.h"
#include "shell/download_list_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  const shell::SavedDownloadList saved =
      shell::SavedDownloadListFrom(common::IniSnapshot::FromContent(content));
  const host::ListRows rows = shell::DownloadRows(saved);
  FUZZ_CHECK(rows.Count() == saved.count);
  FUZZ_CHECK(rows.Columns() == mw::kColumnCount);
  // Each row restored stands for a section of its own in the file.
  FUZZ_CHECK(static_cast<std::size_t>(saved.count) <= size / 3 + 1);
  for (int row = 0; row < rows.Count(); ++row)
    for (int col = 0; col < mw::kColumnCount; ++col) FUZZ_CHECK(fuzz::IsUtf8(rows.Cell(row, col)));
  return 0;
}
