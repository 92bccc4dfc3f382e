#include "downloads/transfer_rate.h"

#include <cmath>
#include <cstdio>

namespace downloads {
namespace {

// Past this the figure says nothing useful: shown as the rate alone.
constexpr std::int64_t kLongestTimeLeft = 100 * 3600 - 1;

}  // namespace

void RateMeter::Sample(std::int64_t nowMs, std::int64_t bytes) {
  if (!samples_.empty()) {
    const Point& last = samples_.back();
    if (bytes < last.bytes || nowMs < last.ms) {
      samples_.clear();
    } else if (nowMs - last.ms < kSampleEveryMs) {
      return;
    }
  }
  samples_.push_back({nowMs, bytes});
  // Keep one point at or before the window's start, so the average spans
  // the whole window once there is that much history.
  while (samples_.size() > 2 && samples_[1].ms <= nowMs - kWindowMs) samples_.pop_front();
}

double RateMeter::BytesPerSecond() const {
  if (samples_.size() < 2) return -1;
  const Point& first = samples_.front();
  const Point& last = samples_.back();
  const std::int64_t span = last.ms - first.ms;
  if (span < kLeastSpanMs) return -1;
  return static_cast<double>(last.bytes - first.bytes) * 1000.0 / static_cast<double>(span);
}

std::string FormatRate(double bytesPerSecond) {
  char text[48];
  if (bytesPerSecond < 1024)
    std::snprintf(text, sizeof text, "%.0f B/s", std::floor(bytesPerSecond));
  else if (bytesPerSecond < 1024.0 * 1024)
    std::snprintf(text, sizeof text, "%.1f KB/s", bytesPerSecond / 1024);
  else
    std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / (1024.0 * 1024));
  return text;
}

std::string FormatTimeLeft(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[48];
  const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", h, m, s);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", m, s);
  return text;
}

std::string RateText(double bytesPerSecond, std::int64_t received, std::int64_t total) {
  // Below one byte a second nothing is really arriving.
  if (!(bytesPerSecond >= 1) || !std::isfinite(bytesPerSecond)) return "";
  std::string text = FormatRate(bytesPerSecond);
  if (total <= 0 || received >= total) return text;
  const double left = std::ceil(static_cast<double>(total - received) / bytesPerSecond);
  if (left > static_cast<double>(kLongestTimeLeft)) return text;
  return text + "，剩余 " + FormatTimeLeft(static_cast<std::int64_t>(left));
}

}  // namespace downloads
