// A downloaded package through the zip check, from memory: any bytes give a
// verdict, with the reads and memory bounded however the archive's
// directory and sizes lie (the run's -rss_limit_mb and -timeout find a
// check that reads or allocates without end). Tight bounds keep runs fast;
// a verdict of Sound must be one the same bytes keep under looser bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "downloads/package_check.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const downloads::ZipBounds tight{.maxEntries = 4096, .maxExpandedBytes = 16u << 20};
  const downloads::ZipVerdict verdict = downloads::CheckZipBytes(bytes, tight);
  FUZZ_CHECK(verdict == downloads::ZipVerdict::Sound || verdict == downloads::ZipVerdict::NotZip ||
             verdict == downloads::ZipVerdict::Damaged ||
             verdict == downloads::ZipVerdict::TooLarge);
  if (verdict == downloads::ZipVerdict::Sound)
    FUZZ_CHECK(
        downloads::CheckZipBytes(bytes, {.maxEntries = 8192, .maxExpandedBytes = 32u << 20}) ==
        downloads::ZipVerdict::Sound);
  return 0;
}
