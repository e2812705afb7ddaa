/*
 * Computes the 16-byte RIPEMD-128 digest of a byte span. `ripemd128` pads the message into whole
 * 64-byte blocks and passes each block to `compress`. `compress` runs two independent lines of 64
 * steps over a copy of the four-word chaining state, then folds both lines back into that state.
 * The digest is the final state written out with the least significant byte of each word first.
 * Nothing is shared between calls.
 */
#include "core/dictionary/ripemd128.h"

#include <vector>

namespace mirel::dict {
namespace {

// For each of the 64 steps, which of the block's 16 words the left line adds; `kRightWord` does
// the same for the right line.
constexpr std::uint8_t kLeftWord[64] = {0, 1,  2,  3,  4,  5,  6,  7, 8,  9, 10, 11, 12, 13, 14, 15,
                                        7, 4,  13, 1,  10, 6,  15, 3, 12, 0, 9,  5,  2,  14, 11, 8,
                                        3, 10, 14, 4,  9,  15, 8,  1, 2,  7, 0,  6,  13, 11, 5,  12,
                                        1, 9,  11, 10, 0,  8,  12, 4, 13, 3, 7,  15, 14, 5,  6,  2};
constexpr std::uint8_t kRightWord[64] = {
    5,  14, 7,  0,  9, 2,  11, 4, 13, 6,  15, 8, 1, 10, 3, 12, 6, 11, 3,  7, 0,  13,
    5,  10, 14, 15, 8, 12, 4,  9, 1,  2,  15, 5, 1, 3,  7, 14, 6, 9,  11, 8, 12, 2,
    10, 0,  4,  13, 8, 6,  4,  1, 3,  11, 15, 0, 5, 12, 2, 13, 9, 7,  10, 14};
// Rotation amounts per step for the left and right lines. Every value lies in 5..15, so `rol`
// never shifts by 0 or 32.
constexpr std::uint8_t kLeftShift[64] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6, 7,  9,  8, 7,  6,  8,  13, 11, 9,
    7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6, 7,  14, 9, 13, 15, 14, 8,  13, 6,
    5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9, 14, 5,  6, 8,  6,  5,  12};
constexpr std::uint8_t kRightShift[64] = {
    8,  9,  9, 11, 13, 15, 15, 5,  7,  7,  8, 11, 14, 14, 12, 6, 9,  13, 15, 7,  12, 8,
    9,  11, 7, 7,  12, 7,  6,  15, 13, 11, 9, 7,  15, 11, 8,  6, 6,  14, 12, 13, 5,  14,
    13, 13, 7, 5,  15, 5,  8,  11, 14, 14, 6, 14, 6,  9,  12, 9, 12, 5,  15, 8};
// One additive constant per round, where the round is step / 16, for each line.
constexpr std::uint32_t kLeftK[4] = {0, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr std::uint32_t kRightK[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0};

std::uint32_t rol(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The boolean mix for a round; round 3 is reached through `default`. The right line calls it with
// 3 - round, so it uses the four functions in reverse order.
std::uint32_t f(int round, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  switch (round) {
    case 0:
      return x ^ y ^ z;
    case 1:
      return (x & y) | (~x & z);
    case 2:
      return (x | ~y) ^ z;
    default:
      return (x & z) | (y & ~z);
  }
}

// `h` is the running state and is updated in place. `block` must point to 64 bytes, which are read
// as 16 little-endian words.
void compress(std::uint32_t h[4], const std::uint8_t* block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = std::uint32_t{block[4 * i]} | (std::uint32_t{block[4 * i + 1]} << 8) |
           (std::uint32_t{block[4 * i + 2]} << 16) | (std::uint32_t{block[4 * i + 3]} << 24);
  }
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  std::uint32_t ar = h[0], br = h[1], cr = h[2], dr = h[3];
  // Each step rotates the registers (a takes d, d takes c, c takes b) and puts the new value into
  // b, separately for each line.
  for (int j = 0; j < 64; ++j) {
    const int round = j / 16;
    std::uint32_t t = rol(a + f(round, b, c, d) + x[kLeftWord[j]] + kLeftK[round], kLeftShift[j]);
    a = d;
    d = c;
    c = b;
    b = t;
    t = rol(ar + f(3 - round, br, cr, dr) + x[kRightWord[j]] + kRightK[round], kRightShift[j]);
    ar = dr;
    dr = cr;
    cr = br;
    br = t;
  }
  // Each new state word combines an old word with one register from each line. The new h[0] is
  // held in `t` and written last, because h[3] still needs the old h[0].
  const std::uint32_t t = h[1] + c + dr;
  h[1] = h[2] + d + ar;
  h[2] = h[3] + a + br;
  h[3] = h[0] + b + cr;
  h[0] = t;
}

}  // namespace

std::array<std::uint8_t, 16> ripemd128(std::span<const std::uint8_t> data) {
  std::uint32_t h[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  std::vector<std::uint8_t> msg(data.begin(), data.end());
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  // Padding is a 0x80 byte, then zeros up to 56 mod 64, then the bit length in 8 little-endian
  // bytes. A 3-byte input fills one block. A 56-byte input gives 57 bytes, is padded to 120, and
  // needs two blocks. Empty input gives one block.
  msg.push_back(0x80);
  while (msg.size() % 64 != 56) msg.push_back(0);
  for (int i = 0; i < 8; ++i) msg.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  for (std::size_t i = 0; i < msg.size(); i += 64) compress(h, msg.data() + i);
  std::array<std::uint8_t, 16> out{};
  // Output byte i is byte i % 4 of word i / 4, so h[0]'s low byte comes first.
  for (int i = 0; i < 16; ++i) out[i] = static_cast<std::uint8_t>(h[i / 4] >> (8 * (i % 4)));
  return out;
}

}  // namespace mirel::dict
