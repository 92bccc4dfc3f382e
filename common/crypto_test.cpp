// Digests and signature checks through common/crypto.h; built for Linux
// (libcrypto) and for Windows (CNG, run under Wine), with the same cases.
#include "common/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/text.h"
#include "tests/support/temp_dir.h"

namespace common {
namespace {

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

std::string FromBase64(std::string_view text) {
  std::string bytes;
  EXPECT_TRUE(Base64Decode(text, &bytes)) << text;
  return bytes;
}

struct Vector {
  const char* name;
  std::string message;
  const char* digest;
};

// The published test vectors and lengths around the point where the length
// no longer fits in the last block, from memory and from a file (read in
// pieces, so the pieces carry over across the library's blocks).
TEST(Sha256Test, StandardVectorsFromMemoryAndFromAFile) {
  const Vector vectors[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"55 a", std::string(55, 'a'),
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 a", std::string(56, 'a'),
       "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"64 a", std::string(64, 'a'),
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  // ASCII file names: on Windows the test helpers write names in the
  // system's code page, the program in UTF-8.
  testing_support::TempDir dir;
  for (const auto& v : vectors) {
    EXPECT_EQ(Sha256Hex(v.message), v.digest) << v.name;
    const std::array<std::uint8_t, 32> raw = Sha256(v.message);
    EXPECT_EQ(std::string(raw.begin(), raw.end()), FromHex(v.digest)) << v.name;
    const std::string file = dir.File("package.zip");
    testing_support::WriteFileBytes(file, v.message);
    std::string hex;
    ASSERT_TRUE(Sha256FileHex(file, &hex)) << v.name;
    EXPECT_EQ(hex, v.digest) << v.name;
  }
}

TEST(Sha256Test, FileDigestMatchesTheBytesAndAMissingFileIsNoDigest) {
  testing_support::TempDir dir;
  const std::string file = dir.File("package.zip");
  std::string bytes(200 * 1024 + 13, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
  testing_support::WriteFileBytes(file, bytes);

  std::string hex;
  ASSERT_TRUE(Sha256FileHex(file, &hex));
  EXPECT_EQ(hex, Sha256Hex(bytes));
  hex = "kept";
  EXPECT_FALSE(Sha256FileHex(dir.File("missing.zip"), &hex));
  EXPECT_EQ(hex, "kept");
}

TEST(Sha256Test, DigestTextIsSixtyFourHexDigitsOfEitherCase) {
  const std::string lower(64, 'a');
  EXPECT_TRUE(IsSha256Hex(lower));
  EXPECT_TRUE(IsSha256Hex("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852b855"));
  EXPECT_FALSE(IsSha256Hex(lower.substr(1)));
  EXPECT_FALSE(IsSha256Hex(lower + "0"));
  EXPECT_FALSE(IsSha256Hex(lower.substr(1) + "g"));
  EXPECT_FALSE(IsSha256Hex(lower.substr(1) + " "));
  EXPECT_FALSE(IsSha256Hex(""));
}

// A published key and signatures (deterministic ECDSA, P-256 with SHA-256,
// messages "sample" and "test"), and the demo key with signatures the demo
// server's signing made: the library's DER and CNG's r||s meet here.
const std::string kPublishedKey = FromHex(
    "04"
    "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
    "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
const std::string kSample = FromHex(
    "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
    "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");
const std::string kTest = FromHex(
    "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367"
    "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083");
const std::string kDemoKey = FromBase64(
    "BI+PmjdQ3fbkB4A33+NPrptkJ3UlA1c4sf85iqs2yK4Q+KbFdV4V25gKZ/CjrbXxJ5fossDWwwKloKp6/pnxYwk=");
// GBK bytes of a version record as the demo writes it, and its signature.
const std::string kRecord =
    "http://127.0.0.1:18080/Kovrin\xb1\xa6\xba\xd0.zip|V2.1|1480|" + std::string(64, '0');
const std::string kRecordSignature = FromBase64(
    "KCVIkWsZmFaaGWZM0eRP+BxS9hfh9hxz58rrW69ZhXy3/ZLChXyJRtBDtSgiKp4+pLHt9LXEDRHcgh+fMRc2ag==");
const std::string kEmptySignature = FromBase64(
    "4q0qCzffTqoLQ16t4Dx4ecd5P8h6vnEqiCLo4E3OkSyrU5IwUcAf1R/+kSd4uJTvcGT8xq0pn8RCJOE3LRo3PA==");

std::string Flip(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

struct SignatureCase {
  const char* name;
  std::string key;
  std::string message;
  std::string signature;
  bool valid;
};

TEST(SignatureTest, OnlyTheKeysSignatureOverTheExactMessageVerifies) {
  const std::string order =  // the curve's order n: s = n is out of range
      FromHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
  const SignatureCase cases[] = {
      {"published sample", kPublishedKey, "sample", kSample, true},
      {"published test", kPublishedKey, "test", kTest, true},
      {"demo record", kDemoKey, kRecord, kRecordSignature, true},
      {"demo empty message", kDemoKey, "", kEmptySignature, true},
      {"signature of another message", kPublishedKey, "sample", kTest, false},
      {"message changed by a bit", kPublishedKey, "samplf", kSample, false},
      {"record with one digest digit changed", kDemoKey, Flip(kRecord, kRecord.size() - 1),
       kRecordSignature, false},
      {"r changed", kPublishedKey, "sample", Flip(kSample, 5), false},
      {"s changed", kPublishedKey, "sample", Flip(kSample, 40), false},
      {"r and s swapped", kPublishedKey, "sample", kSample.substr(32) + kSample.substr(0, 32),
       false},
      {"another key", kDemoKey, "sample", kSample, false},
      {"zero signature", kPublishedKey, "sample", std::string(64, '\0'), false},
      {"s at the order", kPublishedKey, "sample", kSample.substr(0, 32) + order, false},
      {"short signature", kPublishedKey, "sample", kSample.substr(0, 63), false},
      {"long signature", kPublishedKey, "sample", kSample + "\x01", false},
      {"empty signature", kPublishedKey, "sample", "", false},
      {"key not on the curve", Flip(kPublishedKey, 64), "sample", kSample, false},
      {"compressed key marker", "\x02" + kPublishedKey.substr(1), "sample", kSample, false},
      {"short key", kPublishedKey.substr(0, 64), "sample", kSample, false},
      {"no key", "", "sample", kSample, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VerifySignature(c.key, c.message, c.signature), c.valid) << c.name;
}

}  // namespace
}  // namespace common
