// Fetched documents (catalogs) kept on disk between runs with the
// validators they came with, so that the next fetch can ask whether they
// changed and a slow or absent server still leaves something to show.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace common {

// One kept document.
struct CachedCopy {
  std::string body;
  std::string etag;
  std::string lastModified;
  std::int64_t storedAt = 0;  // seconds since 1970 when last known current
};

// The bytes kept at most; older documents go first.
inline constexpr std::uint64_t kCacheLimit = std::uint64_t{256} << 20;

// Reads one kept file's content for `url`; false when it is cut short, of
// another format, for another URL or its body over `maxBody` bytes.
bool ParseCachedCopy(std::string_view content, const std::string& url, std::uint64_t maxBody,
                     CachedCopy* copy);

class FetchCache {
 public:
  // `directory` "" keeps nothing: Get finds nothing and Put does nothing.
  explicit FetchCache(std::string directory, std::uint64_t limit = kCacheLimit);

  bool Enabled() const { return !directory_.empty(); }
  // The copy kept for `url`. A file that is cut short, of another format or
  // for another URL counts as none.
  bool Get(const std::string& url, CachedCopy* copy) const;
  // Keeps `copy` for `url` (the whole file, or nothing, replaces the old
  // one), then drops the oldest documents until the folder is within the
  // limit. A document larger than the limit is not kept.
  void Put(const std::string& url, const CachedCopy& copy);
  // Bytes of all kept documents.
  std::uint64_t SizeOnDisk() const;
  // The file a URL's copy is kept in.
  std::string FileOf(const std::string& url) const;

 private:
  void Trim();

  std::string directory_;
  std::uint64_t limit_;
  std::mutex trimming_;
};

// "YYYY-MM-DD HH:MM" in local time.
std::string LocalTimeText(std::int64_t secondsSince1970);

}  // namespace common
