// Conversions of arbitrary bytes: they end, give well-formed text, and bytes
// survive a round trip through text. Also the other text helpers on any
// input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "fuzz/fuzz_check.h"

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2])) {
      out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Whether UTF-8 text holds a mark of an invalid GBK byte (U+10FE80 to
// U+10FEFF).
bool HasMark(std::string_view s) {
  return s.find("\xF4\x8F\xBA") != std::string_view::npos ||
         s.find("\xF4\x8F\xBB") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // GBK in: well-formed UTF-8 out, and any bytes at all come back from a
  // round trip exactly (invalid bytes as their marks).
  const std::string utf8 = common::GbkToUtf8(bytes);
  FUZZ_CHECK(fuzz::IsUtf8(utf8));
  FUZZ_CHECK(common::Utf8ToGbk(utf8) == bytes);

  // Anything taken as UTF-8: text without marks gives GBK that decodes
  // without marks, and its text is stable from then on.
  const std::string fromUtf8 = common::Utf8ToGbk(bytes);
  const std::string text = common::GbkToUtf8(fromUtf8);
  if (!HasMark(bytes)) {
    FUZZ_CHECK(!HasMark(text));
    FUZZ_CHECK(common::GbkToUtf8(common::Utf8ToGbk(text)) == text);
  }
  if (fuzz::IsUtf8(bytes) && common::Utf8ToGbk(bytes).find('?') == std::string::npos)
    FUZZ_CHECK(text == bytes || HasMark(bytes));

  // A cut is a prefix within the limit that loses at most the first byte of
  // a character that would cross it, and ends at a character start.
  const std::size_t max = size == 0 ? 0 : data[0];
  const std::string_view cut = common::CutGbk(bytes, max);
  FUZZ_CHECK(bytes.substr(0, cut.size()) == cut);
  if (bytes.size() <= max) {
    FUZZ_CHECK(cut.size() == bytes.size());
  } else {
    FUZZ_CHECK(cut.size() <= max && cut.size() + 1 >= max);
    std::size_t i = 0;
    while (i < cut.size()) i += common::GbkCharLength(bytes, i);
    FUZZ_CHECK(i == cut.size());
    // The cut never changes how the kept characters read.
    const std::string kept = common::GbkToUtf8(cut);
    FUZZ_CHECK(utf8.compare(0, kept.size(), kept) == 0);
  }

  // A name sent back in a URL path segment: exactly the bytes that came.
  FUZZ_CHECK(PercentDecoded(common::EncodeUrlSegment(utf8)) == bytes);

  // URLs: only safe bytes and complete escapes.
  const std::string url = common::EncodeUrl(bytes);
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    FUZZ_CHECK(c > 0x20 && c < 0x7F);
    FUZZ_CHECK(std::string_view("\"<>\\^`{|} ").find(static_cast<char>(c)) ==
               std::string_view::npos);
    if (c == '%') FUZZ_CHECK(i + 2 < url.size() && IsHex(url[i + 1]) && IsHex(url[i + 2]));
  }
  // Bindings may encode an address that is encoded already.
  FUZZ_CHECK(common::EncodeUrl(url) == url);

  // Numbers: no undefined conversions.
  (void)common::TextToNumber(bytes);
  (void)common::TextToInt(bytes);
  (void)common::BytesToText(bytes);
  return 0;
}
