// A loopback HTTP server for download tests and the queue benchmark: serves
// packages by path with an entity tag, with ranges (a continued transfer
// asks for the rest; a stale If-Range gets the whole current file, as from a
// static file server), at the pace each package asks for. A package may be
// replaced while the server runs: the file changed on the server.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace downloads::testing {

struct Package {
  std::string body;
  std::size_t chunk = 64 * 1024;  // bytes per write
  int chunkDelayMs = 0;           // pause between writes
  std::string etag{};             // empty: one made from the body
};

class PackageServer {
 public:
  PackageServer() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(targetsMutex_);
        targets_.push_back(req.target);
        ranges_.push_back(req.get_header_value("Range"));
      }
      std::shared_ptr<const Package> p;
      {
        std::lock_guard lock(packagesMutex_);
        auto it = packages_.find(req.path);
        if (it != packages_.end()) p = it->second;
      }
      if (!p) {
        res.status = 404;
        return;
      }
      res.set_header("ETag", p->etag);
      // A range of another version of the file is not served: the whole
      // current file goes out instead (httplib reads the ranges afterwards).
      if (req.has_header("If-Range") && req.get_header_value("If-Range") != p->etag)
        const_cast<httplib::Request&>(req).ranges.clear();
      res.set_content_provider(
          p->body.size(), "application/zip",
          [this, p](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::size_t n = std::min(length, p->chunk);
            if (!sink.write(p->body.data() + offset, n)) return false;
            if (p->chunkDelayMs > 0 && !stopping_)
              std::this_thread::sleep_for(std::chrono::milliseconds(p->chunkDelayMs));
            return !stopping_.load();
          });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PackageServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  PackageServer(const PackageServer&) = delete;
  PackageServer& operator=(const PackageServer&) = delete;

  // `path` is the decoded request path (GBK bytes for Chinese names).
  void Put(const std::string& path, Package package) {
    if (package.etag.empty())
      package.etag = "\"" + std::to_string(std::hash<std::string>{}(package.body)) + "\"";
    std::lock_guard lock(packagesMutex_);
    packages_[path] = std::make_shared<const Package>(std::move(package));
  }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // The request targets as they came on the request line, in order.
  std::vector<std::string> Targets() const {
    std::lock_guard lock(targetsMutex_);
    return targets_;
  }
  // The Range header of each request ("" none), in the same order.
  std::vector<std::string> Ranges() const {
    std::lock_guard lock(targetsMutex_);
    return ranges_;
  }

 private:
  httplib::Server server_;
  std::mutex packagesMutex_;
  std::map<std::string, std::shared_ptr<const Package>> packages_;
  mutable std::mutex targetsMutex_;
  std::vector<std::string> targets_;
  std::vector<std::string> ranges_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  int port_ = 0;
};

// Deterministic bytes of a given length, different for every seed.
inline std::string PackageBytes(std::size_t length, std::uint32_t seed) {
  std::string out(length, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

}  // namespace downloads::testing
