// Signs version records as the publisher does (ECDSA P-256 with SHA-256,
// r||s in base64), for tests on Linux; the program itself only verifies.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace testing_support {

class TestSigner {
 public:
  // A fresh key pair.
  TestSigner();
  // The key pair of a PEM private key file (the demo key).
  explicit TestSigner(const std::string& pemFile);
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  // Base64 of the uncompressed public point, as the build takes it.
  std::string PublicKeyBase64() const;
  // Base64 of r||s over `message`.
  std::string Sign(std::string_view message) const;
  // `record` with "|" and its signature appended: a signed version record.
  std::string SignedRecord(const std::string& record) const { return record + "|" + Sign(record); }

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

}  // namespace testing_support
