#include "common/version.h"

#include <algorithm>

namespace common {

std::optional<std::vector<long long>> VersionNumbers(std::string_view text) {
  if (text.empty() || (text[0] != 'V' && text[0] != 'v')) return std::nullopt;
  std::vector<long long> numbers;
  std::size_t at = 1;
  while (true) {
    const std::size_t start = at;
    long long n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (n > 99999999) return std::nullopt;  // no version has such numbers
      n = n * 10 + (text[at] - '0');
      ++at;
    }
    if (at == start) return std::nullopt;  // "V", "V.1", "V2.", "V2..1"
    numbers.push_back(n);
    if (at == text.size()) return numbers;
    if (text[at] != '.') return std::nullopt;
    ++at;
  }
}

bool OffersUpdate(std::string_view announced, std::string_view builtIn) {
  if (announced == builtIn) return false;
  const auto a = VersionNumbers(announced);
  const auto b = VersionNumbers(builtIn);
  if (!a || !b) return true;
  const std::size_t size = std::max(a->size(), b->size());
  for (std::size_t i = 0; i < size; ++i) {
    const long long x = i < a->size() ? (*a)[i] : 0;
    const long long y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return x > y;
  }
  // The same number written otherwise ("v2.0", "V2.00", "V2"): another text,
  // and another text has always been offered.
  return true;
}

}  // namespace common
