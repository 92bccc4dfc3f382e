/*
 * Runs one HTTP or HTTPS GET per Perform call on a libcurl easy handle that is driven through its
 * own multi handle. Because the handle is driven this way, a loop can poll with a bounded wait,
 * see a cancel from another thread and end a silent transfer. NewExchange makes both handles and
 * CurlExchange cleans them up. Perform configures the handle and runs the loop in Run. During
 * curl_multi_perform, libcurl calls OnHeader and OnBody, which pass status, headers and bytes to
 * the sink and stamp the last activity time.
 */
#include "host/curl/curl_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/curl/curl_global.h"

namespace host::curl {

namespace {

using Clock = std::chrono::steady_clock;
using downloads::engine::ExchangeEnd;
using std::chrono::milliseconds;

// How often the sink hears from a transfer that waits for bytes.
constexpr int kIdleMs = 100;

// Errors after which trying again cannot help.
bool IsFatal(CURLcode code) {
  // Any code not listed here, such as a timeout or a dropped connection, becomes Broken in Run, so
  // the caller may try again.
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FILESIZE_EXCEEDED:
      return true;
    default:
      return false;
  }
}

// One instance serves Perform calls one after another, not at the same time. Per-call state is
// reset around each call. cancelled_ is never cleared, so once Cancel has run, every later Perform
// returns Cancelled at once.
class CurlExchange : public downloads::engine::Exchange {
 public:
  CurlExchange(CURL* easy, CURLM* multi) : easy_(easy), multi_(multi) {}

  ~CurlExchange() override {
    curl_multi_cleanup(multi_);
    curl_easy_cleanup(easy_);
  }

  // May run on another thread. The flag is atomic, and curl_multi_wakeup ends a pending
  // curl_multi_poll early, so Run sees the cancel without waiting out its poll.
  void Cancel() override {
    cancelled_ = true;
    curl_multi_wakeup(multi_);
  }

  ExchangeEnd Perform(const downloads::engine::Request& request,
                      downloads::engine::ResponseSink& sink) override {
    if (cancelled_) return ExchangeEnd::Cancelled;
    sink_ = &sink;
    status_ = 0;
    headers_.clear();
    aborted_ = false;
    Configure(request);
    // libcurl keeps the list pointer rather than a copy, so the list must live until Run returns.
    // It is detached from the handle before it is freed.
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
      list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, list);
    const ExchangeEnd end = Run(request);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    sink_ = nullptr;
    return end;
  }

 private:
  void Configure(const downloads::engine::Request& r) {
    CURL* h = easy_;
    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // The engine follows redirects itself, so that only 301 and 302 are
    // taken and the URL of every request is known.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY, r.proxy.c_str());
    // A proxy's answer to CONNECT is not the server's response.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(r.rateLimit));
    // A requested size of 100 becomes 1024, and anything above CURL_MAX_READ_SIZE is cut down to
    // that limit.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE,
                     std::clamp<long>(r.bufferSize, 1024, CURL_MAX_READ_SIZE));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlExchange::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlExchange::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  }

  // Each pass lets libcurl make progress, collects the completion code, gives the sink an idle
  // call, and then polls for at most kIdleMs or the time left before a stall. Stall timing is
  // armed only after a pretransfer time is reported, a byte has arrived, or the connect timeout
  // has passed.
  ExchangeEnd Run(const downloads::engine::Request& r) {
    CURLcode result = CURLE_OK;
    bool done = false, stalled = false;
    curl_multi_add_handle(multi_, easy_);
    const Clock::time_point start = Clock::now();
    bool armed = false;  // stall detection starts once the request is out
    lastActivity_ = start;
    for (;;) {
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          result = msg->data.result;
          done = true;
        }
      }
      if (done || running == 0) break;
      if (cancelled_ || aborted_) break;
      if (!sink_->OnIdle()) {
        aborted_ = true;
        break;
      }
      const Clock::time_point now = Clock::now();
      int waitMs = kIdleMs;
      if (r.stallMs > 0) {
        if (!armed) {
          curl_off_t pretransfer = 0;
          curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
          const bool connectOver =
              r.connectTimeoutMs > 0 && now - start > milliseconds(r.connectTimeoutMs);
          if (pretransfer > 0 || gotBytes_ || connectOver) {
            armed = true;
            // Restarts the idle clock at arming, so that a slow connect is not counted as silence
            // and reported as a stall on the very first check.
            if (!gotBytes_) lastActivity_ = now;
          }
        }
        if (armed) {
          const auto idle = std::chrono::duration_cast<milliseconds>(now - lastActivity_);
          if (idle.count() >= r.stallMs) {
            stalled = true;
            break;
          }
          // With stallMs 500 and 420 ms idle, the wait shrinks to 80 ms, so the stall is caught
          // near its deadline. The max with 1 keeps the poll timeout positive.
          waitMs = std::min<long>(waitMs, r.stallMs - idle.count());
        }
      }
      curl_multi_poll(multi_, nullptr, 0, std::max(waitMs, 1), nullptr);
    }
    curl_multi_remove_handle(multi_, easy_);
    gotBytes_ = false;
    if (aborted_) return ExchangeEnd::Aborted;
    // A transfer that got its last byte before it saw the cancel is done.
    if (cancelled_ && !(done && result == CURLE_OK)) return ExchangeEnd::Cancelled;
    if (stalled) return ExchangeEnd::Broken;
    if (result == CURLE_OK) return ExchangeEnd::Done;
    return IsFatal(result) ? ExchangeEnd::Fatal : ExchangeEnd::Broken;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    return static_cast<CurlExchange*>(self)->Header(std::string_view(data, size * count));
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* me = static_cast<CurlExchange*>(self);
    me->gotBytes_ = true;
    me->lastActivity_ = Clock::now();
    // Returning 0 makes libcurl end the transfer with a write error. aborted_ is set only when the
    // sink refused the bytes, not on a cancel, so Run reports Aborted instead of Cancelled or
    // Broken.
    if (me->cancelled_ || !me->sink_->OnBody(data, size * count)) {
      me->aborted_ = !me->cancelled_;
      return 0;
    }
    return size * count;
  }

  size_t Header(std::string_view line) {
    gotBytes_ = true;
    lastActivity_ = Clock::now();
    // For "HTTP/1.1 206 Partial Content" the three characters after the first space give 206. A
    // status line without a space gives 0, which never reaches OnHead.
    if (line.starts_with("HTTP/")) {
      // A new response (an interim one may come first).
      headers_.clear();
      const std::size_t space = line.find(' ');
      status_ = space == std::string_view::npos
                    ? 0
                    : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
      return line.size();
    }
    if (line == "\r\n" || line == "\n") {
      // Only a head with status 200 or higher goes to the sink. The blank line after an interim
      // 1xx head is passed over, and the next status line clears the interim headers.
      if (status_ >= 200 && !sink_->OnHead(status_, headers_)) {
        aborted_ = true;
        return 0;
      }
      return line.size();
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return line.size();
    std::string name(line.substr(0, colon));
    // Names are lower-cased, and values lose leading blanks and trailing CR, LF and spaces.
    // "Content-Length:  42\r\n" is stored as content-length with value 42.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    headers_.push_back({std::move(name), std::string(value)});
    return line.size();
  }

  CURL* const easy_;
  CURLM* const multi_;
  std::atomic<bool> cancelled_{false};
  downloads::engine::ResponseSink* sink_ = nullptr;
  int status_ = 0;
  std::vector<downloads::engine::Header> headers_;
  bool aborted_ = false;
  bool gotBytes_ = false;
  Clock::time_point lastActivity_;
};

}  // namespace

CurlTransport::CurlTransport() = default;

// Returns null if either handle cannot be made, after freeing whichever one was made. Global
// libcurl setup runs before any handle is created.
std::unique_ptr<downloads::engine::Exchange> CurlTransport::NewExchange() {
  EnsureCurlGlobalInit();
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  if (!easy || !multi) {
    if (multi) curl_multi_cleanup(multi);
    if (easy) curl_easy_cleanup(easy);
    return nullptr;
  }
  return std::make_unique<CurlExchange>(easy, multi);
}

}  // namespace host::curl
