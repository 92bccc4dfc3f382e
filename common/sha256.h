// SHA-256 (FIPS 180-4), small and dependency-free, to check that a
// downloaded package is the one the server announced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // The digest of everything given so far; the object must not be updated
  // afterwards.
  std::array<std::uint8_t, 32> Final();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t totalBytes_ = 0;
};

// The digest as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);
// The digest of a file's contents (UTF-8 path), as 64 lower-case hex digits;
// false when the file cannot be read to its end.
bool Sha256FileHex(const std::string& path, std::string* hex);
// True for exactly 64 hex digits, either case.
bool IsSha256Hex(std::string_view text);

}  // namespace common
