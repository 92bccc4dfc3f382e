// The catalog line format on its own: GBK bodies in, list rows out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "common/split_text.h"
#include "common/text.h"

namespace {

using namespace std::string_literals;
using catalog::CatalogRow;
using catalog::ParseCatalog;

// One row of the parameterized table: a body as GBK bytes and the rows ParseCatalog must give for
// it, in file order. `what` names the case in failure output.
struct ParseCase {
  const char* what;
  std::string body;  // GBK bytes
  std::vector<CatalogRow> rows;
};

// Found by argument-dependent lookup in this namespace, so a failing case prints as its
// description rather than as its raw GBK bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

// Lets cases be written as UTF-8 source text while the parser still gets GBK bytes, as a fetched
// body would be.
std::string Gbk(const std::string& utf8) { return common::Utf8ToGbk(utf8); }

class ParseCatalogTest : public ::testing::TestWithParam<ParseCase> {};

// Each case is compared whole, so a row too many, a row too few or a changed cell fails alike.
TEST_P(ParseCatalogTest, GivesTheRows) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(ParseCatalog(c.body), c.rows) << c.what;
}

// Each case pins one rule of the format. Only CR LF ends a line. A "|" separates fields unless a
// high-bit byte takes it along. A zero byte ends the body. The second cell gets "KB" whenever that
// field is present. For "a|1|t|" the empty rest after the last "|" is no field, yet the row still
// has four cells, the last empty.
const ParseCase kCases[] = {
    {"two lines, each ended by CR LF: no third row",
     Gbk("资源A|12|2013-01-02|好\r\nB包|3|2013-02-03|谢谢\r\n"),
     {{"资源A", "12KB", "2013-01-02", "好"}, {"B包", "3KB", "2013-02-03", "谢谢"}}},
    {"last line without CR LF",
     "a|1|t|r\r\nb|2|u|s",
     {{"a", "1KB", "t", "r"}, {"b", "2KB", "u", "s"}}},
    {"fields after the fourth are ignored", "a|1|t|r|extra|more\r\n", {{"a", "1KB", "t", "r"}}},
    {"an empty size field reads KB", "a||t|r\r\n", {{"a", "KB", "t", "r"}}},
    {"one trailing | after the third field: three fields, last cell empty",
     "a|1|t|\r\n",
     {{"a", "1KB", "t", ""}}},
    {"two trailing | after the third field: fourth field empty",
     "a|1|t||\r\n",
     {{"a", "1KB", "t", ""}}},
    {"a lone LF is no separator", "a|1|t|r\nb|2|u|s\r\n", {{"a", "1KB", "t", "r\nb"}}},
    {"a lone CR is no separator", "a|1|t|r\rb|2\r\n", {{"a", "1KB", "t", "r\rb"}}},
    {"empty lines give no row", "\r\n\r\na|1|t|r\r\n\r\n", {{"a", "1KB", "t", "r"}}},
    {"short lines keep their row; missing cells stay empty",
     "name\r\nname|\r\nname|5\r\n|\r\n",
     {{"name", "", "", ""}, {"name", "", "", ""}, {"name", "5KB", "", ""}, {"", "", "", ""}}},
    {"a leading | gives an empty first field", "|1|t|r\r\n", {{"", "1KB", "t", "r"}}},
    {"an HTML error page gives whatever rows its lines give",
     "<html>\r\n<body>404 Not Found</body>\r\n</html>\r\n",
     {{"<html>", "", "", ""}, {"<body>404 Not Found</body>", "", "", ""}, {"</html>", "", "", ""}}},
    {"a GBK trail byte equal to | stays inside its character",
     "\x81\x7C|1|t|r\r\n",  // U+4E85, whose second GBK byte is 0x7C
     {{"亅", "1KB", "t", "r"}}},
    {"invalid GBK bytes are kept, each as its private-use mark",
     "\xFF\xFF|1|t|r\r\n",
     {{"\xF4\x8F\xBB\xBF\xF4\x8F\xBB\xBF", "1KB", "t", "r"}}},
    {"a byte with its high bit set takes the | after it along, even when invalid",
     "\xFF|x|1|t|r\r\n",
     {{"\xF4\x8F\xBB\xBF|x", "1KB", "t", "r"}}},
    {"a zero byte ends the text",
     "a|1|t|r\r\nb|2|u|s\0c|3|v|w\r\n"s,
     {{"a", "1KB", "t", "r"}, {"b", "2KB", "u", "s"}}},
    {"an empty body gives no rows", "", {}},
};

// Runs GivesTheRows once for each entry of kCases, under the prefix Lines.
INSTANTIATE_TEST_SUITE_P(Lines, ParseCatalogTest, ::testing::ValuesIn(kCases));

// The one-pass parse against the rule it must keep: lines split on CR LF,
// fields on "|", both with SplitText's stepping over high bytes. Random
// bodies made of the bytes that matter (separators, lead and trail bytes,
// invalid bytes) find any place where the two scans fall out of step.
std::vector<CatalogRow> ParseBySplitting(std::string_view body) {
  std::vector<CatalogRow> rows;
  // The cut at the first zero byte comes before any split, as in the parser, so nothing after a
  // zero byte can form a row.
  for (const std::string& line : common::SplitText(common::BodyUpToZero(body), "\r\n")) {
    std::vector<std::string> fields = common::SplitText(line, "|");
    // An empty line gives no row, matching the parser, which opens a row only when it adds a
    // field.
    if (fields.empty()) continue;
    CatalogRow row;
    // Only the first four fields fill cells. Index 1 gets "KB" after conversion, so an empty but
    // present size field still reads "KB".
    for (std::size_t i = 0; i < std::min<std::size_t>(fields.size(), 4); ++i)
      row[i] = common::GbkToUtf8(fields[i]) + (i == 1 ? "KB" : "");
    rows.push_back(row);
  }
  return rows;
}

TEST(ParseCatalogRandomTest, AgreesWithSplittingLineByLine) {
  // Pieces rather than single bytes, so that separators come both whole and broken apart. High
  // bytes also land right before "|", "\r" and the zero byte.
  const std::string alphabet[] = {"\r\n",
                                  "\r",
                                  "\n",
                                  "|",
                                  "a",
                                  "7",
                                  "\x81",
                                  "\x7C",
                                  "\xB0\xA1",
                                  "\xFF",
                                  "\x80",
                                  "\xFE",
                                  std::string(1, '\0')};
  // A fixed seed makes every run test the same 3000 bodies, so a failing round number can be
  // replayed. The uint32_t arithmetic wraps modulo 2^32.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    // From 0 to 23 pieces, so the empty body is among those tested.
    const int parts = static_cast<int>(next() % 24);
    // The shift drops the low bits, which in a power-of-two modulus generator repeat with short
    // periods.
    for (int i = 0; i < parts; ++i) body += alphabet[(next() >> 8) % std::size(alphabet)];
    // ASSERT stops at the first disagreement and reports its round.
    ASSERT_EQ(ParseCatalog(body), ParseBySplitting(body)) << "round " << round;
  }
}

}  // namespace
