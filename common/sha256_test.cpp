/*
 * Checks Sha256 against published digests, both in one call and fed in pieces of several sizes. It
 * also checks lengths around the padding boundary, a file read in chunks under a UTF-8 name, and
 * the rule IsSha256Hex applies to digest text.
 */
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace common {
namespace {

// One test vector: a label for failure output, the message and its expected lower-case hex digest.
struct Vector {
  const char* name;
  std::string message;
  const char* digest;
};

// The published test vectors, given whole and in uneven pieces (so that the
// carry-over between pieces and the padding across a block boundary are
// both exercised).
TEST(Sha256Test, StandardVectors) {
  const Vector vectors[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(Sha256Hex(v.message), v.digest) << v.name;
    // Pieces of 63, 64 and 65 bytes hit the buffer just below, at and above a block; 1, 7 and 1000
    // leave carry-over that straddles blocks.
    for (std::size_t piece : {1u, 7u, 63u, 64u, 65u, 1000u}) {
      Sha256 sha;
      for (std::size_t at = 0; at < v.message.size(); at += piece)
        sha.Update(std::string_view(v.message).substr(at, piece));
      std::string hex;
      // Renders the hex here because ToHex is internal to sha256.cpp.
      for (auto b : sha.Final()) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0f]);
      }
      EXPECT_EQ(hex, v.digest) << v.name << " in pieces of " << piece;
    }
  }
}

// Lengths around the point where the length no longer fits in the last block.
TEST(Sha256Test, PaddingBoundaries) {
  // 55 bytes leave room for the length in the same block; 56 force a second block; 64 fill a
  // block, so the padding is a block of its own.
  const std::pair<std::size_t, const char*> cases[] = {
      {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& [length, digest] : cases)
    EXPECT_EQ(Sha256Hex(std::string(length, 'a')), digest) << length;
}

TEST(Sha256Test, FileDigestMatchesTheBytesAndAMissingFileIsNoDigest) {
  testing_support::TempDir dir;
  // A non-ASCII name exercises the UTF-8 path conversion.
  const std::string file = dir.File("包.zip");
  // 204813 bytes need three full 64 KiB reads plus a short fourth one of 8205 bytes; the bytes
  // vary with position rather than being all zeros.
  std::string bytes(200 * 1024 + 13, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
  testing_support::WriteFileBytes(file, bytes);

  std::string hex;
  ASSERT_TRUE(Sha256FileHex(file, &hex));
  EXPECT_EQ(hex, Sha256Hex(bytes));
  EXPECT_FALSE(Sha256FileHex(dir.File("missing.zip"), &hex));
}

TEST(Sha256Test, DigestTextIsSixtyFourHexDigitsOfEitherCase) {
  const std::string lower(64, 'a');
  EXPECT_TRUE(IsSha256Hex(lower));
  // Mixed case: upper-case digits with a lower-case tail.
  EXPECT_TRUE(IsSha256Hex("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852b855"));
  EXPECT_FALSE(IsSha256Hex(lower.substr(1)));
  EXPECT_FALSE(IsSha256Hex(lower + "0"));
  // Still 64 characters, but one is not a hex digit.
  EXPECT_FALSE(IsSha256Hex(lower.substr(1) + "g"));
  EXPECT_FALSE(IsSha256Hex(lower.substr(1) + " "));
  EXPECT_FALSE(IsSha256Hex(""));
}

}  // namespace
}  // namespace common
