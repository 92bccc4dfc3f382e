/*
 * Implements the text rules of transfer_rules.h with plain string and string_view work, with no
 * I/O and no shared state. NumberedPath, ProxyAddress and RefererFor each reshape one string.
 * ParseContentRange checks a header value with the local Trim and ParseNumber helpers.
 * ResolveLocation percent-encodes a Location value with EncodeUnsafe, merges it with the base URL
 * and drops dot segments with RemoveDotSegments; on input it cannot use it returns an empty string
 * instead of an error.
 */
#include "downloads/engine/transfer_rules.h"

#include <charconv>
#include <limits>

namespace downloads::engine::detail {

// A negative n behaves like 0 and returns the path unchanged.
std::string NumberedPath(const std::string& path, int n) {
  if (n <= 0) return path;
  // nameStart is the first byte after the last "/" or "\\", so a dot in a folder name is never
  // taken for an extension.
  const std::size_t nameStart =
      path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
  std::size_t dot = path.rfind('.');
  // A dot in a directory name, or a name that is only ".ext", has no stem
  // to number; the counter then goes at the end.
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  // Worked: "/d/a.tar.gz" with n = 2 has nameStart 3 and dot 8 (the last dot), giving "/d/a.tar" +
  // "(2)" + ".gz".
  return path.substr(0, dot) + "(" + std::to_string(n) + ")" + path.substr(dot);
}

std::string ProxyAddress(const std::string& setting) {
  if (setting.empty()) return setting;
  std::string scheme = "http://";
  std::string rest = setting;
  if (const std::size_t sep = rest.find("://"); sep != std::string::npos) {
    scheme = rest.substr(0, sep + 3);
    rest = rest.substr(sep + 3);
  }
  const std::size_t slash = rest.find('/');
  // The authority runs up to the first "/"; the rest, such as a trailing "/", is kept as tail and
  // appended after the port.
  std::string authority = rest.substr(0, slash);
  const std::string tail = slash == std::string::npos ? "" : rest.substr(slash);
  bool hasPort;
  // An IPv6 literal holds colons itself, so inside brackets only "]:" marks a port: "[::1]" gets
  // ":80", while "[::1]:81" stays as it is.
  if (!authority.empty() && authority.front() == '[') {
    hasPort = authority.find("]:") != std::string::npos;
  } else {
    hasPort = authority.find(':') != std::string::npos;
  }
  if (!hasPort) authority += ":80";
  return scheme + authority + tail;
}

std::string RefererFor(const std::string& url) {
  // Query and fragment are cut first, so a "/" inside them, as in "?from=/x/y", is never taken as
  // the path's last slash.
  const std::size_t end = url.find_first_of("?#");
  const std::string_view beforeQuery(url.data(), end == std::string::npos ? url.size() : end);
  const std::size_t schemeEnd = beforeQuery.find("://");
  const std::size_t pathFrom = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  const std::size_t lastSlash = beforeQuery.rfind('/');
  if (lastSlash == std::string::npos || lastSlash < pathFrom) {
    return std::string(beforeQuery) + "/";
  }
  return std::string(beforeQuery.substr(0, lastSlash + 1));
}

namespace {

// The whole text must be digits that fit in int64: "99999999999999999999" fails as out of range, a
// trailing "x" leaves ptr short, and the out >= 0 test rejects a leading "-".
bool ParseNumber(std::string_view text, std::int64_t& out) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && out >= 0;
}

// CR and LF are trimmed too, but only at the end, so a header value that still has its line ending
// parses.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

ContentRange ParseContentRange(std::string_view value) {
  ContentRange result;
  value = Trim(value);
  constexpr std::string_view kUnit = "bytes";
  if (value.size() < kUnit.size()) return result;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    // Setting bit 0x20 folds ASCII upper case to lower, so "Bytes" and "BYTES" match the unit.
    if ((value[i] | 0x20) != kUnit[i]) return result;
  }
  value = Trim(value.substr(kUnit.size()));
  const std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return result;
  const std::string_view span = Trim(value.substr(0, slash));
  const std::string_view total = Trim(value.substr(slash + 1));
  // A "*" total leaves total at -1, meaning unknown.
  if (total != "*" && !ParseNumber(total, result.total)) return result;
  if (span == "*") {
    result.valid = result.total >= 0;
    return result;
  }
  const std::size_t dash = span.find('-');
  // Worked: "bytes 5-10/10" parses first 5, last 10, total 10 and fails because last must be below
  // the total; "bytes 5-/10" fails because the empty text after the dash is no number.
  if (dash == std::string_view::npos || !ParseNumber(span.substr(0, dash), result.first) ||
      !ParseNumber(span.substr(dash + 1), result.last) || result.last < result.first ||
      (result.total >= 0 && result.last >= result.total) ||
      // The length of the part (last + 1) must be a number too.
      result.last == std::numeric_limits<std::int64_t>::max()) {
    // A fresh ContentRange is returned, so numbers parsed before the failure do not reach the
    // caller.
    return ContentRange{};
  }
  result.valid = true;
  return result;
}

namespace {

std::string EncodeUnsafe(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Control bytes, the blank, DEL and every byte from 0x80 become %XX in upper-case hex; "%"
    // itself passes through, so existing escapes stay as they are.
    if (c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// RFC 3986, 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  // Each pass moves or drops one leading piece of `path`; out holds the path built so far.
  std::string out;
  while (!path.empty()) {
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./")) {
      path.remove_prefix(2);
    } else if (path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      // A ".." segment goes up one level: out loses its last segment with that segment's slash,
      // and the input goes on with "/" or whatever followed.
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      const std::size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      // The search starts at 1 so that a segment is taken with its own leading "/" and stops
      // before the next one: "/a/b" moves "/a" to out.
      const std::size_t next = path.find('/', 1);
      const std::size_t n = next == std::string_view::npos ? path.size() : next;
      out.append(path.substr(0, n));
      path.remove_prefix(n);
    }
  }
  return out;
}

}  // namespace

std::string ResolveLocation(const std::string& base, std::string_view location) {
  location = Trim(location);
  if (const std::size_t hash = location.find('#'); hash != std::string_view::npos) {
    location = location.substr(0, hash);
  }
  const std::size_t schemeEnd = base.find("://");
  if (location.empty() || schemeEnd == std::string::npos) return {};
  const std::string ref = EncodeUnsafe(location);
  // A scheme: letters, digits, "+", "-", "." before the first ":".
  const std::size_t colon = ref.find(':');
  // A reference is absolute when a non-empty run of scheme characters comes before the first ":"
  // and no "/" or "?" comes before that colon; it is then returned as encoded, with no merging.
  if (colon != std::string::npos && colon > 0 && ref.find_first_of("/?", 0) > colon &&
      ref.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
          colon) {
    return ref;
  }
  const std::string scheme = base.substr(0, schemeEnd + 1);  // "http:"
  if (ref.starts_with("//")) return scheme + ref;
  const std::size_t authorityEnd = base.find_first_of("/?#", schemeEnd + 3);
  const std::string origin = base.substr(0, authorityEnd);
  std::string basePath = authorityEnd == std::string::npos ? "/" : base.substr(authorityEnd);
  basePath = basePath.substr(0, basePath.find_first_of("?#"));
  if (basePath.empty() || basePath.front() != '/') basePath = "/" + basePath;
  // A reference holding only a query keeps the base path and replaces the base's query.
  if (ref.front() == '?') return origin + basePath + ref;
  const std::size_t query = ref.find('?');
  const std::string refPath = ref.substr(0, query);
  const std::string refQuery = query == std::string::npos ? "" : ref.substr(query);
  std::string merged;
  if (refPath.front() == '/') {
    merged = refPath;
  } else {
    // A relative path replaces the last segment of the base path: "../d.zip" on "/a/b/c.zip"
    // merges to "/a/b/../d.zip", and dot removal turns that into "/a/d.zip".
    merged = basePath.substr(0, basePath.rfind('/') + 1) + refPath;
  }
  return origin + RemoveDotSegments(merged) + refQuery;
}

// An entity tag starts with a quote or with the weak prefix "W/"; an HTTP date starts with a day
// name, so neither test matches it.
bool IsEntityTag(std::string_view validator) {
  return !validator.empty() && (validator.front() == '"' || validator.starts_with("W/"));
}

}  // namespace downloads::engine::detail
