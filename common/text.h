// Text at the boundary. Inside the program text is UTF-8; everything that
// crosses the boundary (HTTP bodies, URLs, the INI file, Windows ANSI calls)
// is code page 936 (GBK). Conversions never crash or hang on bad input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// Code page 936 as Windows has it: bytes 0x00-0x7F are ASCII, byte 0x80 is
// the euro sign, and a lead byte 0x81-0xFE followed by a trail byte
// 0x40-0x7E or 0x80-0xFE is one double-byte character. Every other byte
// (0xFF, a lead byte at the end or before a byte that cannot be a trail
// byte such as a digit, a blank or a line end) is invalid on its own; the
// byte after it starts the next character.
//
// Invalid bytes survive a round trip: each decodes to the private-use code
// point kGbkByteMarkBase + byte and encodes back to that byte. The marks lie
// in Supplementary Private Use Area-B, which code page 936 never produces,
// and stop short of its last two code points, which are noncharacters. A
// name the server sends in bytes that are not valid GBK therefore goes back
// to it (in a URL, in the INI file) exactly as it came. Displays show a mark
// as any character without a glyph.
inline constexpr char32_t kGbkByteMarkBase = 0x10FE00;

// Builds the code page 936 tables now (a few milliseconds) rather than at
// the first conversion; safe to call from any thread, any number of times.
void PrepareGbkTables();

// GBK bytes to UTF-8. Lossless: Utf8ToGbk(GbkToUtf8(b)) == b for any bytes.
std::string GbkToUtf8(std::string_view gbk);
// GbkToUtf8(gbk) appended to `out`, without a string of its own.
void AppendGbkAsUtf8(std::string* out, std::string_view gbk);
// The most bytes of UTF-8 that `gbkBytes` bytes of GBK make: a byte kept as
// a mark takes four.
constexpr std::size_t MaxUtf8OfGbk(std::size_t gbkBytes) { return 4 * gbkBytes; }
// GbkToUtf8(gbk) written at `out`, which has room for
// MaxUtf8OfGbk(gbk.size()) bytes; returns the end of what was written.
char* WriteGbkAsUtf8(char* out, std::string_view gbk);
// UTF-8 to GBK bytes. A character code page 936 cannot hold (or malformed
// UTF-8, U+FFFD included) becomes "?"; a byte mark becomes its byte.
std::string Utf8ToGbk(std::string_view utf8);

// Length (1 or 2) of the character of GBK bytes that starts at `i`, by the
// rules above.
std::size_t GbkCharLength(std::string_view gbk, std::size_t i);

// A fetched body taken as GBK text up to its first zero byte, as GBK bytes.
std::string_view BodyUpToZero(std::string_view bytes);
// A fetched body as UTF-8 text: GBK up to the first zero byte.
std::string BytesToText(std::string_view bytes);

// The decimal number at the start of the text (optional sign, digits, an
// optional fraction); empty or non-numeric text gives 0. Leading ASCII
// blanks are skipped; no exponent, hexadecimal, "inf" or "nan" forms.
double TextToNumber(std::string_view text);
// TextToNumber truncated toward zero, clamped to the 32-bit range.
std::int32_t TextToInt(std::string_view text);

// A URL from UTF-8 text: non-ASCII characters go out as their GBK bytes
// (a byte mark as its byte), percent-encoded, as do spaces and other bytes
// unsafe in a URL. Existing "%XX" escapes and the URL's delimiters are kept
// as they are, so encoding a URL twice changes nothing more.
std::string EncodeUrl(std::string_view utf8Url);

// One path segment of a URL from UTF-8 text (a folder or a resource name):
// its GBK bytes (a byte mark as its byte) with every byte outside the unreserved set (letters,
// digits,
// "-", ".", "_", "~") percent-encoded, so "#", "?", "%", "+", "/" and blanks
// stay part of the name.
std::string EncodeUrlSegment(std::string_view utf8Segment);

// Whether a browser box may show the address: a web page (http: or https:,
// any case) or "about:blank". Addresses come from servers over plain HTTP;
// any other scheme would read local files or start other programs.
bool IsWebPageAddress(std::string_view address);

// Cuts GBK bytes to at most `maxBytes` without splitting a double-byte
// character.
std::string_view CutGbk(std::string_view gbk, std::size_t maxBytes);

// The bytes of standard base64 text ("A-Za-z0-9+/", padded with "=" to a
// multiple of four, nothing else: no blanks, no line breaks); false for any
// other text, so that a damaged field never passes for other bytes.
bool Base64Decode(std::string_view text, std::string* bytes);

}  // namespace common
