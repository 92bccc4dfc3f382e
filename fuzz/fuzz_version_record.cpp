// A version record (any bytes a server sends as update.txt) through the
// updater's checks: its split, the signature check with the demo key, the
// digest field and the version comparison. A record that passes as signed
// names a digest; no text offers an update to itself; time and memory stay
// in proportion to the record (a version file is at most 64 KiB).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/split_text.h"
#include "common/text.h"
#include "common/version.h"
#include "fuzz/fuzz_check.h"
#include "updater/updater.h"

namespace {
constexpr const char* kDemoKey =
    "BI+PmjdQ3fbkB4A33+NPrptkJ3UlA1c4sf85iqs2yK4Q+KbFdV4V25gKZ/CjrbXxJ5fossDWwwKloKp6/pnxYwk=";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> fields = common::SplitText(common::BodyUpToZero(body), "|");
  const auto signature = updater::CheckRecordSignature(fields, kDemoKey);
  if (signature == updater::RecordSignature::Verified) {
    FUZZ_CHECK(fields.size() >= 5);
    const auto digest = updater::AnnouncedDigest(fields[3]);
    FUZZ_CHECK(digest && digest->size() == 64);
  }
  if (fields.size() > 3) {
    const auto digest = updater::AnnouncedDigest(fields[3]);
    FUZZ_CHECK(!digest || digest->empty() || digest->size() == 64);
  }
  if (fields.size() > 1) {
    FUZZ_CHECK(!common::OffersUpdate(fields[1], fields[1]));
    (void)common::OffersUpdate(fields[1], "V2.0");
  }
  return 0;
}
