/*
 * Binds the Network interface to libcurl. HttpFetchConditional runs one blocking easy transfer per
 * call: AppendBody gathers the body into a size-capped buffer and KeepHeader keeps the last
 * response's validators. HttpFetch keeps only that body. Each call owns its handle and header list
 * through EasyHandle, so fetches on different threads share only the one-time global init.
 * CreateDownload passes transfers to the download engine, with a fresh CurlTransport and the
 * configured retry options.
 */
#include "host/curl/curl_network.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <string_view>

#include "common/text.h"
#include "downloads/engine/download_engine.h"
#include "host/curl/curl_download.h"
#include "host/curl/curl_global.h"

namespace host::curl {

void EnsureCurlGlobalInit() {
  // call_once makes several threads that fetch first at the same moment run curl_global_init once
  // between them.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

struct Body {
  std::string text;
  std::size_t limit = 0;
  bool tooLarge = false;
};

size_t AppendBody(char* data, size_t size, size_t count, void* userdata) {
  auto* body = static_cast<Body*>(userdata);
  const std::size_t n = size * count;
  // text.size() never exceeds limit, so limit minus size is the room left and cannot wrap. With
  // limit 1000 and 900 bytes kept, a 200-byte chunk is refused; with limit 0 any non-empty chunk
  // is refused.
  if (n > body->limit - body->text.size()) {
    body->tooLarge = true;
    return 0;  // ends the transfer
  }
  body->text.append(data, n);
  return n;
}

// The validators of the last response: a redirect's headers are dropped
// when the next response's status line arrives.
struct Headers {
  std::string etag;
  std::string lastModified;
};

std::string Trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() &&
         (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
    v.remove_suffix(1);
  return std::string(v);
}

bool HasName(std::string_view line, std::string_view name) {
  // The colon must follow the name directly, so "etag :" is not matched. Only the line's letters
  // are folded, so names must be passed in lowercase.
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

size_t KeepHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* headers = static_cast<Headers*>(userdata);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    *headers = {};
  } else if (HasName(line, "etag")) {
    // 5 skips "etag:" and 14 skips "last-modified:". Trimmed then drops the surrounding blanks and
    // the CRLF.
    headers->etag = Trimmed(line.substr(5));
  } else if (HasName(line, "last-modified")) {
    headers->lastModified = Trimmed(line.substr(14));
  }
  // Returning any count other than n would make libcurl abort the transfer.
  return n;
}

// The handle is null when libcurl could not be loaded or refused a new handle; callers check it
// before use.
struct EasyHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    if (handle) curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
  }
};

}  // namespace

CurlNetwork::CurlNetwork() : CurlNetwork(Options{}) {}

CurlNetwork::CurlNetwork(Options options) : options_(options) {}

std::string CurlNetwork::HttpFetch(const std::string& url, std::size_t maxBytes) {
  return HttpFetchConditional(url, maxBytes, {}).body;
}

FetchResult CurlNetwork::HttpFetchConditional(const std::string& url, std::size_t maxBytes,
                                              const FetchConditions& conditions) {
  FetchResult result;
  EnsureCurlGlobalInit();
  Body body;
  body.limit = maxBytes;
  EasyHandle easy;
  // No handle means an empty result with status 0, the same as a request that reached nothing.
  if (!easy.handle) return result;
  const std::string encoded = common::EncodeUrl(url);
  for (const char* header : {"Accept: */*", "Pragma: no-cache", "Cache-Control: no-cache"}) {
    easy.headers = curl_slist_append(easy.headers, header);
  }
  if (!conditions.ifNoneMatch.empty())
    easy.headers =
        curl_slist_append(easy.headers, ("If-None-Match: " + conditions.ifNoneMatch).c_str());
  if (!conditions.ifModifiedSince.empty())
    easy.headers = curl_slist_append(easy.headers,
                                     ("If-Modified-Since: " + conditions.ifModifiedSince).c_str());
  Headers headers;
  CURL* h = easy.handle;
  curl_easy_setopt(h, CURLOPT_URL, encoded.c_str());
  // The request goes out as HTTP/1.0.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  // Always direct, whatever proxy the environment names.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.fetchStallMs));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Milliseconds become whole seconds, rounded up and at least 1: 30000 gives 30, 1500 gives 2,
  // and 0 gives 1. Under 1 byte per second for that long aborts the transfer.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(std::max(1, (options_.fetchStallMs + 999) / 1000)));
  // Signals are not thread-safe; several fetches may run at once.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &KeepHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  // An announced length over the limit ends the fetch before the body.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  // Whatever arrived is the answer: nothing when the URL is bad or the
  // connection fails, the part that came when a read breaks off.
  const CURLcode code = curl_easy_perform(h);
  // A body over the limit, whether stopped by AppendBody or by its announced length, yields
  // nothing at all, not a truncated part.
  if (body.tooLarge || code == CURLE_FILESIZE_EXCEEDED) return result;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // A read that broke off keeps what came, as HttpFetch always did, but has
  // no status: it is no proof of the whole body.
  result.status = code == CURLE_OK ? static_cast<int>(status) : 0;
  result.body = std::move(body.text);
  result.etag = std::move(headers.etag);
  result.lastModified = std::move(headers.lastModified);
  return result;
}

std::unique_ptr<Download> CurlNetwork::CreateDownload() {
  // Each download gets its own transport, so no transfer state is shared between downloads.
  return std::make_unique<downloads::engine::EngineDownload>(
      std::make_shared<CurlTransport>(),
      downloads::engine::EngineOptions{.retryWaitMs = options_.retryWaitMs,
                                       .maxRetries = options_.maxRetries,
                                       .maxUnansweredRetries = options_.maxUnansweredRetries});
}

void CurlNetwork::DisconnectFtp() {}

}  // namespace host::curl
