// common/crypto.h on OpenSSL's libcrypto (3.x, its EVP interface).
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "common/crypto.h"

namespace common {
namespace {

// One deleter with an overload for each libcrypto type, so each Owned<T> frees its object with
// that type's own free function.
struct Free {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// size is the length libcrypto reports; for SHA-256 it is 32, giving 64 hex digits.
std::string ToHex(const unsigned char* digest, unsigned int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 0x0f]);
  }
  return hex;
}

// A P-256 public key from its uncompressed point; null when the bytes are no
// point on the curve.
Owned<EVP_PKEY> PublicKey(std::string_view point) {
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  // The group name and point are copied into writable buffers because the OSSL_PARAM constructors
  // take non-const pointers. "prime256v1" is libcrypto's name for P-256.
  char group[] = "prime256v1";
  std::vector<unsigned char> pub(Bytes(point), Bytes(point) + point.size());
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size()),
      OSSL_PARAM_construct_end()};
  EVP_PKEY* key = nullptr;
  // The key exists only after this succeeds; wrapping it next means every later return frees it.
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(params)) != 1)
    return nullptr;
  Owned<EVP_PKEY> owned(key);
  // fromdata takes the bytes as given; the point must really lie on the curve.
  Owned<EVP_PKEY_CTX> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  // A public-key check rejects a point that is not on the curve, so null comes back for it.
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return owned;
}

// r||s as the DER structure libcrypto verifies.
std::vector<unsigned char> DerSignature(std::string_view rs) {
  Owned<ECDSA_SIG> sig(ECDSA_SIG_new());
  // r is the first 32 big-endian bytes and s the next 32.
  Owned<BIGNUM> r(BN_bin2bn(Bytes(rs), 32, nullptr));
  Owned<BIGNUM> s(BN_bin2bn(Bytes(rs) + 32, 32, nullptr));
  // If set0 fails, r and s are still held by their Owned wrappers and are freed.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return {};
  // After a successful set0 the signature owns r and s, so releasing them here prevents a double
  // free.
  static_cast<void>(r.release());  // now owned by sig
  static_cast<void>(s.release());
  // A null output pointer only asks for the DER length. The second call writes the bytes and
  // advances out.
  const int size = i2d_ECDSA_SIG(sig.get(), nullptr);
  if (size <= 0) return {};
  std::vector<unsigned char> der(static_cast<std::size_t>(size));
  unsigned char* out = der.data();
  if (i2d_ECDSA_SIG(sig.get(), &out) != size) return {};
  return der;
}

}  // namespace

std::array<std::uint8_t, 32> Sha256(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int size = 0;
  // On failure the zero-initialised digest comes back as all zeros; the reported size is not used.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return digest;
}

bool Sha256FileHex(const std::string& path, std::string* hex) {
  // Paths inside the program are UTF-8 on every platform.
  const std::filesystem::path file(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
  std::vector<char> chunk(64 * 1024);
  // Same loop as the CNG version: 64 KiB reads, with gcount covering the short last read, and eof
  // then separates end of file from a read error.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<std::size_t>(in.gcount())) != 1)
      return false;
  }
  if (!in.eof()) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return false;
  *hex = ToHex(digest, size);
  return true;
}

bool VerifySignature(std::string_view publicKey, std::string_view message,
                     std::string_view signature) {
  if (publicKey.size() != kPublicKeyBytes || signature.size() != kSignatureBytes) return false;
  Owned<EVP_PKEY> key = PublicKey(publicKey);
  if (!key) return false;
  const std::vector<unsigned char> der = DerSignature(signature);
  if (der.empty()) return false;
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  // Unlike the CNG path, DigestVerify hashes the message itself with SHA-256, so no digest is
  // computed first.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    return false;
  // EVP_DigestVerify returns 1 for a valid signature, 0 for a mismatch and a negative value for
  // other errors; only 1 counts as valid.
  return EVP_DigestVerify(ctx.get(), der.data(), der.size(), Bytes(message), message.size()) == 1;
}

}  // namespace common
