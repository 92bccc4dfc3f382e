// A fetched video catalog into the video list's rows: the rows are the ones
// the general line-and-field split gives (checked on inputs small enough for
// that split's copies), cells are UTF-8, and memory stays near the body's
// size however the body is shaped (the run's -rss_limit_mb finds blow-ups).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/split_text.h"
#include "fuzz/fuzz_check.h"
#include "videos/videos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const host::ListRows rows = videos::VideoRows(body);
  FUZZ_CHECK(rows.Columns() == 3);
  for (int row = 0; row < rows.Count(); ++row)
    for (int col = 0; col < 3; ++col) FUZZ_CHECK(fuzz::IsUtf8(rows.Cell(row, col)));
  if (size > 64 * 1024) return 0;
  int expected = 0;
  for (const auto& fields : common::SplitRecords(body)) {
    if (fields.empty()) continue;
    FUZZ_CHECK(expected < rows.Count());
    for (int col = 0; col < 3; ++col) {
      const std::string want = col < static_cast<int>(fields.size()) ? fields[col] : "";
      FUZZ_CHECK(rows.Cell(expected, col) == want);
    }
    ++expected;
  }
  FUZZ_CHECK(expected == rows.Count());
  return 0;
}
