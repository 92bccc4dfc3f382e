/*
 * Checks each text rule of transfer_rules.h against tables of inputs and expected outputs, with no
 * network or file access. Each TEST covers one function, runs every row through it and prints the
 * row's input on failure, so a failing row names itself. The rows include edge inputs: dots in
 * folder names, bracketed IPv6 hosts, slashes inside queries, Content-Range numbers at the 64-bit
 * limit, and Location values with blanks, escapes and raw non-ASCII bytes.
 */
#include "downloads/engine/transfer_rules.h"

#include <gtest/gtest.h>

namespace downloads::engine::detail {
namespace {

TEST(TransferRulesTest, NumberedPathPutsTheCounterBeforeTheExtension) {
  struct Case {
    std::string path;
    int n;
    std::string expected;
  };
  // The last rows show that "\\" also separates folders, and that a name that is only ".zip" has
  // no stem, so the counter goes at the end.
  const Case cases[] = {
      {"/d/a.zip", 0, "/d/a.zip"},
      {"/d/a.zip", 1, "/d/a(1).zip"},
      {"/d/a.zip", 99, "/d/a(99).zip"},
      {"/d/a.tar.gz", 2, "/d/a.tar(2).gz"},
      {"/d/noext", 3, "/d/noext(3)"},
      {"/d.dir/noext", 1, "/d.dir/noext(1)"},  // a dot in the folder is no extension
      {"C:\\x.y\\pkg", 1, "C:\\x.y\\pkg(1)"},
      {"/d/.zip", 1, "/d/.zip(1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberedPath(c.path, c.n), c.expected) << c.path << " " << c.n;
  }
}

TEST(TransferRulesTest, ProxyAddressGetsAnExplicitPort) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"proxy.example", "http://proxy.example:80"},
      {"proxy.example:3128", "http://proxy.example:3128"},
      {"http://10.0.0.1", "http://10.0.0.1:80"},
      {"http://10.0.0.1:8080/", "http://10.0.0.1:8080/"},
      {"[::1]", "http://[::1]:80"},
      {"[::1]:81", "http://[::1]:81"},
  };
  for (const auto& [setting, expected] : cases) {
    EXPECT_EQ(ProxyAddress(setting), expected) << setting;
  }
}

TEST(TransferRulesTest, RefererIsTheUrlUpToItsLastSlash) {
  // The second row shows that slashes inside the query do not count as the path's last slash.
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/jar/a.zip", "http://h/jar/"},
      {"http://h/a.zip?from=/x/y", "http://h/"},
      {"http://h:8080/", "http://h:8080/"},
      {"http://h", "http://h/"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(RefererFor(url), expected) << url;
}

TEST(TransferRulesTest, ContentRangeParsing) {
  struct Case {
    std::string value;
    bool valid;
    std::int64_t first, last, total;
  };
  // In the last rows, 9223372036854775807 is the largest int64, so last + 1 would overflow and the
  // range is refused, while one less passes; a total of 2^63 and a twenty-digit first do not fit
  // in int64 at all.
  const Case cases[] = {
      {"bytes 100-199/200", true, 100, 199, 200},
      {"Bytes 0-0/*", true, 0, 0, -1},
      {"bytes */500", true, -1, -1, 500},
      {"bytes 5-4/10", false, -1, -1, -1},   // reversed
      {"bytes 5-10/10", false, -1, -1, -1},  // past the total
      {"bytes 5-/10", false, -1, -1, -1},
      {"items 0-1/2", false, -1, -1, -1},
      {"bytes */*", false, -1, -1, -1},
      {"", false, -1, -1, -1},
      // Server numbers at the edge of 64 bits: a part whose length would
      // overflow, and numbers past it.
      {"bytes 0-9223372036854775807/*", false, -1, -1, -1},
      {"bytes 0-9223372036854775806/*", true, 0, 9223372036854775806, -1},
      {"bytes 0-1/9223372036854775808", false, -1, -1, -1},
      {"bytes 99999999999999999999-1/2", false, -1, -1, -1},
  };
  for (const Case& c : cases) {
    const ContentRange r = ParseContentRange(c.value);
    EXPECT_EQ(r.valid, c.valid) << c.value;
    // For invalid results only `valid` is compared; their numbers are not checked.
    if (!c.valid) continue;
    EXPECT_EQ(r.first, c.first) << c.value;
    EXPECT_EQ(r.last, c.last) << c.value;
    EXPECT_EQ(r.total, c.total) << c.value;
  }
}

TEST(TransferRulesTest, LocationsResolveAgainstTheUrlFetched) {
  // The base has a port and a query, so the rows show the port kept in the origin and the query
  // dropped or replaced.
  const std::string base = "http://h:81/a/b/c.zip?q=1";
  // "../../../d.zip" climbs past the root and stops at "/"; "  d e.zip " is trimmed and its inner
  // blank encoded; in the row with escapes, the existing "%" escapes are kept while the raw bytes
  // and the blank in the query are encoded.
  const std::pair<std::string, std::string> cases[] = {
      {"d.zip", "http://h:81/a/b/d.zip"},
      {"../d.zip", "http://h:81/a/d.zip"},
      {"../../../d.zip", "http://h:81/d.zip"},
      {"./x/./y/../d.zip", "http://h:81/a/b/x/d.zip"},
      {"/d.zip", "http://h:81/d.zip"},
      {"?r=2", "http://h:81/a/b/c.zip?r=2"},
      {"//other/d.zip", "http://other/d.zip"},
      {"https://other/d.zip#part", "https://other/d.zip"},
      {"  d e.zip ", "http://h:81/a/b/d%20e.zip"},
      {"/%C4%E3/\xc4\xe3.zip?a=b c", "http://h:81/%C4%E3/%C4%E3.zip?a=b%20c"},
      {"", ""},
      {"#only", ""},
  };
  for (const auto& [location, expected] : cases) {
    EXPECT_EQ(ResolveLocation(base, location), expected) << location;
  }
  // A base without a path resolves as if its path were "/"; a base without "://" gives an empty
  // result.
  EXPECT_EQ(ResolveLocation("http://h", "d.zip"), "http://h/d.zip");
  EXPECT_EQ(ResolveLocation("not a url", "d.zip"), "");
}

}  // namespace
}  // namespace downloads::engine::detail
