#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/error_page.h"

namespace common {
namespace {

struct ConversionCase {
  const char* name;
  std::string utf8;
  std::string gbk;
};

// Texts that exist in both encodings convert both ways exactly.
TEST(TextConversion, RoundTripsTextThatGbkCanHold) {
  const std::vector<ConversionCase> cases = {
      {"empty", "", ""},
      {"ascii with controls", "abc\r\n|=[]\t~", "abc\r\n|=[]\t~"},
      {"chinese", "下载页面", "\xCF\xC2\xD4\xD8\xD2\xB3\xC3\xE6"},
      {"mixed", "Kovrin宝盒资源", "Kovrin\xB1\xA6\xBA\xD0\xD7\xCA\xD4\xB4"},
      {"euro is one byte", "€", "\x80"},
      {"trail byte equal to |", "亅", "\x81\x7C"},
      {"trail byte equal to ]", "乚", "\x81\x5D"},
      {"middle dot and dash", "·—", "\xA1\xA4\xA1\xAA"},
      {"full-width parens", "（资源信息）", "\xA3\xA8\xD7\xCA\xD4\xB4\xD0\xC5\xCF\xA2\xA3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
  }
}

// The UTF-8 of the mark that stands for one invalid byte.
std::string Mark(unsigned char byte) {
  const char32_t cp = kGbkByteMarkBase + byte;
  std::string s;
  s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
  s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
  s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  return s;
}

// Invalid bytes become marks that encode back to them; the byte after an
// invalid one starts the next character, so ASCII after it survives.
TEST(TextConversion, InvalidGbkBytesAreKeptAndNeverSwallowTheNextByte) {
  const std::vector<ConversionCase> cases = {
      {"cut-off lead byte at end", "a" + Mark(0xB0), "a\xB0"},
      {"lone 0xFF", "x" + Mark(0xFF) + "y", "x\xFFy"},
      {"0xFF before a letter", Mark(0xFF) + "A",
       "\xFF"
       "A"},
      {"lead byte before a blank", Mark(0xB0) + " b", "\xB0 b"},
      {"lead byte before a digit", Mark(0x81) + "0",
       "\x81"
       "0"},
      {"lead byte before a line end", "a" + Mark(0xB0) + "\r\n", "a\xB0\r\n"},
      {"lead byte before a separator-like control", Mark(0xD7) + "\t|", "\xD7\t|"},
      {"trail 0x7F is no trail byte", Mark(0x81) + "\x7F下", "\x81\x7F\xCF\xC2"},
      {"lead byte before 0xFF", Mark(0xB0) + Mark(0xFF), "\xB0\xFF"},
      {"invalid byte then a valid pair", Mark(0xFF) + "下", "\xFF\xCF\xC2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
    EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
  }
}

// Pairs that glibc's "GBK" table lacks: user-defined areas and codes
// Windows' code page 936 has. Each is one character and encodes back.
TEST(TextConversion, WholeCodePage936IncludingUserDefinedAreas) {
  struct Case {
    const char* name;
    std::string gbk;
    char32_t cp;  // 0: only checked to be one character
  };
  const std::vector<Case> cases = {
      {"first user-defined code", "\xAA\xA1", 0xE000},
      {"user-defined area 3", "\xF8\xA1", 0},
      {"user-defined area 5", "\xA1\x40", 0},
      {"end of GB2312 level 2 row", "\xD7\xFA", 0},
      {"row FE", "\xFE\x50", 0},
      {"vertical forms", "\xA6\xD9", 0},
      {"last code", "\xFE\xFE", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = GbkToUtf8(c.gbk);
    // One character of three or four bytes, not two marks.
    EXPECT_TRUE(text.size() == 3 || (text.size() == 4 && text.rfind("\xF4\x8F", 0) != 0))
        << text.size();
    if (c.cp == 0xE000) {
      EXPECT_EQ(text, "\xEE\x80\x80");
    }
    EXPECT_EQ(Utf8ToGbk(text), c.gbk);
  }
  // The euro is byte 0x80; pair A2E3 (the euro in GB18030) keeps its own
  // character so that both encode back as they came.
  EXPECT_EQ(GbkToUtf8("\x80"), "€");
  EXPECT_EQ(Utf8ToGbk("€"), "\x80");
  EXPECT_NE(GbkToUtf8("\xA2\xE3"), "€");
  EXPECT_EQ(Utf8ToGbk(GbkToUtf8("\xA2\xE3")), "\xA2\xE3");
  // GB18030's four-byte codes are not code page 936.
  EXPECT_EQ(GbkToUtf8("\x81\x30\x81\x30"), Mark(0x81) + "0" + Mark(0x81) + "0");
}

TEST(TextConversion, UnrepresentableOrMalformedUtf8BecomesQuestionMark) {
  const std::vector<ConversionCase> cases = {
      {"emoji",
       "a\xF0\x9F\x98\x80"
       "b",
       "a?b"},
      {"hangul",
       "\xED\x95\x9C"
       "下",
       "?\xCF\xC2"},
      {"only in GB18030's four-byte codes", "\xC2\x80", "?"},
      {"replacement character", "\xEF\xBF\xBD", "?"},
      {"private use outside the byte marks", "\xF4\x8F\xB8\x80", "?"},
      {"stray continuation byte",
       "a\x80"
       "b",
       "a?b"},
      {"cut-off sequence at end", "a\xE4\xB8", "a?"},
      {"cut-off sequence before ASCII", "\xE4\xB8z", "?z"},
      {"overlong slash", "\xC0\xAF", "??"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"invalid byte 0xFF", "\xFF", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
  }
}

// Every lead/trail pair is one character that encodes back to the same
// bytes, and converting does not depend on which thread runs it.
TEST(TextConversion, WholeDoubleByteRangeOnSeveralThreads) {
  std::string all;
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      all.push_back(static_cast<char>(lead));
      all.push_back(static_cast<char>(trail));
    }
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { results[t] = GbkToUtf8(all); });
  for (auto& t : threads) t.join();
  for (int t = 1; t < 4; ++t) EXPECT_EQ(results[t], results[0]);

  int characters = 0;
  for (std::size_t i = 0; i < all.size(); i += 2) {
    const std::string one = all.substr(i, 2);
    const std::string text = GbkToUtf8(one);
    const bool marked = text.find("\xF4\x8F\xBA") != std::string::npos ||
                        text.find("\xF4\x8F\xBB") != std::string::npos;
    if (!marked) ++characters;
    ASSERT_EQ(Utf8ToGbk(text), one)
        << "code " << std::hex
        << (static_cast<unsigned char>(one[0]) << 8 | static_cast<unsigned char>(one[1]));
  }
  EXPECT_EQ(characters, 126 * 190);
  EXPECT_EQ(Utf8ToGbk(results[0]), all);
}

// Any bytes at all come back from a round trip as they were: every one and
// two byte string, and text around them.
TEST(TextConversion, AnyBytesSurviveARoundTrip) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string bytes = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(Utf8ToGbk(GbkToUtf8(bytes)), bytes) << a << " " << b;
      ASSERT_EQ(Utf8ToGbk(GbkToUtf8(bytes.substr(1))), bytes.substr(1));
      const std::string framed = "\xCF\xC2" + bytes + "A|\r\n";
      ASSERT_EQ(Utf8ToGbk(GbkToUtf8(framed)), framed) << a << " " << b;
    }
}

TEST(TextBody, TakesTextUpToFirstZeroByte) {
  using namespace std::string_literals;
  EXPECT_EQ(BodyUpToZero("ab\0cd"s), "ab");
  EXPECT_EQ(BodyUpToZero("abc"), "abc");
  EXPECT_EQ(BodyUpToZero("\0abc"s), "");
  EXPECT_EQ(BytesToText("\xCF\xC2\xD4\xD8\0\xFF"s), "下载");
  EXPECT_EQ(BytesToText(""), "");
}

TEST(TextToNumber, DecimalNumberAtStart) {
  struct Case {
    const char* text;
    double number;
    std::int32_t integer;
  };
  const std::vector<Case> cases = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"3", 3, 3},
      {"3.9", 3.9, 3},
      {"2048.9", 2048.9, 2048},
      {"12abc", 12, 12},
      {"12KB", 12, 12},
      {"-3.9", -3.9, -3},
      {"+7", 7, 7},
      {"  42", 42, 42},
      {".5", 0.5, 0},
      {"5.", 5, 5},
      {".", 0, 0},
      {"-", 0, 0},
      {"1e5", 1, 1},
      {"0x10", 0, 0},
      {"inf", 0, 0},
      {"1,5", 1, 1},
      {"007", 7, 7},
      {"3000000000", 3e9, std::numeric_limits<std::int32_t>::max()},
      {"-3000000000", -3e9, std::numeric_limits<std::int32_t>::min()},
      {"下载", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.number);
    EXPECT_EQ(TextToInt(c.text), c.integer);
  }
  const std::string huge = "1" + std::string(400, '0');
  EXPECT_EQ(TextToInt(huge), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(TextToInt("-" + huge), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(TextToNumber("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(EncodeUrl, EscapesWhatIsUnsafeAndKeepsTheRest) {
  struct Case {
    const char* url;
    const char* encoded;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8080/jar/123.txt", "http://127.0.0.1:8080/jar/123.txt"},
      {"http://h/a?b=c&d=e#f", "http://h/a?b=c&d=e#f"},
      {"http://h/[x]@!$'()*+,;=~-._", "http://h/[x]@!$'()*+,;=~-._"},
      {"http://h/检查更新.txt", "http://h/%BC%EC%B2%E9%B8%FC%D0%C2.txt"},
      {"http://h/Kovrin宝盒V2.0.zip", "http://h/Kovrin%B1%A6%BA%D0V2.0.zip"},
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/%41%2f", "http://h/%41%2f"},
      {"http://h/100%", "http://h/100%25"},
      {"http://h/%4g", "http://h/%254g"},
      {"http://h/\"<>\\^`{|}", "http://h/%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"http://h/\t\x7F", "http://h/%09%7F"},
      // An unconvertible character must not become a query delimiter.
      {"http://h/a\xF0\x9F\x98\x80.zip", "http://h/a%3F.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(EncodeUrl(c.url), c.encoded);
  }
}

TEST(EncodeUrlSegment, KeepsEveryByteOfTheNameInsideTheSegment) {
  struct Case {
    const char* segment;
    const char* encoded;
  };
  const std::vector<Case> cases = {
      {"jar", "jar"},
      {"C#教程", "C%23%BD%CC%B3%CC"},
      {"100%41", "100%2541"},
      {"a?b=c&d", "a%3Fb%3Dc%26d"},
      {"a+b c", "a%2Bb%20c"},
      {"../x/y", "..%2Fx%2Fy"},
      {"A-Z_a.z~0", "A-Z_a.z~0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.segment);
    EXPECT_EQ(EncodeUrlSegment(c.segment), c.encoded);
  }
}

// A name that came in bytes that are not valid GBK goes back to the server
// with exactly those bytes.
TEST(EncodeUrl, InvalidBytesOfANameGoOutAsTheyCame) {
  const std::string name = GbkToUtf8(
      "\xCF\xC2\xFF\xB0"
      "0\x81");
  EXPECT_EQ(EncodeUrl("http://h/jar/" + name + ".zip"), "http://h/jar/%CF%C2%FF%B00%81.zip");
  EXPECT_EQ(EncodeUrlSegment(name), "%CF%C2%FF%B00%81");
  EXPECT_EQ(EncodeUrlSegment(GbkToUtf8("\xB0?\xFF#")), "%B0%3F%FF%23");
  // Encoding an encoded URL again changes nothing.
  const std::string once = EncodeUrl("http://h/视频 " + name + "?a=%41");
  EXPECT_EQ(EncodeUrl(once), once);
}

TEST(IsWebPageAddress, OnlyWebPagesAndTheBlankPage) {
  const struct {
    const char* address;
    bool page;
  } cases[] = {
      {"http://127.0.0.1/shipin/a.html", true},
      {"HTTPS://example.test/", true},
      {"about:blank", true},
      {"about:config", false},
      {"file:///etc/hostname", false},
      {"/etc/hostname", false},
      {"C:\\Windows\\win.ini", false},
      {"\\\\host\\share", false},
      {"file://host/share", false},
      {"smb://127.0.0.1/share", false},
      {"javascript:alert(1)", false},
      {" http://x/", false},
      {"http:/x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(common::IsWebPageAddress(c.address), c.page) << c.address;
}

// The refused address comes from a page: on the error page it is text, never
// markup of its own.
TEST(CannotOpenPage, NamesTheAddressAsText) {
  const std::string page = common::CannotOpenPageHtml("foo:\"><script>alert(1)</script>&x=资料");
  EXPECT_NE(page.find("<title>无法打开网页</title>"), std::string::npos);
  EXPECT_NE(
      page.find("<code>foo:&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;x=资料</code>"),
      std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST(CutGbk, NeverSplitsADoubleByteCharacter) {
  struct Case {
    std::string gbk;
    std::size_t max;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"abc", 0, ""},
      {"a\xCF\xC2", 2, "a"},
      {"a\xCF\xC2", 3, "a\xCF\xC2"},
      {"\xCF\xC2\xD4\xD8", 3, "\xCF\xC2"},
      {"\x81|x", 1, ""},  // "|" here is a trail byte
      {"\x81"
       "0x",
       1, "\x81"},  // a digit is not: the lead byte stands alone
      {"\xFF\xCF\xC2", 2, "\xFF"},
      {"\x80x", 1, "\x80"},  // the euro is one byte
      {"ab\xB0", 3, "ab\xB0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gbk + " max " + std::to_string(c.max));
    EXPECT_EQ(CutGbk(c.gbk, c.max), c.expected);
  }
}

TEST(Base64Decode, StrictStandardFormOnly) {
  struct Case {
    std::string text;
    bool ok;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"Zm9vYmFy", true, "foobar"},
      {"+/+/", true, "\xFB\xFF\xBF"},
      {"AAEC/w==", true, std::string("\x00\x01\x02\xFF", 4)},
      {"Zm9", false, ""},       // not a multiple of four
      {"Zm9vY", false, ""},     // nor here
      {"Zg=", false, ""},       // padding short
      {"Z===", false, ""},      // three "=" make no byte
      {"Zg==Zm9v", false, ""},  // "=" before the end
      {"Zm=v", false, ""},      // "=" inside a quad
      {"Zh==", false, ""},      // bits left over after "f"
      {"Zm9=", false, ""},      // the same with one "="
      {"Zm9v\r\n", false, ""},  // no line breaks
      {" Zm9v", false, ""},     // no blanks
      {"Zm9-", false, ""},      // not the URL alphabet
      {"Zm9\xCF", false, ""},   // nor other bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes = "untouched";
    EXPECT_EQ(Base64Decode(c.text, &bytes), c.ok);
    EXPECT_EQ(bytes, c.ok ? c.bytes : "untouched");
  }
}

}  // namespace
}  // namespace common
