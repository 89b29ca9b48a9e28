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

constexpr std::size_t kPCount = 86, kPLength = 24;
constexpr std::size_t kQCount = 52, kQLength = 43;

// The lane offsets of a row of `lanes` bytes cut into vectors of `width`: the
// last vector is moved back so it ends at the row's end (its lanes overlap the
// previous vector's and are computed twice, identically). A row narrower than
// one vector takes one vector whose extra lanes are never stored anywhere that
// counts; every buffer such a vector touches has room for it.
template <std::size_t lanes, std::size_t width>
constexpr std::array<std::size_t, (lanes + width - 1) / width> row_offsets() {
  std::array<std::size_t, (lanes + width - 1) / width> at{};
  for (std::size_t v = 0; v < at.size(); ++v)
    at[v] = v * width + width <= lanes || lanes <= width ? v * width : lanes - width;
  return at;
}

// The ECC's data, sector bytes 12-2247, as 26 rows of 86 bytes: 24 rows of
// sector data, then the two rows of P parity (which Q covers too).
constexpr std::size_t kRowBytes = 86;
constexpr std::size_t kRows = 26;
constexpr std::size_t kMargin = 64;  // readable bytes around a copied row, for loads that stray
constexpr std::size_t kQWords = kQCount / 2;
constexpr std::size_t kQSteps = kQLength + kQWords - 1;  // 68: staggered lanes, see q_pass

constexpr std::uint8_t gf_mul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t r = 0;
  for (; b; b >>= 1, a = gf_mul_alpha(a))
    if (b & 1) r ^= a;
  return r;
}

constexpr std::uint8_t inverse_of_one_plus_alpha() {
  for (unsigned v = 1; v < 256; ++v)
    if (gf_mul(static_cast<std::uint8_t>(v), 3) == 1) return static_cast<std::uint8_t>(v);
  return 0;
}

// Lanes of the Q pass that take a word of their codeword at step t: 0xFF, else 0.
// Lane pair L runs codeword 25 - L and takes its word t - 25 + L.
constexpr std::array<std::array<std::uint8_t, 64>, kQSteps> make_q_active() {
  std::array<std::array<std::uint8_t, 64>, kQSteps> masks{};
  for (std::size_t t = 0; t < kQSteps; ++t)
    for (std::size_t lane = 0; lane < kQCount; ++lane) {
      const std::size_t pair = lane / 2;
      masks[t][lane] = t + pair >= kQWords - 1 && t + pair < kQWords - 1 + kQLength ? 0xFF : 0x00;
    }
  return masks;
}
constexpr auto kQActive = make_q_active();

// v * c for a constant c: the sum of v * alpha^i over the bits i of c.
template <class Ops, std::uint8_t c>
inline typename Ops::V mul_constant(typename Ops::V v) {
  typename Ops::V r = Ops::zero();
#pragma GCC unroll 8
  for (int bit = 0; bit < 8; ++bit) {
    if ((c >> bit) & 1) r = Ops::bxor(r, v);
    if ((c >> bit) > 1) v = Ops::mul_alpha(v);
  }
  return r;
}

// With a = sum of c_i * alpha^(N-2-i) and b = sum of c_i over a codeword's data,
// its first parity byte is (alpha*a + b) / (1 + alpha) and its second that plus b.
template <class Ops>
inline void parity_pair(typename Ops::V a, typename Ops::V b, typename Ops::V& first, typename Ops::V& second) {
  first = mul_constant<Ops, inverse_of_one_plus_alpha()>(Ops::bxor(Ops::mul_alpha(a), b));
  second = Ops::bxor(first, b);
}

// P: codeword k is column k, byte m of it in row m. One lane per codeword, one
// step per row; the parity lands in out[0..171], which are rows 24 and 25.
template <class Ops>
inline void p_pass(const std::uint8_t* const* rows, std::uint8_t* out) {
  using V = typename Ops::V;
  constexpr auto at = row_offsets<kPCount, Ops::width>();
  constexpr std::size_t n = at.size();
  V a[n], b[n];
  for (std::size_t v = 0; v < n; ++v) a[v] = b[v] = Ops::zero();
  for (std::size_t m = 0; m < kPLength; ++m) {
    const std::uint8_t* row = rows[m];
#pragma GCC unroll 16
    for (std::size_t v = 0; v < n; ++v) {
      const V c = Ops::load(row + at[v]);
      a[v] = Ops::mul_alpha(Ops::bxor(a[v], c));
      b[v] = Ops::bxor(b[v], c);
    }
  }
  V first[n], second[n];
  for (std::size_t v = 0; v < n; ++v) parity_pair<Ops>(a[v], b[v], first[v], second[v]);
  // Stored only after every lane is done: the last vector overlaps the one before.
  for (std::size_t v = 0; v < n; ++v) {
    Ops::store(out + at[v], first[v]);
    Ops::store(out + kPCount + at[v], second[v]);
  }
}

// Q: word codeword j takes, as its word m, word m of row (m + j) mod 26: a
// diagonal. Lane pair L (bytes 2L, 2L+1) runs codeword j = 25 - L, started L
// steps late: at step t it takes word t - 25 + L of row t mod 26, so all lanes
// read one row and one load serves them all. Lanes outside their codeword's 43
// words have their byte masked off, and their `a` frozen once they are done.
template <class Ops>
inline void q_pass(const std::uint8_t* const* rows, std::uint8_t* parity) {
  using V = typename Ops::V;
  constexpr auto at = row_offsets<kQCount, Ops::width>();
  constexpr std::size_t n = at.size();
  constexpr std::size_t lead = kQWords - 1;  // steps before every lane runs
  V a[n], b[n];
  for (std::size_t v = 0; v < n; ++v) a[v] = b[v] = Ops::zero();
  std::size_t row = 0;
  auto source = [&](std::size_t t) { return rows[row] + 2 * t - 2 * lead; };
  for (std::size_t t = 0; t < lead; ++t) {
    const std::uint8_t* src = source(t);
#pragma GCC unroll 16
    for (std::size_t v = 0; v < n; ++v) {
      const V c = Ops::band(Ops::load(src + at[v]), Ops::load(kQActive[t].data() + at[v]));
      a[v] = Ops::mul_alpha(Ops::bxor(a[v], c));
      b[v] = Ops::bxor(b[v], c);
    }
    ++row;
  }
  for (std::size_t t = lead; t < kQLength; ++t) {
    const std::uint8_t* src = source(t);
#pragma GCC unroll 16
    for (std::size_t v = 0; v < n; ++v) {
      const V c = Ops::load(src + at[v]);
      a[v] = Ops::mul_alpha(Ops::bxor(a[v], c));
      b[v] = Ops::bxor(b[v], c);
    }
    row = row + 1 == kRows ? 0 : row + 1;
  }
  for (std::size_t t = kQLength; t < kQSteps; ++t) {
    const std::uint8_t* src = source(t);
#pragma GCC unroll 16
    for (std::size_t v = 0; v < n; ++v) {
      const V active = Ops::load(kQActive[t].data() + at[v]);
      const V c = Ops::band(Ops::load(src + at[v]), active);
      const V next = Ops::mul_alpha(Ops::bxor(a[v], c));
      a[v] = Ops::bxor(a[v], Ops::band(Ops::bxor(next, a[v]), active));
      b[v] = Ops::bxor(b[v], c);
    }
    row = row + 1 == kRows ? 0 : row + 1;
  }
  alignas(64) std::uint8_t first[kQCount + 64], second[kQCount + 64];
  V f[n], s[n];
  for (std::size_t v = 0; v < n; ++v) parity_pair<Ops>(a[v], b[v], f[v], s[v]);
  for (std::size_t v = 0; v < n; ++v) {
    Ops::store(first + at[v], f[v]);
    Ops::store(second + at[v], s[v]);
  }
  // Lane pair L holds word codeword 25 - L.
  for (std::size_t pair = 0; pair < kQWords; ++pair) {
    std::memcpy(parity + 2 * (lead - pair), first + 2 * pair, 2);
    std::memcpy(parity + kQCount + 2 * (lead - pair), second + 2 * pair, 2);
  }
}

// P and Q of a sector as the ECC sees it, into parity[0..275]. Rows 1 to 23
// are read where they lie; row 0 is copied (a Form 1 header counts as zero, and
// the first Q loads stray before it) and P's rows are made here. Every stray
// load stays inside the sector or these buffers' margins.
template <class Ops>
inline void parity_kernel(const std::uint8_t* sector, bool zero_header, std::uint8_t* parity) {
  alignas(64) std::uint8_t first_row[kMargin + kRowBytes + kMargin];
  alignas(64) std::uint8_t p_rows[kMargin + 2 * kRowBytes + kMargin];
  std::memset(first_row, 0, sizeof first_row);
  std::memcpy(first_row + kMargin + (zero_header ? 4 : 0), sector + 12 + (zero_header ? 4 : 0),
              kRowBytes - (zero_header ? 4 : 0));
  std::memset(p_rows, 0, kMargin);
  std::memset(p_rows + kMargin + 2 * kRowBytes, 0, kMargin);
  const std::uint8_t* rows[kRows];
  rows[0] = first_row + kMargin;
  for (std::size_t r = 1; r < kPLength; ++r) rows[r] = sector + 12 + r * kRowBytes;
  rows[kPLength] = p_rows + kMargin;
  rows[kPLength + 1] = p_rows + kMargin + kRowBytes;
  p_pass<Ops>(rows, p_rows + kMargin);
  std::memcpy(parity, p_rows + kMargin, 2 * kPCount);
  q_pass<Ops>(rows, parity + 2 * kPCount);
}

}  // namespace
}  // namespace recoda
