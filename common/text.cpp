#include "common/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace common {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when
// the bytes there are not one (overlong forms, surrogates and code points
// above U+10FFFF are not well-formed). `*badLength` receives the length of
// the maximal ill-formed subpart in that case, so that each one turns into a
// single replacement.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t* badLength) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  *badLength = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i]);
    const unsigned char l = (i == 1) ? lo : 0x80;
    const unsigned char h = (i == 1) ? hi : 0xBF;
    if (b < l || b > h) return 0;
    *badLength = i + 1;
  }
  return need;
}

// The code point of a well-formed sequence of `length` bytes.
char32_t DecodeUtf8(std::string_view s, std::size_t length) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (length == 1) return b0;
  char32_t cp = b0 & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

// The UTF-8 of `cp` written at `out`; returns the end.
char* PutUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

constexpr char32_t kEuro = 0x20AC;  // single byte 0x80
// Pair A2E3 decodes to the euro sign in the system's GB18030 table, but
// the euro is already single byte 0x80; the pair keeps the private-use
// character that code page 936 gives it, so both encode back unchanged.
constexpr std::uint16_t kEuroPair = 0xA2E3;
constexpr char32_t kEuroPairCharacter = 0xE76C;

bool IsGbkLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsGbkTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

constexpr std::size_t kTrailCount = 0xFE - 0x40 + 1;  // 0x7F stays unused
std::size_t PairIndex(unsigned char lead, unsigned char trail) {
  return (lead - 0x81u) * kTrailCount + (trail - 0x40u);
}

#ifdef _WIN32

// The character of one double-byte code, 0 when there is none.
class PairConverter {
 public:
  char32_t operator()(unsigned lead, unsigned trail) const {
    const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    wchar_t wide[2];
    const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, 2, wide, 2);
    if (n == 1) return static_cast<char32_t>(wide[0]);
    if (n == 2 && wide[0] >= 0xD800 && wide[0] < 0xDC00 && wide[1] >= 0xDC00 && wide[1] < 0xE000)
      return 0x10000 + ((static_cast<char32_t>(wide[0]) - 0xD800) << 10) +
             (static_cast<char32_t>(wide[1]) - 0xDC00);
    return 0;
  }
};

#else

// The character of one double-byte code, 0 when there is none.
class PairConverter {
 public:
  PairConverter() : cd_(iconv_open("UTF-32LE", "GB18030")) {
    // Without it, glibc's GBK still holds most codes.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) cd_ = iconv_open("UTF-32LE", "GBK");
  }
  ~PairConverter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  PairConverter(const PairConverter&) = delete;
  PairConverter& operator=(const PairConverter&) = delete;

  char32_t operator()(unsigned lead, unsigned trail) const {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return 0;
    char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char utf32[8];
    char* in = bytes;
    std::size_t inLeft = sizeof bytes;
    char* out = reinterpret_cast<char*>(utf32);
    std::size_t outLeft = sizeof utf32;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
        outLeft != sizeof utf32 - 4)
      return 0;
    return static_cast<char32_t>(utf32[0]) | static_cast<char32_t>(utf32[1]) << 8 |
           static_cast<char32_t>(utf32[2]) << 16 | static_cast<char32_t>(utf32[3]) << 24;
  }

 private:
  iconv_t cd_;
};

#endif

// Every double-byte code of code page 936 with its character, both ways.
// Built once from the platform's converter: code page 936 itself on
// Windows; elsewhere glibc's GB18030, whose double-byte part is code page
// 936 with the user-defined areas and the pairs that glibc's "GBK" table
// leaves out. Its four-byte codes are not code page 936 and never used.
struct GbkTable {
  std::vector<char32_t> decode;  // by PairIndex; 0 where no character
  std::unordered_map<char32_t, std::uint16_t> encode;

  GbkTable() : decode(PairIndex(0xFE, 0xFE) + 1, 0) {
    const PairConverter convert;
    encode.reserve(24000);
    encode.emplace(kEuro, 0x80);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        const auto l = static_cast<unsigned char>(lead), t = static_cast<unsigned char>(trail);
        if (!IsGbkTrailByte(t)) continue;
        const auto pair = static_cast<std::uint16_t>(lead << 8 | trail);
        const char32_t cp = pair == kEuroPair ? kEuroPairCharacter : convert(lead, trail);
        // ASCII, a surrogate or a byte mark is never the meaning of a pair; a
        // character that another code already has would not encode back to
        // this one: such bytes count as invalid, and so are kept.
        const bool character = cp >= 0x80 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!character || (cp >= kGbkByteMarkBase && cp <= kGbkByteMarkBase + 0xFF) ||
            !encode.emplace(cp, pair).second)
          continue;
        decode[PairIndex(l, t)] = cp;
      }
  }
};

const GbkTable& Table() {
  static const GbkTable table;
  return table;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool KeptInUrl(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr;
}

void AppendPercent(std::string* out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out->push_back('%');
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 0x0F]);
}

}  // namespace

void PrepareGbkTables() { Table(); }

std::size_t GbkCharLength(std::string_view gbk, std::size_t i) {
  return IsGbkLeadByte(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size() &&
                 IsGbkTrailByte(static_cast<unsigned char>(gbk[i + 1]))
             ? 2
             : 1;
}

char* WriteGbkAsUtf8(char* out, std::string_view gbk) {
  const GbkTable& table = Table();
  const char* p = gbk.data();
  const char* const end = p + gbk.size();
  while (p < end) {
    // ASCII, most of a catalog, is the same in both: copied eight bytes at a
    // time while none has its high bit set, then byte by byte.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (word & 0x8080808080808080u) break;
      std::memcpy(out, p, sizeof word);
      out += sizeof word;
      p += sizeof word;
    }
    while (p < end && static_cast<unsigned char>(*p) < 0x80) *out++ = *p++;
    if (p == end) break;
    const auto b = static_cast<unsigned char>(*p);
    if (b == 0x80) {
      out = PutUtf8(out, kEuro);
      ++p;
    } else if (IsGbkLeadByte(b) && end - p >= 2 &&
               IsGbkTrailByte(static_cast<unsigned char>(p[1]))) {
      const auto trail = static_cast<unsigned char>(p[1]);
      if (const char32_t cp = table.decode[PairIndex(b, trail)]; cp >= 0x800 && cp < 0x10000) {
        // Nearly every character of a pair: three bytes, written in place.
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        out += 3;
      } else if (cp) {
        out = PutUtf8(out, cp);
      } else {
        // A code without a character: both bytes kept, an ASCII trail byte
        // as itself.
        out = PutUtf8(out, kGbkByteMarkBase + b);
        out = PutUtf8(out, trail < 0x80 ? trail : kGbkByteMarkBase + trail);
      }
      p += 2;
    } else {
      out = PutUtf8(out, kGbkByteMarkBase + b);
      ++p;
    }
  }
  return out;
}

void AppendGbkAsUtf8(std::string* out, std::string_view gbk) {
  const std::size_t at = out->size();
  out->resize(at + MaxUtf8OfGbk(gbk.size()));
  char* const start = out->data() + at;
  out->resize(at + static_cast<std::size_t>(WriteGbkAsUtf8(start, gbk) - start));
}

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  AppendGbkAsUtf8(&out, gbk);
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  const GbkTable& table = Table();
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t bad = 0;
    const std::size_t len = Utf8SequenceLength(utf8.substr(i), &bad);
    if (len == 0) {
      out.push_back('?');  // one mark per ill-formed subpart
      i += bad;
      continue;
    }
    const char32_t cp = DecodeUtf8(utf8.substr(i), len);
    i += len;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp >= kGbkByteMarkBase + 0x80 && cp <= kGbkByteMarkBase + 0xFF) {
      out.push_back(static_cast<char>(cp - kGbkByteMarkBase));
    } else if (auto it = table.encode.find(cp); it != table.encode.end()) {
      if (it->second > 0xFF) out.push_back(static_cast<char>(it->second >> 8));
      out.push_back(static_cast<char>(it->second & 0xFF));
    } else {
      out.push_back('?');
    }
  }
  return out;
}

std::string_view BodyUpToZero(std::string_view bytes) {
  std::size_t zero = bytes.find('\0');
  return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

std::string BytesToText(std::string_view bytes) { return GbkToUtf8(BodyUpToZero(bytes)); }

double TextToNumber(std::string_view text) {
  std::size_t i = 0;
  auto isBlank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t start = i;
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++intDigits;
  std::size_t end = i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++fracDigits;
    if (fracDigits > 0) end = i;
  }
  if (intDigits == 0 && fracDigits == 0) return 0.0;
  double value = 0.0;
  auto [ptr, ec] =
      std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::fixed);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // Too large for a double, or so small that it rounds to zero.
    bool anyNonZeroIntDigit = false;
    for (std::size_t k = start; k < start + intDigits; ++k) anyNonZeroIntDigit |= text[k] != '0';
    value = anyNonZeroIntDigit ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

std::int32_t TextToInt(std::string_view text) {
  double v = std::trunc(TextToNumber(text));
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::string EncodeUrl(std::string_view utf8Url) {
  std::string out;
  out.reserve(utf8Url.size() * 3);
  std::size_t i = 0;
  while (i < utf8Url.size()) {
    const auto c = static_cast<unsigned char>(utf8Url[i]);
    if (c >= 0x80) {
      // A run of non-ASCII bytes goes out as GBK, every byte escaped; a "?"
      // that stands for an unconvertible character is escaped too, so it
      // never turns into the query delimiter.
      std::size_t end = i;
      while (end < utf8Url.size() && static_cast<unsigned char>(utf8Url[end]) >= 0x80) ++end;
      for (char b : Utf8ToGbk(utf8Url.substr(i, end - i)))
        AppendPercent(&out, static_cast<unsigned char>(b));
      i = end;
      continue;
    }
    if (c == '%' && i + 2 < utf8Url.size() && IsHexDigit(utf8Url[i + 1]) &&
        IsHexDigit(utf8Url[i + 2])) {
      out.append(utf8Url.substr(i, 3));
      i += 3;
      continue;
    }
    if (KeptInUrl(c))
      out.push_back(static_cast<char>(c));
    else
      AppendPercent(&out, c);
    ++i;
  }
  return out;
}

std::string EncodeUrlSegment(std::string_view utf8Segment) {
  std::string out;
  out.reserve(utf8Segment.size() * 3);
  for (char b : Utf8ToGbk(utf8Segment)) {
    const auto c = static_cast<unsigned char>(b);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved)
      out.push_back(b);
    else
      AppendPercent(&out, c);
  }
  return out;
}

std::string_view CutGbk(std::string_view gbk, std::size_t maxBytes) {
  if (gbk.size() <= maxBytes) return gbk;
  std::size_t i = 0;
  while (i < gbk.size()) {
    std::size_t len = GbkCharLength(gbk, i);
    if (i + len > maxBytes) break;
    i += len;
  }
  return gbk.substr(0, i);
}

bool IsWebPageAddress(std::string_view address) {
  const auto startsWith = [address](std::string_view prefix) {
    if (address.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = address[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://") || address == "about:blank";
}

bool Base64Decode(std::string_view text, std::string* bytes) {
  if (text.size() % 4 != 0) return false;
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    // "=" only at the end of the last quad: "xx==" or "xxx=".
    std::size_t pad = 0;
    if (last && text[at + 3] == '=') pad = text[at + 2] == '=' ? 2 : 1;
    std::uint32_t quad = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      int v = 0;
      if (i < 4 - pad) {
        v = value(text[at + i]);
        if (v < 0) return false;
      }
      quad = quad << 6 | static_cast<std::uint32_t>(v);
    }
    // The bits a padded quad leaves over must be zero, else two texts would
    // give the same bytes.
    if ((pad == 1 && (quad & 0xff) != 0) || (pad == 2 && (quad & 0xffff) != 0)) return false;
    out.push_back(static_cast<char>(quad >> 16));
    if (pad < 2) out.push_back(static_cast<char>(quad >> 8 & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(quad & 0xff));
  }
  *bytes = std::move(out);
  return true;
}

}  // namespace common
