/*
 * Holds one EC P-256 key, either generated or read from a PEM file, in a Key owned through
 * unique_ptr and freed by EVP_PKEY_free. PublicKeyBase64 exports the 65-byte uncompressed point.
 * Sign makes a DER ECDSA signature over SHA-256, unpacks r and s into fixed 32-byte halves, and
 * base64-encodes those 64 bytes.
 */
#include "tests/support/test_signer.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace testing_support {

struct TestSigner::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

std::string Base64(const unsigned char* bytes, std::size_t size) {
  // EVP_EncodeBlock writes 4 characters per started group of 3 bytes, plus a closing zero. For 64
  // bytes, that is 4 * 22 = 88 characters and 1 zero; the returned length leaves out the zero.
  std::vector<unsigned char> out(4 * ((size + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), bytes, static_cast<int>(size));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

}  // namespace

TestSigner::TestSigner() : key_(std::make_unique<Key>()) {
  key_->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!key_->pkey) throw std::runtime_error("cannot make a P-256 key");
}

TestSigner::TestSigner(const std::string& pemFile) : key_(std::make_unique<Key>()) {
  std::FILE* f = std::fopen(pemFile.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + pemFile);
  key_->pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!key_->pkey) throw std::runtime_error("no private key in " + pemFile);
}

TestSigner::~TestSigner() = default;

std::string TestSigner::PublicKeyBase64() const {
  // 65 bytes: a one-byte prefix, then 32 for x and 32 for y. Any other size, such as a compressed
  // point, is rejected.
  unsigned char point[65];
  std::size_t size = 0;
  if (EVP_PKEY_get_octet_string_param(key_->pkey, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                      &size) != 1 ||
      size != sizeof point)
    throw std::runtime_error("no uncompressed public point");
  return Base64(point, size);
}

std::string TestSigner::Sign(std::string_view message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // 128 bytes holds any P-256 DER signature. EVP_DigestSign sets `size` to the actual length.
  std::vector<unsigned char> der(128);
  std::size_t size = der.size();
  const bool ok =
      ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_->pkey) == 1 &&
      EVP_DigestSign(ctx, der.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("cannot sign");
  const unsigned char* in = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(size));
  if (!sig) throw std::runtime_error("no DER signature");
  unsigned char rs[64];
  // BN_bn2binpad pads with leading zeros, so a short r or s still fills its 32 bytes.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), rs, 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), rs + 32, 32);
  ECDSA_SIG_free(sig);
  return Base64(rs, sizeof rs);
}

}  // namespace testing_support
