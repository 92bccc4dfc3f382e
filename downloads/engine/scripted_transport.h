// A transport that plays a script of server answers, for the engine's
// tests and its fuzz target: request n gets script[n] (the last entry again
// once the script runs out), body in pieces, and every request is recorded.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "downloads/engine/transport.h"

namespace downloads::engine::scripted {

// One scripted answer.
struct Reply {
  int status = 200;
  std::vector<Header> headers{};
  std::string body{};
  ExchangeEnd end = ExchangeEnd::Done;
  bool answered = true;      // false: no status line at all (refused, silent)
  bool block = false;        // after the body, wait until cancelled
  std::size_t piece = 7000;  // body bytes per OnBody call
  bool endless = false;      // the body sent again and again until cancelled
};

struct Seen {
  std::string url{};
  std::string range{};
  std::string ifRange{};
  std::string referer{};
  std::string userAgent{};
};

// Answers request n with script[n] (the last entry again once it runs out).
class ScriptedTransport : public Transport {
 public:
  explicit ScriptedTransport(std::vector<Reply> script) : script_(std::move(script)) {}

  std::unique_ptr<Exchange> NewExchange() override { return std::make_unique<Scripted>(*this); }

  std::vector<Seen> Requests() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  int Cancels() {
    std::lock_guard lock(mutex_);
    return cancels_;
  }

 private:
  class Scripted : public Exchange {
   public:
    explicit Scripted(ScriptedTransport& owner) : owner_(owner) {}
    void Cancel() override {
      std::lock_guard lock(owner_.mutex_);
      cancelled_ = true;
      ++owner_.cancels_;
      owner_.changed_.notify_all();
    }
    ExchangeEnd Perform(const Request& request, ResponseSink& sink) override {
      Reply reply;
      {
        std::lock_guard lock(owner_.mutex_);
        if (cancelled_) return ExchangeEnd::Cancelled;
        Seen seen;
        seen.url = request.url;
        for (const auto& [name, value] : request.headers) {
          if (name == "Range") seen.range = value;
          if (name == "If-Range") seen.ifRange = value;
          if (name == "Referer") seen.referer = value;
          if (name == "User-Agent") seen.userAgent = value;
        }
        owner_.seen_.push_back(seen);
        reply = owner_.script_[std::min(owner_.seen_.size(), owner_.script_.size()) - 1];
      }
      if (!reply.answered) return reply.end;
      if (!sink.OnHead(reply.status, reply.headers)) return ExchangeEnd::Aborted;
      const std::size_t step = std::max<std::size_t>(reply.piece, 1);
      do {
        for (std::size_t at = 0; at < reply.body.size(); at += step) {
          const std::string_view piece = std::string_view(reply.body).substr(at, step);
          if (!sink.OnBody(piece.data(), piece.size())) return ExchangeEnd::Aborted;
        }
      } while (reply.endless && !Cancelled());
      if (reply.endless) return ExchangeEnd::Cancelled;
      if (reply.block) {
        // Idles as a transport waiting for bytes does.
        std::unique_lock lock(owner_.mutex_);
        while (!owner_.changed_.wait_for(lock, std::chrono::milliseconds(10),
                                         [&] { return cancelled_; })) {
          lock.unlock();
          const bool goOn = sink.OnIdle();
          lock.lock();
          if (!goOn) return ExchangeEnd::Aborted;
        }
        return ExchangeEnd::Cancelled;
      }
      return reply.end;
    }

   private:
    bool Cancelled() {
      std::lock_guard lock(owner_.mutex_);
      return cancelled_;
    }

    ScriptedTransport& owner_;
    bool cancelled_ = false;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Reply> script_;
  std::vector<Seen> seen_;
  int cancels_ = 0;
};

std::vector<Header> H(std::initializer_list<std::pair<const char*, std::string>> list) {
  std::vector<Header> headers;
  for (const auto& [name, value] : list) headers.push_back({name, value});
  return headers;
}

}  // namespace downloads::engine::scripted
