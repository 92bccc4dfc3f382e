#include "catalog/catalog_parser.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/text.h"

namespace catalog {

namespace {

constexpr int kCatalogColumns = static_cast<int>(std::tuple_size_v<CatalogRow>);

// The first "|" or "\r" in [p, end), or end: eight bytes at a time, then
// byte by byte. In a word, a byte equal to c is a zero byte of
// word ^ (c in every byte), and the lowest flagged byte of the zero-byte test
// is exact (only bytes above a zero byte can be flagged falsely).
const char* NextBarOrCr(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    auto zeroBytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const std::uint64_t hits = zeroBytes(word ^ (kOnes * '|')) | zeroBytes(word ^ (kOnes * '\r'));
      if (hits) return p + std::countr_zero(hits) / 8;
      p += sizeof word;
    }
  }
  while (p < end && *p != '|' && *p != '\r') ++p;
  return p;
}

// Whether the byte at q is the second byte of a double-byte step that began
// at or after `start`, a point where a character begins. A byte without the
// high bit always ends a step (alone or as a trail), so a character begins
// right after it: q is a trail exactly when an odd number of high-bit bytes
// lies between the last such byte (or start) and q.
bool IsStepTrail(const char* start, const char* q) {
  std::size_t high = 0;
  while (q > start && (static_cast<unsigned char>(q[-1]) & 0x80)) {
    --q;
    ++high;
  }
  return high % 2 == 1;
}

}  // namespace

host::ListRows ParseCatalogRows(std::string_view body) {
  const std::string_view text = common::BodyUpToZero(body);
  host::ListRows rows(kCatalogColumns);
  // Sizes from a typical line of about 50 bytes, whose cells in UTF-8 take
  // a little more; the rest grows as needed.
  rows.Reserve(text.size() / 40 + 1, text.size() + text.size() / 4);
  // One scan finds both the line ends and the "|" between fields, on the GBK
  // bytes: a byte with its high bit set starts a double-byte character and
  // the byte after it (a trail byte may look like "|" or "\r") is stepped
  // over with it, as SplitText does. Each field is converted straight into
  // the row store.
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* field = p;  // start of the current field
    int fields = 0;
    bool rowOpen = false;
    auto addField = [&](const char* fieldEnd) {
      if (!rowOpen) {
        rows.BeginRow();
        rowOpen = true;
      }
      const int index = fields++;
      if (index >= kCatalogColumns) return;
      const std::string_view bytes(field, static_cast<std::size_t>(fieldEnd - field));
      rows.AddCellWith(common::MaxUtf8OfGbk(bytes.size()) + 2, [&](char* out) {
        out = common::WriteGbkAsUtf8(out, bytes);
        // A present but empty size field still reads "KB".
        if (index == 1) {
          *out++ = 'K';
          *out++ = 'B';
        }
        return out;
      });
    };
    bool lineEnded = false;
    while (p < end) {
      // A character begins at p. A "|" or "\r" stepped over as the second
      // byte of a double-byte character is none.
      const char* q = NextBarOrCr(p, end);
      if (q == end) {
        p = end;
        break;
      }
      if (IsStepTrail(p, q)) {
        p = q + 1;
        continue;
      }
      p = q;
      if (*p == '\r') {
        if (p + 1 < end && p[1] == '\n') {
          // The rest after the last "|" is a field only when not empty.
          if (p > field) addField(p);
          p += 2;
          lineEnded = true;
          break;
        }
        ++p;
      } else {
        addField(p);
        field = ++p;
      }
    }
    if (!lineEnded && p > field) addField(p);  // the last line, without a line end
    if (rowOpen) rows.EndRow();                // an empty line gives no row
  }
  return rows;
}

std::vector<CatalogRow> ParseCatalog(std::string_view body) {
  const host::ListRows parsed = ParseCatalogRows(body);
  std::vector<CatalogRow> rows(parsed.Count());
  for (int row = 0; row < parsed.Count(); ++row)
    for (int col = 0; col < kCatalogColumns; ++col) rows[row][col] = parsed.Cell(row, col);
  return rows;
}

}  // namespace catalog
