// What the download engine needs from an HTTP library: one GET at a time,
// its final status and headers, then its body in pieces, with a way to cut
// it short from another thread. Redirects, ranges, retries and the file are
// the engine's business; a transport never follows a redirect itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace downloads::engine {

// The user agent every request of the program sends.
inline constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

struct Request {
  std::string url;  // absolute, already percent-encoded (ASCII)
  // Sent as given, in this order (Range, If-Range, Referer, User-Agent).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string proxy;           // "http://host:port", empty: direct
  int connectTimeoutMs = 0;    // 0: the library's own
  int stallMs = 0;             // no byte for this long breaks the exchange; 0: never
  std::int64_t rateLimit = 0;  // bytes per second, 0: none
  int bufferSize = 16384;      // bytes asked of the connection per read
};

struct Header {
  std::string name;   // lower case
  std::string value;  // blanks around it removed
};

// Receives one exchange's response, on the thread that runs Perform.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // The final (not an interim 1xx) response's status and headers. False
  // ends the exchange at once.
  virtual bool OnHead(int status, const std::vector<Header>& headers) = 0;
  // A piece of the body. False ends the exchange at once.
  virtual bool OnBody(const char* data, std::size_t size) = 0;
  // Called now and then while nothing arrives, where the transport can (so
  // that buffered bytes reach the file). False ends the exchange.
  virtual bool OnIdle() { return true; }
};

enum class ExchangeEnd {
  Done,       // the response ended as the server meant it to
  Broken,     // connection refused, cut, stalled or otherwise failed: worth another try
  Fatal,      // trying again cannot help (a URL the library refuses, no memory)
  Aborted,    // the sink said stop
  Cancelled,  // Cancel() was called
};

// One task's connection to the server; it may keep the connection between
// requests.
class Exchange {
 public:
  virtual ~Exchange() = default;
  // One GET; blocks until the response ended or the exchange was cut short.
  virtual ExchangeEnd Perform(const Request& request, ResponseSink& sink) = 0;
  // From any thread: the running Perform (and every later one) ends soon
  // with kCancelled.
  virtual void Cancel() = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Null when the library cannot make one.
  virtual std::unique_ptr<Exchange> NewExchange() = 0;
  // Whether Done after a chunked body means its last chunk came. A library
  // that ends a chunked body cut short as if it were whole cannot prove
  // the length that way; the engine then holds such a body to the bounds
  // of one without a stated length.
  virtual bool ProvesChunkedEnd() const { return true; }
};

}  // namespace downloads::engine
