// A kept catalog file (any bytes found in the cache folder) through the
// cache's reader: a copy is taken only whole, for its own URL and within
// the body bound, and never holds more than the file did.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/fetch_cache.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  constexpr std::uint64_t kMaxBody = 1 << 20;
  common::CachedCopy copy;
  if (common::ParseCachedCopy(content, "http://127.0.0.1/jar/123.txt", kMaxBody, &copy)) {
    FUZZ_CHECK(copy.body.size() <= kMaxBody);
    FUZZ_CHECK(copy.body.size() + copy.etag.size() + copy.lastModified.size() <= size);
    FUZZ_CHECK(content.ends_with(copy.body));
  }
  return 0;
}
