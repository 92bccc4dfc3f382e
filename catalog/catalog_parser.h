// A fetched catalog body into the rows of the catalog list.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "host/list_rows.h"

namespace catalog {

// The four cells of one 超级列表框1 row: name, size text ("...KB"), update
// time, remark.
using CatalogRow = std::array<std::string, 4>;
// A fetched catalog body (GBK, up to its first zero byte) as rows, in file
// order. A line with fewer than four fields keeps its missing cells empty;
// an empty line gives no row; fields after the fourth are ignored.
std::vector<CatalogRow> ParseCatalog(std::string_view body);
// The same rows in one buffer, as the catalog list takes them: one pass over
// the body, no string per field.
host::ListRows ParseCatalogRows(std::string_view body);

}  // namespace catalog
