// Whether a downloaded package is the zip it claims to be: its central
// directory reads, and every entry inflates to its stated length and CRC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace downloads {

enum class ZipVerdict {
  Sound,     // every entry read back whole with its CRC
  NotZip,    // no central directory (an error page, a cut file)
  Damaged,   // an entry cannot be read, ends short or fails its CRC
  TooLarge,  // entries (count or bytes) past the bounds: checked no further
};

struct ZipBounds {
  std::uint64_t maxEntries = 1 << 20;
  // Inflated bytes read in all; a zip bomb states or expands to far more.
  std::uint64_t maxExpandedBytes = std::uint64_t{64} << 30;
};

// Bounds for a package of `fileBytes`: one hundred times its size and 64
// MiB more, far beyond what real packages expand to.
ZipBounds BoundsForPackage(std::uint64_t fileBytes);

// The checks on a file (UTF-8 path) and on bytes in memory. Each entry is
// streamed through a fixed buffer; nothing is allocated after its size.
// Entries that are encrypted or packed by a method the library cannot
// inflate are passed over: their CRC cannot be checked here.
ZipVerdict CheckZipFile(const std::string& path, const ZipBounds& bounds);
ZipVerdict CheckZipBytes(std::string_view bytes, const ZipBounds& bounds);

// The check the program runs on a finished package: CheckZipFile with the
// bounds of its size is Sound.
bool PackageIsSound(const std::string& path);

// Whether `path` names a package the check applies to (a ".zip", any case).
bool IsZipPackage(const std::string& path);

}  // namespace downloads
