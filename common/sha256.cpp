/*
 * Computes SHA-256 digests incrementally and checks digest text. Sha256 keeps an eight-word
 * chaining state, a 64-byte buffer for a partial block and a running byte count. Update fills the
 * buffer and hands each complete 64-byte block to Block, which mixes that block into the state.
 * Final feeds the padding and bit length through Update itself and then reads the state out
 * big-endian, so it must be the last call on an object. Sha256Hex and Sha256FileHex wrap one
 * object around a string or a file read in chunks, and ToHex renders the 32 bytes as lower-case
 * hex.
 */
#include "common/sha256.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace common {
namespace {

// The 64 round constants the SHA-256 standard fixes; round i of Block adds kRound[i].
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Right rotation of a 32-bit word; every caller passes n between 2 and 25, so neither shift
// reaches 32.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

std::string ToHex(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (std::uint8_t b : digest) {
    // High nibble first, so the byte 0xa5 gives "a5".
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0f]);
  }
  return hex;
}

}  // namespace

// The initial chaining words the standard fixes; every digest starts from these.
Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

// Expands the block's 16 big-endian words into 64 schedule words, runs 64 rounds on a copy of the
// state, then adds the result back word by word; all sums wrap modulo 2^32 as unsigned arithmetic.
void Sha256::Block(const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w{};
  for (int i = 0; i < 16; ++i) {
    // Big-endian: bytes 01 02 03 04 give the word 0x01020304.
    w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
    const std::uint32_t ch = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + ch + kRound[i] + w[i];
    const std::uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
    const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + maj;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::Update(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t left = bytes.size();
  totalBytes_ += left;
  // Top up a partly filled buffer first; if the input still does not complete it, the bytes are
  // only kept. Example: with 60 bytes buffered and 70 given, 4 complete the buffer, which is
  // hashed, 64 more are hashed straight from the input, and 2 are buffered.
  if (buffered_ > 0) {
    const std::size_t take = std::min(left, buffer_.size() - buffered_);
    std::copy(p, p + take, buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_));
    buffered_ += take;
    p += take;
    left -= take;
    if (buffered_ < buffer_.size()) return;
    Block(buffer_.data());
    buffered_ = 0;
  }
  // Full blocks are hashed in place, without copying into the buffer.
  for (; left >= 64; p += 64, left -= 64) Block(p);
  std::copy(p, p + left, buffer_.begin());
  buffered_ = left;
}

std::array<std::uint8_t, 32> Sha256::Final() {
  // The length field counts message bits and is taken before the padding is fed in.
  const std::uint64_t bits = totalBytes_ * 8;
  // 0x80, zeros up to 56 bytes into a block, then the length in bits.
  const std::size_t padding = (buffered_ < 56 ? 56 : 120) - buffered_;
  // Padding is at least 1, so tail[0] never overlaps the length bytes. Example: 55 bytes buffered
  // give padding 1 and a 9-byte tail that completes one block; 56 buffered give padding 64 and a
  // 72-byte tail that ends two blocks later.
  std::string tail(padding + 8, '\0');
  tail[0] = static_cast<char>(0x80);
  // The bit count goes big-endian into the last 8 bytes.
  for (int i = 0; i < 8; ++i) tail[padding + i] = static_cast<char>(bits >> (56 - 8 * i));
  const std::uint64_t total = totalBytes_;
  // Update counts the tail into totalBytes_; restoring it keeps totalBytes_ at the message length.
  // The tail ends exactly on a block boundary, so buffered_ is 0 afterwards.
  Update(tail);
  totalBytes_ = total;

  std::array<std::uint8_t, 32> digest{};
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
  }
  return digest;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 sha;
  sha.Update(bytes);
  return ToHex(sha.Final());
}

bool Sha256FileHex(const std::string& path, std::string* hex) {
  // Paths inside the program are UTF-8 on every platform.
  const std::filesystem::path file(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  // Binary mode, so no newline translation changes the bytes hashed.
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  Sha256 sha;
  std::vector<char> chunk(64 * 1024);
  // Each read asks for up to 64 KiB; the last, short read still hashes its gcount bytes before the
  // failed stream ends the loop.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    sha.Update(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
  }
  // A read stopped by end of file sets eofbit; any other failure leaves it clear and returns false
  // with *hex untouched.
  if (!in.eof()) return false;
  *hex = ToHex(sha.Final());
  return true;
}

// Accepts upper case as well, while ToHex only produces lower case.
bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
  }
  return true;
}

}  // namespace common
