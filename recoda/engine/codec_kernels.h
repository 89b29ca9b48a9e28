// Building blocks of the codec's fast paths, written once and compiled once per
// instruction set. Each variant's source file includes this header after its own
// `#pragma GCC target`, so everything here has internal linkage: no copy built for
// a wide instruction set can ever be picked by the linker for another file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace recoda {
namespace {

constexpr std::uint8_t gf_mul_alpha(std::uint8_t v) {
  unsigned w = static_cast<unsigned>(v) << 1;
  return static_cast<std::uint8_t>(w & 0x100 ? w ^ 0x11D : w);
}

// y -> y / (1 + alpha): the same table ecc_build_divide_table makes, fixed at
// compile time so the fast paths need no set-up per call.
constexpr std::array<std::uint8_t, 256> make_divide_table() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) t[i ^ gf_mul_alpha(static_cast<std::uint8_t>(i))] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr std::array<std::uint8_t, 256> kDivide = make_divide_table();

constexpr std::size_t kEccData = 2064;        // bytes 12-2075, what P covers
constexpr std::size_t kEccDataWithP = 2236;   // bytes 12-2247, what Q covers
constexpr std::size_t kPCount = 86, kPLength = 24;
constexpr std::size_t kQCount = 52, kQLength = 43;

// The lane offsets of a row of `lanes` bytes cut into vectors of `width`: the
// last vector is moved back so it ends at the row's end (its lanes overlap the
// previous vector's and are computed twice, identically).
template <std::size_t lanes, std::size_t width>
constexpr std::array<std::size_t, (lanes + width - 1) / width> row_offsets() {
  std::array<std::size_t, (lanes + width - 1) / width> at{};
  for (std::size_t v = 0; v < at.size(); ++v) at[v] = v * width + width <= lanes ? v * width : lanes - width;
  return at;
}

// The ECC's data (sector bytes 12-2247: 24 rows of 86 bytes, then the two rows
// P makes) is copied into rows with zero margins of kQMargin bytes each side, so
// that the Q pass below may read before and after a row and find zeros.
constexpr std::size_t kRowBytes = 86;
constexpr std::size_t kRows = 26;
constexpr std::size_t kQMargin = 50;  // 25 words
constexpr std::size_t kPaddedRow = kQMargin + kRowBytes + kQMargin;
constexpr std::size_t kQSteps = kQLength + kQCount / 2 - 1;  // 68: staggered lanes, see below

// Lanes of the Q pass that are still running at step t (>= kQLength): 0xFF, else 0.
constexpr std::array<std::array<std::uint8_t, 64>, kQSteps - kQLength> make_q_running() {
  std::array<std::array<std::uint8_t, 64>, kQSteps - kQLength> masks{};
  for (std::size_t t = kQLength; t < kQSteps; ++t)
    for (std::size_t lane = 0; lane < kQCount; ++lane)
      masks[t - kQLength][lane] = lane / 2 + t <= kQSteps - 1 ? 0xFF : 0x00;
  return masks;
}
constexpr auto kQRunning = make_q_running();

// Turns the accumulators of `count` codewords into parity: with a = sum of
// c_i * alpha^(N-2-i) (here already times alpha) and b = sum of c_i, the first
// parity byte is (alpha*a + b) / (1 + alpha) and the second that plus b.
template <std::size_t count>
inline void finish_codewords(const std::uint8_t* big_a, const std::uint8_t* sum, std::uint8_t* first,
                             std::uint8_t* second) {
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t p = kDivide[big_a[k]];
    first[k] = p;
    second[k] = static_cast<std::uint8_t>(p ^ sum[k]);
  }
}

// P: codeword k is column k, byte m of it in row m. One lane per codeword, one
// step per row.
template <class Ops>
inline void p_pass(const std::uint8_t* rows, std::uint8_t* parity) {
  using V = typename Ops::V;
  constexpr auto at = row_offsets<kPCount, Ops::width>();
  constexpr std::size_t n = at.size();
  V a[n], b[n];
  for (std::size_t v = 0; v < n; ++v) a[v] = b[v] = Ops::zero();
  for (std::size_t m = 0; m < kPLength; ++m) {
    const std::uint8_t* row = rows + m * kPaddedRow;
#pragma GCC unroll 16
    for (std::size_t v = 0; v < n; ++v) {
      const V c = Ops::load(row + at[v]);
      a[v] = Ops::mul_alpha(Ops::bxor(a[v], c));
      b[v] = Ops::bxor(b[v], c);
    }
  }
  alignas(64) std::uint8_t big_a[kPCount], sum[kPCount];
  for (std::size_t v = 0; v < n; ++v) {
    Ops::store(big_a + at[v], Ops::bxor(Ops::mul_alpha(a[v]), b[v]));
    Ops::store(sum + at[v], b[v]);
  }
  finish_codewords<kPCount>(big_a, sum, parity, parity + kPCount);
}

// Q: word codeword j takes, as its word m, word m of row (m + j) mod 26: a
// diagonal. Lane pair L (bytes 2L, 2L+1) runs codeword j = 25 - L, started L
// steps late: at step t it takes word t - 25 + L of row t mod 26, so every lane
// reads the same row and one load serves them all. Before a lane starts it reads
// the zero margin (zero stays zero); after its 43 words it is frozen.
template <class Ops>
inline void q_pass(const std::uint8_t* rows, std::uint8_t* parity) {
  using V = typename Ops::V;
  constexpr auto at = row_offsets<kQCount, Ops::width>();
  constexpr std::size_t n = at.size();
  V a[n], b[n];
  for (std::size_t v = 0; v < n; ++v) a[v] = b[v] = Ops::zero();
  std::size_t row = 0;
  for (std::size_t t = 0; t < kQLength; ++t) {
    const std::uint8_t* src = rows + row * kPaddedRow + 2 * t - 2 * (kQCount / 2 - 1);
#pragma GCC unroll 16
    for (std::size_t v = 0; v < n; ++v) {
      const V c = Ops::load(src + at[v]);
      a[v] = Ops::mul_alpha(Ops::bxor(a[v], c));
      b[v] = Ops::bxor(b[v], c);
    }
    row = row + 1 == kRows ? 0 : row + 1;
  }
  for (std::size_t t = kQLength; t < kQSteps; ++t) {
    const std::uint8_t* src = rows + row * kPaddedRow + 2 * t - 2 * (kQCount / 2 - 1);
    const std::uint8_t* running = kQRunning[t - kQLength].data();
#pragma GCC unroll 16
    for (std::size_t v = 0; v < n; ++v) {
      const V c = Ops::load(src + at[v]);
      const V next = Ops::mul_alpha(Ops::bxor(a[v], c));
      a[v] = Ops::bxor(a[v], Ops::band(Ops::bxor(next, a[v]), Ops::load(running + at[v])));
      b[v] = Ops::bxor(b[v], c);
    }
    row = row + 1 == kRows ? 0 : row + 1;
  }
  alignas(64) std::uint8_t big_a[kQCount], sum[kQCount];
  for (std::size_t v = 0; v < n; ++v) {
    Ops::store(big_a + at[v], Ops::bxor(Ops::mul_alpha(a[v]), b[v]));
    Ops::store(sum + at[v], b[v]);
  }
  // Lane pair L holds word codeword 25 - L.
  alignas(64) std::uint8_t big_a_k[kQCount], sum_k[kQCount];
  for (std::size_t lane = 0; lane < kQCount; ++lane) {
    const std::size_t k = kQCount - 2 - (lane & ~std::size_t{1}) + (lane & 1);
    big_a_k[k] = big_a[lane];
    sum_k[k] = sum[lane];
  }
  finish_codewords<kQCount>(big_a_k, sum_k, parity, parity + kQCount);
}

// P and Q of a sector as the ECC sees it, into parity[0..275].
template <class Ops>
inline void parity_kernel(const std::uint8_t* sector, bool zero_header, std::uint8_t* parity) {
  alignas(64) std::uint8_t rows[kRows * kPaddedRow + 64];
  for (std::size_t r = 0; r < kRows; ++r) {
    std::uint8_t* row = rows + r * kPaddedRow;
    std::memset(row, 0, kQMargin);
    if (r < kPLength) std::memcpy(row + kQMargin, sector + 12 + r * kRowBytes, kRowBytes);
    std::memset(row + kQMargin + kRowBytes, 0, kQMargin);
  }
  if (zero_header) std::memset(rows + kQMargin, 0, 4);
  p_pass<Ops>(rows + kQMargin, parity);
  // P's two parity rows are Q's rows 24 and 25.
  std::memcpy(rows + kPLength * kPaddedRow + kQMargin, parity, kPCount);
  std::memcpy(rows + (kPLength + 1) * kPaddedRow + kQMargin, parity + kPCount, kPCount);
  q_pass<Ops>(rows + kQMargin, parity + 2 * kPCount);
}

}  // namespace
}  // namespace recoda
