// common/crypto.h on Windows' CNG (bcrypt.dll): SHA-256 and ECDSA P-256.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/crypto.h"

namespace common {
namespace {

// NTSTATUS values of zero or more are success or informational codes; negative values are errors.
bool Ok(NTSTATUS status) { return status >= 0; }

// CNG declares its input buffers as non-const PUCHAR, hence the const_cast.
PUCHAR Bytes(std::string_view s) { return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())); }

// One algorithm provider or key, closed with its owner.
class Provider {
 public:
  // When opening fails the handle stays null, so get() reports the failure and the destructor
  // closes nothing.
  explicit Provider(LPCWSTR algorithm) {
    if (!Ok(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0))) handle_ = nullptr;
  }
  ~Provider() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// SHA-256 over pieces given one after another.
class Hash {
 public:
  // A provider that failed to open leaves handle_ null, and then every Update and Final returns
  // false.
  Hash() : provider_(BCRYPT_SHA256_ALGORITHM) {
    if (!provider_.get() ||
        !Ok(BCryptCreateHash(provider_.get(), &handle_, nullptr, 0, nullptr, 0, 0)))
      handle_ = nullptr;
  }
  ~Hash() {
    if (handle_) BCryptDestroyHash(handle_);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  // Slices of at most 1 << 30 bytes fit a ULONG: 3 GiB goes in as three 1 GiB calls. An empty
  // input makes one zero-length call and returns true. A null handle skips the loop and returns
  // false.
  bool Update(std::string_view bytes) {
    // ULONG lengths: feed a huge piece in slices.
    while (handle_) {
      const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
      if (!Ok(BCryptHashData(handle_, Bytes(bytes), static_cast<ULONG>(piece), 0))) return false;
      bytes.remove_prefix(piece);
      if (bytes.empty()) return true;
    }
    return false;
  }
  bool Final(std::array<std::uint8_t, 32>* digest) {
    return handle_ && Ok(BCryptFinishHash(handle_, digest->data(), 32, 0));
  }

 private:
  // Declared before handle_, so the hash object is destroyed before its provider is closed.
  Provider provider_;
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace

std::array<std::uint8_t, 32> Sha256(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  Hash hash;
  // Any failure returns 32 zero bytes.
  if (!hash.Update(bytes) || !hash.Final(&digest)) digest.fill(0);
  return digest;
}

bool Sha256FileHex(const std::string& path, std::string* hex) {
  // Paths inside the program are UTF-8 on every platform.
  const std::filesystem::path file(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  Hash hash;
  std::vector<char> chunk(64 * 1024);
  // Each read takes up to 64 KiB and gcount gives what arrived. The short last read sets eof and
  // ends the loop, and the eof test below tells that apart from a read error.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!hash.Update(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount()))))
      return false;
  }
  if (!in.eof()) return false;
  std::array<std::uint8_t, 32> digest{};
  if (!hash.Final(&digest)) return false;
  static constexpr char kDigits[] = "0123456789abcdef";
  hex->clear();
  for (std::uint8_t b : digest) {
    hex->push_back(kDigits[b >> 4]);
    hex->push_back(kDigits[b & 0x0f]);
  }
  return true;
}

bool VerifySignature(std::string_view publicKey, std::string_view message,
                     std::string_view signature) {
  // The length checks come before publicKey[0] is read.
  if (publicKey.size() != kPublicKeyBytes || signature.size() != kSignatureBytes) return false;
  if (static_cast<unsigned char>(publicKey[0]) != 0x04) return false;  // uncompressed only

  Hash hash;
  std::array<std::uint8_t, 32> digest{};
  if (!hash.Update(message) || !hash.Final(&digest)) return false;

  Provider ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!ecdsa.get()) return false;
  // The public blob: its header, then X and Y without the leading 0x04.
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
  // The magic names a P-256 public key, and 32 is the byte length of each coordinate.
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, publicKey.data() + 1, 64);
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!Ok(BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob.data(),
                              static_cast<ULONG>(blob.size()), 0)))
    return false;
  // CNG verifies a digest, not a message, so the SHA-256 computed above is passed. The signature
  // goes in as the raw 64 bytes of r and s.
  const NTSTATUS status = BCryptVerifySignature(key, nullptr, digest.data(), 32, Bytes(signature),
                                                static_cast<ULONG>(signature.size()), 0);
  // The key is destroyed on both outcomes before the status is tested.
  BCryptDestroyKey(key);
  // Only exact success counts; Ok alone would also accept positive informational codes.
  return Ok(status) && status == 0;
}

}  // namespace common
