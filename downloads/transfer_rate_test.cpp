#include "downloads/transfer_rate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace downloads {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

struct RateCase {
  const char* name;
  // (ms, bytes) samples, in order.
  std::vector<std::pair<std::int64_t, std::int64_t>> samples;
  std::int64_t total;
  std::string expected;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::pair<std::int64_t, std::int64_t>> Steady(std::int64_t fromMs, std::int64_t toMs,
                                                          std::int64_t startBytes,
                                                          std::int64_t perSecond) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (std::int64_t ms = fromMs; ms <= toMs; ms += 100)
    out.push_back({ms, startBytes + perSecond * (ms - fromMs) / 1000});
  return out;
}

template <typename... Parts>
std::vector<std::pair<std::int64_t, std::int64_t>> Join(Parts... parts) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

class RateTextTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateTextTest, ShowsTheSmoothedFigures) {
  const RateCase& c = GetParam();
  RateMeter meter;
  for (const auto& [ms, bytes] : c.samples) meter.Sample(ms, bytes);
  const std::int64_t received = c.samples.empty() ? 0 : c.samples.back().second;
  EXPECT_EQ(RateText(meter.BytesPerSecond(), received, c.total), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RateTextTest,
    ::testing::Values(
        RateCase{"NoSample", {}, 10 * kMiB, ""},
        // Too short a span to trust.
        RateCase{"FirstSecond", Steady(0, 1000, 0, kMiB), 10 * kMiB, ""},
        RateCase{"SteadyMegabytes", Steady(0, 6000, 0, 1258291), 50 * kMiB, "1.2 MB/s，剩余 0:36"},
        RateCase{"SteadyKilobytes", Steady(0, 3000, 0, 12800), 2 * kMiB, "12.5 KB/s，剩余 2:41"},
        RateCase{"SteadyBytes", Steady(0, 3000, 0, 500), 3000, "500 B/s，剩余 0:03"},
        RateCase{"HoursLeft", Steady(0, 3000, 0, 1024), 4000 * 1024, "1.0 KB/s，剩余 1:06:37"},
        // Nothing arrives at all: no figure, not "0 B/s".
        RateCase{"NoProgress", Steady(0, 6000, 4096, 0), 10 * kMiB, ""},
        // A stall after ten steady seconds: half a window without bytes
        // about halves the figure; a whole window without takes it away.
        RateCase{"StallFalls",
                 Join(Steady(0, 10000, 0, 100 * 1024), Steady(10100, 12500, 1024000, 0)), 0,
                 "54.9 KB/s"},
        RateCase{"StallGone",
                 Join(Steady(0, 10000, 0, 100 * 1024), Steady(10100, 16000, 1024000, 0)), 0, ""},
        // A resumed part's bytes arrive with the first sample: they are not
        // counted as a burst.
        RateCase{"ResumedPart", Steady(0, 3000, 40 * kMiB, 10240), 41 * kMiB,
                 "10.0 KB/s，剩余 1:40"},
        // A burst is spread over the window instead of shown as it came.
        RateCase{"Jump",
                 Join(Steady(0, 5000, 0, 10240), Steady(5100, 5100, 10240 * 5 + 5 * 10240, 0)), 0,
                 "19.6 KB/s"},
        // The count went back (the transfer started over): a fresh average.
        RateCase{"StartedOver", Join(Steady(0, 5000, 0, 100 * 1024), Steady(5100, 5600, 0, 1024)),
                 10 * kMiB, ""},
        RateCase{"UnknownTotal", Steady(0, 3000, 0, 2048), 0, "2.0 KB/s"},
        // The catalog's rounded size already passed: no time left to tell.
        RateCase{"TotalPassed", Steady(0, 3000, 0, 2048), 4096, "2.0 KB/s"},
        RateCase{"TooFarOff", Steady(0, 3000, 0, 10), std::int64_t{8} << 30, "10 B/s"},
        RateCase{"Huge", Steady(0, 3000, 0, std::int64_t{3} << 40), std::int64_t{1} << 50,
                 "3145728.0 MB/s，剩余 5:39"},
        RateCase{"HugeTotal", Steady(0, 3000, 0, std::int64_t{3} << 40), std::int64_t{1} << 62,
                 "3145728.0 MB/s"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatTest, Units) {
  const std::vector<std::pair<double, std::string>> rates = {
      {1, "1 B/s"},          {1023.9, "1023 B/s"},
      {1024, "1.0 KB/s"},    {1048575, "1024.0 KB/s"},
      {1048576, "1.0 MB/s"}, {1.5e12, "1430511.5 MB/s"}};
  for (const auto& [rate, text] : rates) EXPECT_EQ(FormatRate(rate), text) << rate;
  const std::vector<std::pair<std::int64_t, std::string>> times = {
      {0, "0:00"},       {59, "0:59"},         {60, "1:00"}, {3599, "59:59"},
      {3600, "1:00:00"}, {359999, "99:59:59"}, {-5, "0:00"}};
  for (const auto& [seconds, text] : times) EXPECT_EQ(FormatTimeLeft(seconds), text) << seconds;
}

TEST(RateTextTest, NothingForUnusableRates) {
  EXPECT_EQ(RateText(-1, 0, 100), "");
  EXPECT_EQ(RateText(0.5, 0, 100), "");
  EXPECT_EQ(RateText(1.0 / 0.0, 0, 100), "");
}

}  // namespace
}  // namespace downloads
