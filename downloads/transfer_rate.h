// A running transfer's rate and time left, as the status bar shows them:
// "1.2 MB/s，剩余 0:35". The rate is averaged over the last few seconds so
// that a burst or a short stall does not make the figures jump about.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace downloads {

class RateMeter {
 public:
  // How far back the average reaches, how long it must span before it is
  // trusted, and how often a sample is kept (more often are skipped).
  static constexpr std::int64_t kWindowMs = 5000;
  static constexpr std::int64_t kLeastSpanMs = 1500;
  static constexpr std::int64_t kSampleEveryMs = 250;

  void Reset() { samples_.clear(); }
  // The transfer's byte count at `nowMs` (any monotonic clock). A count
  // that goes back (a transfer started over) or a clock that does starts
  // the average afresh.
  void Sample(std::int64_t nowMs, std::int64_t bytes);
  // Bytes a second over the window; negative while unknown.
  double BytesPerSecond() const;

 private:
  struct Point {
    std::int64_t ms;
    std::int64_t bytes;
  };
  std::deque<Point> samples_;
};

// "512 B/s", "12.5 KB/s", "1.2 MB/s".
std::string FormatRate(double bytesPerSecond);
// "0:35", "12:05", "1:02:03".
std::string FormatTimeLeft(std::int64_t seconds);
// The status text: "" when the rate is unknown or nothing arrives; the rate
// alone when the total is unknown (<= 0), already passed, or too far off.
std::string RateText(double bytesPerSecond, std::int64_t received, std::int64_t total);

}  // namespace downloads
