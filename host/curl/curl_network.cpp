#include "host/curl/curl_network.h"

#include <curl/curl.h>

#include <mutex>

#include "common/text.h"
#include "downloads/engine/download_engine.h"
#include "host/curl/curl_download.h"
#include "host/curl/curl_global.h"

namespace host::curl {

void EnsureCurlGlobalInit() {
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
  if (n > body->limit - body->text.size()) {
    body->tooLarge = true;
    return 0;  // ends the transfer
  }
  body->text.append(data, n);
  return n;
}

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
  EnsureCurlGlobalInit();
  Body body;
  body.limit = maxBytes;
  EasyHandle easy;
  if (!easy.handle) return {};
  const std::string encoded = common::EncodeUrl(url);
  for (const char* header : {"Accept: */*", "Pragma: no-cache", "Cache-Control: no-cache"}) {
    easy.headers = curl_slist_append(easy.headers, header);
  }
  CURL* h = easy.handle;
  curl_easy_setopt(h, CURLOPT_URL, encoded.c_str());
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
  // Signals are not thread-safe; several fetches may run at once.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  // An announced length over the limit ends the fetch before the body.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  // Whatever arrived is the answer: nothing when the URL is bad or the
  // connection fails, the part that came when a read breaks off.
  const CURLcode result = curl_easy_perform(h);
  if (body.tooLarge || result == CURLE_FILESIZE_EXCEEDED) return {};
  return std::move(body.text);
}

std::unique_ptr<Download> CurlNetwork::CreateDownload() {
  return std::make_unique<downloads::engine::EngineDownload>(
      std::make_shared<CurlTransport>(),
      downloads::engine::EngineOptions{.retryWaitMs = options_.retryWaitMs,
                                       .maxRetries = options_.maxRetries,
                                       .maxUnansweredRetries = options_.maxUnansweredRetries});
}

void CurlNetwork::DisconnectFtp() {}

}  // namespace host::curl
