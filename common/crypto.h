// Digests and signature checks on the platform's own cryptography: OpenSSL's
// libcrypto on Linux (crypto_openssl.cpp), CNG on Windows (crypto_cng.cpp).
// Nothing here is computed by hand; this header names no library type.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// SHA-256 of `bytes`.
std::array<std::uint8_t, 32> Sha256(std::string_view bytes);
// The digest as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);
// The digest of a file's contents (UTF-8 path), as 64 lower-case hex digits;
// false when the file cannot be read to its end.
bool Sha256FileHex(const std::string& path, std::string* hex);
// True for exactly 64 hex digits, either case.
bool IsSha256Hex(std::string_view text);

// The length of the raw forms VerifySignature takes.
inline constexpr std::size_t kPublicKeyBytes = 65;  // 0x04, X, Y
inline constexpr std::size_t kSignatureBytes = 64;  // r, s

// True when `signature` (r then s, 32 bytes each, big-endian) is an ECDSA
// P-256 signature with SHA-256 over `message` by the holder of `publicKey`
// (an uncompressed point: 0x04, X, Y). False for anything else, including a
// key or signature of the wrong length or not on the curve.
bool VerifySignature(std::string_view publicKey, std::string_view message,
                     std::string_view signature);

}  // namespace common
