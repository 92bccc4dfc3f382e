// Version texts of the version records ("V2.0", "V2.1", ...).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace common {

// The numbers of a version text: "V" or "v", then numbers joined by ".",
// nothing else ("V2.1" -> {2, 1}); nullopt for any other text.
std::optional<std::vector<long long>> VersionNumbers(std::string_view text);

// Whether a version record's version text offers an update over `builtIn`:
// the same bytes never do; an older version (number by number, missing
// numbers counting as 0: V1.9 < V2.0 = V2 < V2.0.1 < V2.1 < V10.0) does not
// either, so a replayed old record cannot take the program back. Anything
// else does, as every other text did before versions were compared.
bool OffersUpdate(std::string_view announced, std::string_view builtIn);

}  // namespace common
