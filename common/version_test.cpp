#include "common/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common {
namespace {

TEST(VersionNumbers, VThenNumbersJoinedByDots) {
  using Numbers = std::vector<long long>;
  EXPECT_EQ(VersionNumbers("V2.0"), (Numbers{2, 0}));
  EXPECT_EQ(VersionNumbers("v10.02.3"), (Numbers{10, 2, 3}));
  EXPECT_EQ(VersionNumbers("V7"), (Numbers{7}));
  for (const char* bad : {"", "V", "2.0", "V2.", "V.2", "V2..0", "V2.0 ", " V2.0", "V2.0\r\n",
                          "V2.0a", "V2,0", "V-2", "V999999999999.0"})
    EXPECT_FALSE(VersionNumbers(bad)) << '"' << bad << '"';
}

TEST(OffersUpdate, NewerNumbersAndOtherTextsDoOlderAndTheSameBytesDoNot) {
  struct Case {
    const char* announced;
    bool offered;
  };
  const Case cases[] = {
      {"V2.0", false},     // the same bytes
      {"V1.9", false},     // older
      {"V1.10", false},    // older: numbers, not text
      {"V0.9.9", false},   // older with more numbers
      {"v1.0", false},     // older in lower case
      {"V2.1", true},      // newer
      {"V10.0", true},     // newer, though "V10" sorts first as text
      {"V2.0.1", true},    // a further number
      {"V2.01", true},     // 2.1
      {"V2.00", true},     // the same number written otherwise: another text
      {"V2", true},        // likewise
      {"v2.0", true},      // likewise
      {"V2.0 ", true},     // not a version number: another text, as ever
      {"V2.0\r\n", true},  // likewise
      {"beta", true},      // likewise
      {"", true},          // likewise
  };
  for (const auto& c : cases)
    EXPECT_EQ(OffersUpdate(c.announced, "V2.0"), c.offered) << '"' << c.announced << '"';
}

}  // namespace
}  // namespace common
