/*
 * Keeps each fetched document in its own file in one folder, named by a hash of its URL and
 * holding a header of text lines followed by the body. Put builds that content, writes it with
 * ReplaceFileAtomically and, only when that succeeds, calls Trim to delete the oldest ".cache"
 * files by write time until their total fits the limit. Get refuses an oversized file before
 * reading it, then ParseCachedCopy checks the format line, the stored URL and the body length. The
 * mutex only keeps two Trim runs from overlapping.
 */
#include "common/fetch_cache.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/paths.h"
#include "common/text.h"
#include "host/files.h"

namespace common {
namespace {

// Format, URL, ETag, Last-Modified, time, body length: one line each, then
// the body. The length proves the body whole.
constexpr std::string_view kMagic = "resourcebox-cache 1\n";
// Trim counts and deletes only files with this extension, while SizeOnDisk counts every regular
// file in the folder.
constexpr const char* kSuffix = ".cache";

// Building from a u8string makes the bytes read as UTF-8 on every platform, not in a local code
// page.
std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string HexHash(std::string_view text) {
  // FNV-1a: only a file name; the URL inside the file decides.
  std::uint64_t h = 14695981039346656037u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211u;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(16, '0');
  // Fills from the last digit, lowest nibble first, so the result is the 64-bit value in
  // big-endian hex; h = 0x1F gives "000000000000001f".
  for (int i = 15; i >= 0; --i, h >>= 4) hex[i] = kDigits[h & 15];
  return hex;
}

// A last line without its '\n' counts as missing, so a header cut short fails here.
bool NextLine(std::string_view& rest, std::string_view* line) {
  const auto end = rest.find('\n');
  if (end == std::string_view::npos) return false;
  *line = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return true;
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

FetchCache::FetchCache(std::string directory, std::uint64_t limit)
    : directory_(std::move(directory)), limit_(limit) {}

std::string FetchCache::FileOf(const std::string& url) const {
  return JoinPath(directory_, HexHash(url) + kSuffix);
}

bool ParseCachedCopy(std::string_view content, const std::string& url, std::uint64_t maxBody,
                     CachedCopy* copy) {
  std::string_view rest(content);
  if (rest.substr(0, kMagic.size()) != kMagic) return false;
  rest.remove_prefix(kMagic.size());
  std::string_view storedUrl, etag, lastModified, time, length;
  if (!NextLine(rest, &storedUrl) || !NextLine(rest, &etag) || !NextLine(rest, &lastModified) ||
      !NextLine(rest, &time) || !NextLine(rest, &length))
    return false;
  // At most 19 digits keeps stoull from overflowing, since 19 nines is below 2^64. Signs and
  // spaces are rejected because they are not digits.
  if (storedUrl != url || length.empty() || length.size() > 19 ||
      length.find_first_not_of("0123456789") != std::string_view::npos ||
      time.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  // The length must equal the bytes left exactly; stored 5 with a 6-byte remainder fails.
  if (std::stoull(std::string(length)) != rest.size()) return false;  // cut short or grown
  if (rest.size() > maxBody) return false;
  copy->body.assign(rest);
  copy->etag.assign(etag);
  copy->lastModified.assign(lastModified);
  // An empty time, or one with 19 or more digits that stoll might not hold, reads as 0.
  copy->storedAt = time.empty() || time.size() > 18 ? 0 : std::stoll(std::string(time));
  return true;
}

bool FetchCache::Get(const std::string& url, CachedCopy* copy) const {
  if (!Enabled()) return false;
  const std::string file = FileOf(url);
  // A file far larger than any kept document is not read at all.
  const std::int64_t size = host::FileSize(file);
  // 64 KiB above the body limit leaves room for the header lines; a negative size is treated as no
  // file.
  if (size < 0 || static_cast<std::uint64_t>(size) > limit_ + (std::uint64_t{64} << 10))
    return false;
  std::string content;
  if (!ReadFileBytes(file, &content)) return false;
  return ParseCachedCopy(content, url, limit_, copy);
}

void FetchCache::Put(const std::string& url, const CachedCopy& copy) {
  // A line break in a header field would shift every later line, and the stored URL would no
  // longer match on reading.
  if (!Enabled() || HasLineBreak(url) || HasLineBreak(copy.etag) ||
      HasLineBreak(copy.lastModified) || copy.body.size() > limit_)
    return;
  std::string content;
  content.reserve(copy.body.size() + url.size() + 128);
  content += kMagic;
  for (const std::string* line : {&url, &copy.etag, &copy.lastModified}) {
    content += *line;
    content += '\n';
  }
  // A negative time is written as 0 because the parser accepts digits only.
  content += std::to_string(std::max<std::int64_t>(copy.storedAt, 0)) + "\n";
  content += std::to_string(copy.body.size()) + "\n";
  content += copy.body;
  // A temporary file renamed over the old one: a crash leaves one or the
  // other, and a reader never sees half a file.
  if (ReplaceFileAtomically(FileOf(url), content)) Trim();
}

std::uint64_t FetchCache::SizeOnDisk() const {
  std::uint64_t total = 0;
  std::error_code ec;
  // With the error_code form, a missing folder ends the loop at once and gives 0 instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(FsPath(directory_), ec)) {
    std::error_code sizeError;
    if (entry.is_regular_file(sizeError)) total += entry.file_size(sizeError);
  }
  return total;
}

void FetchCache::Trim() {
  std::lock_guard lk(trimming_);
  struct Kept {
    std::filesystem::path path;
    std::filesystem::file_time_type time;
    std::uint64_t size;
  };
  std::vector<Kept> kept;
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(FsPath(directory_), ec)) {
    std::error_code e;
    if (!entry.is_regular_file(e) || entry.path().extension() != kSuffix) continue;
    const std::uint64_t size = entry.file_size(e);
    if (e) continue;
    const auto time = entry.last_write_time(e);
    if (e) continue;
    kept.push_back({entry.path(), time, size});
    total += size;
  }
  if (total <= limit_) return;
  // Oldest write time first; a file that cannot be removed stays counted, and the loop moves on to
  // the next.
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.time < b.time; });
  for (const Kept& k : kept) {
    if (total <= limit_) break;
    std::error_code e;
    if (std::filesystem::remove(k.path, e)) total -= k.size;
  }
}

std::string LocalTimeText(std::int64_t secondsSince1970) {
  const std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  // A damaged cache can hold any time; one the C library cannot convert
  // has no text.
#ifdef _WIN32
  if (localtime_s(&local, &t) != 0) return {};
#else
  // localtime_r returns null when it cannot convert the time.
  if (!localtime_r(&t, &local)) return {};
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace common
