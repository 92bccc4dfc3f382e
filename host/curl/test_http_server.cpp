/*
 * Runs an httplib server on a loopback port in its own thread and answers every GET from a table
 * of resources keyed by decoded path. Each resource scripts its own behaviour: statuses,
 * redirects, cut or stalled bodies, lengthless, chunked or endless bodies, and odd answers to
 * range requests. Put fills the table and Handle reads it under one mutex, which also guards the
 * request log that Requests and RequestsFor copy out. Each entry counts its answers, so the first
 * failTimes answers misbehave and later ones are whole. The helpers at the end give the checks
 * patterned bodies, temporary folders and file access.
 */
#include "host/curl/test_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#if defined(__SANITIZE_THREAD__)
// The server's library is built without the race detector, which therefore
// cannot see that library's own synchronisation.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }
#endif

namespace host::curl::testing {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "bytes=N-" (the only form the client sends); -1 when absent or other.
std::int64_t RangeStart(const httplib::Request& request) {
  if (!request.has_header("Range")) return -1;
  const std::string value = request.get_header_value("Range");
  if (value.rfind("bytes=", 0) != 0 || value.back() != '-') return -1;
  return std::atoll(value.substr(6, value.size() - 7).c_str());
}

}  // namespace

std::string RecordedRequest::Header(const std::string& lowerName) const {
  const auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

TestHttpServer::TestHttpServer() : server_(std::make_unique<httplib::Server>()) {
  server_->set_keep_alive_timeout(1);
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Handle(request, response);
  });
  // Binding before the thread starts makes the port known at once, so Url works as soon as the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing before the accept loop runs.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
  // stopping_ is set first so providers and Pause break off bodies still being sent, letting
  // stop() and join() finish.
  stopping_ = true;
  server_->stop();
  thread_.join();
}

std::string TestHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::Put(const std::string& path, Resource resource) {
  std::lock_guard lock(mutex_);
  Entry entry;
  // The body goes into a shared immutable string, so a provider still streaming keeps its copy
  // even if Put replaces the entry.
  entry.body = std::make_shared<const std::string>(resource.body);
  entry.resource = std::move(resource);
  entries_[path] = std::move(entry);
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> TestHttpServer::RequestsFor(const std::string& path) const {
  std::vector<RecordedRequest> result;
  for (const RecordedRequest& r : Requests()) {
    if (r.path == path) result.push_back(r);
  }
  return result;
}

// Sleeps in steps of at most 5 ms and returns false as soon as the server is stopping, so a long
// delay never holds up shutdown.
bool TestHttpServer::Pause(int ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5)));
  }
  return !stopping_;
}

void TestHttpServer::Handle(const httplib::Request& request, httplib::Response& response) {
  // Ranges are answered here, each resource in its own way.
  const_cast<httplib::Request&>(request).ranges.clear();
  RecordedRequest record{request.method, request.path, request.version, {}};
  for (const auto& [name, value] : request.headers) record.headers[Lower(name)] = value;

  std::unique_lock lock(mutex_);
  // Every request is logged before the lookup, including unknown paths and redirects.
  requests_.push_back(record);
  const auto found = entries_.find(request.path);
  if (found == entries_.end()) {
    response.status = 404;
    response.set_content("no such resource", "text/plain");
    return;
  }
  Entry& entry = found->second;
  const Resource& r = entry.resource;
  // A non-200 status is answered at once with its body and Location. No range, tag or failure
  // script applies to it, and the answer counter does not advance.
  if (r.status != 200) {
    response.status = r.status;
    if (!r.location.empty()) response.set_header("Location", r.location);
    response.set_content(r.body, "text/plain");
    return;
  }

  const std::shared_ptr<const std::string> body = entry.body;
  // An empty lengthless body falls through to the sized path below.
  if (r.withoutLength && !body->empty()) {
    const bool endless = r.endless;
    // A failing body breaks off without its end (chunked: without the last
    // chunk).
    const std::int64_t dropAfter = entry.answered++ < r.failTimes ? r.dropAfter : -1;
    const bool chunked = r.chunked;
    lock.unlock();
    // offset counts the bytes sent so far. Endless reads wrap with offset % size, so the body
    // repeats until the client closes or the server stops.
    auto provider = [this, body, endless, dropAfter](std::size_t offset, httplib::DataSink& sink) {
      if (stopping_) return false;
      const auto sent = static_cast<std::int64_t>(offset);
      if (dropAfter >= 0 && sent >= dropAfter) return false;
      if (!endless && offset >= body->size()) {
        sink.done();
        return true;
      }
      const std::size_t at = offset % body->size();
      // Each write is at most 64 KiB, never past the body's end, and for a failing answer never
      // past dropAfter: with dropAfter 300000, the write at 262144 is cut to 37856 bytes.
      std::size_t n = std::min<std::size_t>(64 * 1024, body->size() - at);
      if (dropAfter >= 0) n = std::min<std::size_t>(n, dropAfter - sent);
      return sink.write(body->data() + at, n);
    };
    if (chunked)
      response.set_chunked_content_provider("application/octet-stream", provider);
    else
      response.set_content_provider("application/octet-stream", provider);
    return;
  }
  const auto size = static_cast<std::int64_t>(body->size());
  std::int64_t from = 0;
  // Ranges are honoured only for resources with ranges set; otherwise asked is -1.
  const std::int64_t asked = r.ranges ? RangeStart(request) : -1;
  bool partial = asked >= 0;
  // With honourIfRange, an If-Range that does not match the tag turns the request into a plain 200
  // for the whole body.
  if (partial && !r.etag.empty() && r.honourIfRange && request.has_header("If-Range") &&
      request.get_header_value("If-Range") != r.etag) {
    partial = false;
  }
  if (!r.etag.empty()) response.set_header("ETag", r.etag);
  // A client that holds the current copy gets no body, as from a real
  // server.
  if (!r.etag.empty() && request.get_header_value("If-None-Match") == r.etag) {
    response.status = 304;
    return;
  }
  if (r.ranges) response.set_header("Accept-Ranges", "bytes");
  response.status = 200;
  if (partial) {
    switch (r.rangeReply) {
      case RangeReply::Honest:
        // A start at or past the end gets 416 with the size, for example "bytes=1048576-" on a
        // 1048576-byte body.
        if (asked >= size) {
          response.status = 416;
          response.set_header("Content-Range", "bytes */" + std::to_string(size));
          return;
        }
        from = asked;
        break;
      case RangeReply::WholeAs200:
        partial = false;
        break;
      case RangeReply::WrongStart:
        from = asked / 2;
        break;
      // Answers 206 from byte 0, whatever start was asked.
      case RangeReply::WholeAs206:
        from = 0;
        break;
    }
  }
  if (partial) {
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                             std::to_string(size - 1) + "/" + std::to_string(size));
  }
  // The counter advances only here and in the lengthless path, so 304 and 416 answers never use up
  // failTimes.
  const bool failing = entry.answered < r.failTimes;
  ++entry.answered;
  const std::int64_t dropAfter = failing ? r.dropAfter : -1;
  const std::int64_t stallAfter = failing ? r.stallAfter : -1;
  const std::size_t chunk = std::max<std::size_t>(r.chunk, 1);
  const int delayMs = r.chunkDelayMs;
  const int stallMs = r.stallMs;
  lock.unlock();

  // from equals size for an empty body, or for a WrongStart reply to a start exactly twice the
  // size.
  if (size == from) {
    response.set_content("", "application/octet-stream");
    return;
  }
  response.set_content_provider(
      static_cast<std::size_t>(size - from), "application/octet-stream",
      [this, body, from, dropAfter, stallAfter, stallMs, chunk, delayMs](
          std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        const auto sent = static_cast<std::int64_t>(offset);
        if (dropAfter >= 0 && sent >= dropAfter) return false;
        if (stallAfter >= 0 && sent >= stallAfter) {
          Pause(stallMs);
          return false;
        }
        std::size_t n = std::min(chunk, length);
        if (dropAfter >= 0) n = std::min<std::size_t>(n, dropAfter - sent);
        if (stallAfter >= 0) n = std::min<std::size_t>(n, stallAfter - sent);
        // The delay comes before each write, so chunks are paced apart; a stop during the delay
        // ends the body.
        if (delayMs > 0 && !Pause(delayMs)) return false;
        return sink.write(body->data() + from + offset, n);
      });
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::int64_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // Returns -1 when the size cannot be read, as for a missing file.
  return error ? -1 : static_cast<std::int64_t>(size);
}

// Shift-and-xor steps over a 32-bit state give a repeatable byte sequence for each seed, so bytes
// written at a wrong offset differ from the expected ones.
std::string PatternBytes(std::size_t length, std::uint32_t seed) {
  std::string bytes(length, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return bytes;
}

std::string MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rb-net-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder; an empty result signals failure,
  // which CheckDownloadCase asserts against.
  const char* made = ::mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

void RemoveTree(const std::string& dir) {
  std::error_code error;
  // The error_code overload swallows failures, so cleanup never throws.
  std::filesystem::remove_all(dir, error);
}

}  // namespace host::curl::testing
