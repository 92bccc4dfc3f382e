#include "host/wininet/wininet_network.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "common/text.h"

namespace host::wininet {

namespace {

using downloads::engine::ExchangeEnd;

constexpr std::size_t kLargeRead = 1024 * 1024;

// Never from or into the cache, no cookies kept.
constexpr DWORD kNoCacheFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_PRAGMA_NOCACHE |
                                INTERNET_FLAG_NO_UI;

std::wstring Widen(const std::string& text, UINT codePage = CP_UTF8) {
  if (text.empty()) return {};
  const int n =
      ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) {
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  }
  return wide;
}

struct HandleCloser {
  void operator()(void* h) const {
    if (h) ::InternetCloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The parts of a URL that WinINet needs to open a request.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring object;  // path and query, as given (escapes kept)
  bool secure = false;
};

bool Crack(const std::string& url, Target& target) {
  const std::wstring wide = Widen(url);
  if (wide.empty()) return false;
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  parts.dwSchemeLength = 1;
  if (!::InternetCrackUrlW(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return false;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
  if (!parts.lpszHostName || parts.dwHostNameLength == 0) return false;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (parts.lpszUrlPath) target.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The fragment never goes to the server.
  if (parts.lpszExtraInfo) {
    std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    extra = extra.substr(0, extra.find(L'#'));
    target.object += extra;
  }
  if (target.object.empty() || target.object.front() != L'/') target.object = L"/" + target.object;
  return true;
}

DWORD Timeout(int ms) { return ms > 0 ? static_cast<DWORD>(ms) : 0xFFFFFFFFu; }

void SetTimeouts(HINTERNET h, int connectMs, int receiveMs) {
  DWORD connect = Timeout(connectMs), receive = Timeout(receiveMs);
  ::InternetSetOptionW(h, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof(connect));
  ::InternetSetOptionW(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive, sizeof(receive));
  ::InternetSetOptionW(h, INTERNET_OPTION_SEND_TIMEOUT, &receive, sizeof(receive));
}

// "Name: value" lines after the status line, names in lower case.
std::vector<downloads::engine::Header> ParseHeaders(const std::string& raw) {
  std::vector<downloads::engine::Header> headers;
  std::size_t at = raw.find('\n');
  while (at != std::string::npos && at + 1 < raw.size()) {
    const std::size_t end = raw.find('\n', at + 1);
    std::string line =
        raw.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    at = end;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    downloads::engine::Header h;
    h.name = line.substr(0, colon);
    for (char& c : h.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t from = colon + 1;
    while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
    h.value = line.substr(from);
    headers.push_back(std::move(h));
  }
  return headers;
}

class WinInetExchange : public downloads::engine::Exchange {
 public:
  ~WinInetExchange() override {
    std::lock_guard lock(mutex_);
    CloseLocked();
  }

  void Cancel() override {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // Closing the handles is WinINet's way to end a blocking call on
    // another thread; between calls they stay open (the transfer thread
    // sees the cancel before its next call, and Perform closes them), so a
    // call never starts on a closed handle.
    if (inCall_) CloseLocked();
  }

  ExchangeEnd Perform(const downloads::engine::Request& request,
                      downloads::engine::ResponseSink& sink) override {
    HINTERNET req = Open(request);
    const ExchangeEnd end = req ? Receive(req, request, sink) : failedEnd_;
    std::lock_guard lock(mutex_);
    // The request is done with (unless Cancel closed it); the session stays
    // for the next one.
    for (HINTERNET* h : {&request_, &connect_}) {
      if (*h) ::InternetCloseHandle(*h);
      *h = nullptr;
    }
    // A transfer that got its last byte before it saw the cancel is done.
    if (cancelled_ && end != ExchangeEnd::Done) return ExchangeEnd::Cancelled;
    return end;
  }

 private:
  // Runs one WinINet call of the transfer thread, unless cancelled (then
  // `failed`): Cancel closes the handles only while such a call runs.
  template <class F>
  auto Call(F&& call, decltype(call()) failed) -> decltype(call()) {
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return failed;
      inCall_ = true;
    }
    const auto result = call();
    std::lock_guard lock(mutex_);
    inCall_ = false;
    return result;
  }

  void CloseLocked() {
    for (HINTERNET* h : {&request_, &connect_, &session_}) {
      if (*h) ::InternetCloseHandle(*h);
      *h = nullptr;
    }
  }

  // Sends the request; null with failedEnd_ set when it did not get an answer.
  HINTERNET Open(const downloads::engine::Request& r) {
    Target target;
    failedEnd_ = ExchangeEnd::Fatal;
    if (!Crack(r.url, target)) return nullptr;
    HINTERNET session, connect, req;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return nullptr;
      if (!session_ || proxy_ != r.proxy) {
        if (session_) ::InternetCloseHandle(session_);
        const std::wstring proxy = Widen(r.proxy);
        session_ = r.proxy.empty()
                       ? ::InternetOpenW(Widen(downloads::engine::kUserAgent).c_str(),
                                         INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0)
                       : ::InternetOpenW(Widen(downloads::engine::kUserAgent).c_str(),
                                         INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), L"<local>", 0);
        proxy_ = r.proxy;
      }
      failedEnd_ = ExchangeEnd::Broken;
      if (!session_) return nullptr;
      SetTimeouts(session_, r.connectTimeoutMs, r.stallMs);
      session = session_;
      connect_ = ::InternetConnectW(session, target.host.c_str(), target.port, nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
      connect = connect_;
      if (!connect) return nullptr;
      DWORD flags = kNoCacheFlags | INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_KEEP_CONNECTION;
      if (target.secure) flags |= INTERNET_FLAG_SECURE;
      request_ = ::HttpOpenRequestW(connect, L"GET", target.object.c_str(), nullptr, nullptr,
                                    nullptr, flags, 0);
      req = request_;
      if (!req) return nullptr;
      SetTimeouts(req, r.connectTimeoutMs, r.stallMs);
      // One header per call: the replace flag takes a single header, and
      // several in one call may be dropped (the Referer, If-Range). Given
      // here they replace WinINet's own (its User-Agent included).
      for (const auto& [name, value] : r.headers) {
        const std::wstring line = Widen(name) + L": " + Widen(value) + L"\r\n";
        ::HttpAddRequestHeadersW(req, line.c_str(), static_cast<DWORD>(line.size()),
                                 HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
      }
    }
    if (Call([&] { return ::HttpSendRequestW(req, nullptr, 0, nullptr, 0); }, FALSE)) return req;
    if (cancelled_) return nullptr;
    // A certificate that does not hold will not hold on the next try either.
    const DWORD error = ::GetLastError();
    const bool certificate =
        error == ERROR_INTERNET_INVALID_CA || error == ERROR_INTERNET_SEC_CERT_CN_INVALID ||
        error == ERROR_INTERNET_SEC_CERT_DATE_INVALID || error == ERROR_INTERNET_SEC_CERT_REVOKED ||
        error == ERROR_INTERNET_SEC_INVALID_CERT;
    failedEnd_ = certificate ? ExchangeEnd::Fatal : ExchangeEnd::Broken;
    return nullptr;
  }

  ExchangeEnd Receive(HINTERNET req, const downloads::engine::Request& r,
                      downloads::engine::ResponseSink& sink) {
    DWORD status = 0, size = sizeof(status);
    if (!Call(
            [&] {
              return ::HttpQueryInfoW(req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                      &size, nullptr);
            },
            FALSE)) {
      return cancelled_ ? ExchangeEnd::Cancelled : ExchangeEnd::Broken;
    }
    // The header bytes as they came (the ANSI query does not widen them with
    // the system's code page, which is not GBK everywhere: a Location may
    // carry raw GBK bytes).
    std::string raw(4096, '\0');
    DWORD bytes = static_cast<DWORD>(raw.size());
    const auto query = [&] {
      return ::HttpQueryInfoA(req, HTTP_QUERY_RAW_HEADERS_CRLF, raw.data(), &bytes, nullptr);
    };
    if (!Call(query, FALSE)) {
      if (cancelled_) return ExchangeEnd::Cancelled;
      if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return ExchangeEnd::Broken;
      raw.assign(bytes + 1, '\0');
      if (!Call(query, FALSE)) return cancelled_ ? ExchangeEnd::Cancelled : ExchangeEnd::Broken;
    }
    raw.resize(std::min<std::size_t>(bytes, raw.size()));
    if (!sink.OnHead(static_cast<int>(status), ParseHeaders(raw))) return ExchangeEnd::Aborted;

    // A read returns only once its buffer is full or the body ended, and
    // small reads through WinINet's own buffer cost more than the transfer
    // (8 KB pieces ran at a seventh of curl's speed under Wine). So the read
    // size follows the pace: it grows while reads fill at once and shrinks
    // when one waits long, so a slow server's bytes still reach the file
    // (and the count) every few hundred milliseconds. A rate-limited
    // transfer reads as asked.
    const std::size_t least = static_cast<std::size_t>(std::max(r.bufferSize, 1024));
    std::vector<char> buffer(r.rateLimit > 0 ? least : std::max(least, kLargeRead));
    std::size_t want = least;
    const auto start = std::chrono::steady_clock::now();
    std::int64_t total = 0;
    for (;;) {
      const auto before = std::chrono::steady_clock::now();
      DWORD read = 0;
      if (!Call(
              [&] {
                return ::InternetReadFile(req, buffer.data(), static_cast<DWORD>(want), &read);
              },
              FALSE)) {
        return cancelled_ ? ExchangeEnd::Cancelled : ExchangeEnd::Broken;
      }
      if (cancelled_) return ExchangeEnd::Cancelled;
      // The end of the body, and also a connection closed early: the engine
      // compares what came with the announced length.
      if (read == 0) return ExchangeEnd::Done;
      if (!sink.OnBody(buffer.data(), read)) return ExchangeEnd::Aborted;
      total += read;
      if (r.rateLimit > 0) {
        if (!Pace(start, total, r.rateLimit)) return ExchangeEnd::Cancelled;
        continue;
      }
      const auto took = std::chrono::steady_clock::now() - before;
      if (read == want && took < std::chrono::milliseconds(50)) {
        want = std::min(want * 2, buffer.size());
      } else if (took > std::chrono::milliseconds(250)) {
        want = std::max(want / 2, least);
      }
    }
  }

  // Waits until `total` bytes are within the rate; false when cancelled.
  bool Pace(std::chrono::steady_clock::time_point start, std::int64_t total,
            std::int64_t rate) const {
    const auto due = start + std::chrono::milliseconds(total * 1000 / rate);
    while (std::chrono::steady_clock::now() < due) {
      if (cancelled_) return false;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          due - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
    }
    return !cancelled_;
  }

  std::mutex mutex_;  // guards the handles
  HINTERNET session_ = nullptr;
  HINTERNET connect_ = nullptr;
  HINTERNET request_ = nullptr;
  std::string proxy_;
  std::atomic<bool> cancelled_{false};
  bool inCall_ = false;  // a WinINet call of the transfer thread runs (mutex_)
  ExchangeEnd failedEnd_ = ExchangeEnd::Broken;
};

}  // namespace

std::unique_ptr<downloads::engine::Exchange> WinInetTransport::NewExchange() {
  return std::make_unique<WinInetExchange>();
}

std::unique_ptr<Download> WinInetNetwork::CreateDownload() {
  return std::make_unique<downloads::engine::EngineDownload>(std::make_shared<WinInetTransport>(),
                                                             options_);
}

std::string WinInetNetwork::HttpFetch(const std::string& url, std::size_t maxBytes) {
  return HttpFetchConditional(url, maxBytes, {}).body;
}

namespace {

// A response header as UTF-8 text, "" when absent.
std::string QueryHeader(HINTERNET req, DWORD which) {
  wchar_t value[512];
  DWORD size = sizeof(value);
  DWORD index = 0;
  if (!::HttpQueryInfoW(req, which, value, &size, &index)) return {};
  const int chars = static_cast<int>(size / sizeof(wchar_t));
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, value, chars, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, value, chars, text.data(), n, nullptr, nullptr);
  return text;
}

}  // namespace

FetchResult WinInetNetwork::HttpFetchConditional(const std::string& url, std::size_t maxBytes,
                                                 const FetchConditions& conditions) {
  FetchResult result;
  Target target;
  if (!Crack(common::EncodeUrl(url), target)) return result;
  // Always direct; each fetch has its own session, so fetches on several
  // threads never share a handle.
  Handle session(::InternetOpenW(Widen(downloads::engine::kUserAgent).c_str(),
                                 INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  if (!session) return result;
  Handle connect(::InternetConnectW(session.get(), target.host.c_str(), target.port, nullptr,
                                    nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  if (!connect) return result;
  DWORD flags = kNoCacheFlags;
  if (target.secure) flags |= INTERNET_FLAG_SECURE;
  Handle req(::HttpOpenRequestW(connect.get(), L"GET", target.object.c_str(), L"HTTP/1.0", nullptr,
                                nullptr, flags, 0));
  if (!req) return result;
  std::wstring headers = L"Accept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";
  // Validators are ASCII (an entity tag or an HTTP date).
  if (!conditions.ifNoneMatch.empty())
    headers += L"If-None-Match: " + Widen(conditions.ifNoneMatch) + L"\r\n";
  if (!conditions.ifModifiedSince.empty())
    headers += L"If-Modified-Since: " + Widen(conditions.ifModifiedSince) + L"\r\n";
  if (!::HttpSendRequestW(req.get(), headers.c_str(), static_cast<DWORD>(headers.size()), nullptr,
                          0)) {
    return result;
  }
  DWORD status = 0;
  DWORD size = sizeof(status);
  DWORD index = 0;
  if (!::HttpQueryInfoW(req.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        &index))
    status = 0;
  // The body whatever the status; what arrived when a read breaks off, then
  // without a status: it is no proof of the whole body.
  std::string body;
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!::InternetReadFile(req.get(), buffer, sizeof(buffer), &read)) {
      status = 0;
      break;
    }
    if (read == 0) break;
    if (read > maxBytes - body.size()) return {};  // larger than its purpose allows
    body.append(buffer, read);
  }
  // WinINet may end a body cut short of its announced length as if whole.
  const std::string length = QueryHeader(req.get(), HTTP_QUERY_CONTENT_LENGTH);
  if (!length.empty() && length != std::to_string(body.size())) status = 0;
  result.status = static_cast<int>(status);
  result.body = std::move(body);
  result.etag = QueryHeader(req.get(), HTTP_QUERY_ETAG);
  result.lastModified = QueryHeader(req.get(), HTTP_QUERY_LAST_MODIFIED);
  return result;
}

}  // namespace host::wininet
