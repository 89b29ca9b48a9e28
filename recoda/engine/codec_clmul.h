// The EDC by carry-less multiplication: 16-byte blocks are folded four at a time
// into 128-bit remainders that stay congruent to the data modulo the EDC
// polynomial, and the last remainder and the tail go through the byte table.
// Included, like codec_kernels.h, after a `#pragma GCC target` naming pclmul.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codec_variant.h"

namespace recoda {
namespace {

// x^e modulo x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, coefficient of x^d in bit d.
constexpr std::uint32_t edc_x_power(unsigned e) {
  std::uint64_t r = 1;
  for (unsigned i = 0; i < e; ++i) {
    r <<= 1;
    if (r & (1ull << 32)) r ^= 0x18001801Bull;
  }
  return static_cast<std::uint32_t>(r);
}

// The EDC is bit-reflected: in a 64-bit operand, bit i stands for x^(63-i). The
// carry-less product of two such operands stands for their product times x, so a
// multiplication by x^e uses the constant x^(e-1).
constexpr std::uint64_t edc_fold_constant(unsigned e) {
  const std::uint32_t r = edc_x_power(e - 1);
  std::uint64_t out = 0;
  for (unsigned d = 0; d < 32; ++d)
    if ((r >> d) & 1) out |= 1ull << (63 - d);
  return out;
}

// Moving a 128-bit remainder `bits` further: its low half (the higher powers)
// by x^(bits + 64), its high half by x^bits.
inline __m128i edc_fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

inline std::uint32_t edc_clmul(const std::uint8_t* data, std::size_t length, std::uint32_t crc) {
  if (length < 64) return codec_variants::edc_bytewise(data, length, crc);
  static constexpr std::uint64_t k512_high = edc_fold_constant(512), k512_low = edc_fold_constant(512 + 64);
  static constexpr std::uint64_t k128_high = edc_fold_constant(128), k128_low = edc_fold_constant(128 + 64);
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(k512_high), static_cast<long long>(k512_low));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(k128_high), static_cast<long long>(k128_low));
  auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(data + 16), x2 = load(data + 32), x3 = load(data + 48);
  data += 64;
  length -= 64;
  while (length >= 64) {
    x0 = _mm_xor_si128(edc_fold(x0, k512), load(data));
    x1 = _mm_xor_si128(edc_fold(x1, k512), load(data + 16));
    x2 = _mm_xor_si128(edc_fold(x2, k512), load(data + 32));
    x3 = _mm_xor_si128(edc_fold(x3, k512), load(data + 48));
    data += 64;
    length -= 64;
  }
  __m128i x = _mm_xor_si128(edc_fold(x0, k128), x1);
  x = _mm_xor_si128(edc_fold(x, k128), x2);
  x = _mm_xor_si128(edc_fold(x, k128), x3);
  while (length >= 16) {
    x = _mm_xor_si128(edc_fold(x, k128), load(data));
    data += 16;
    length -= 16;
  }
  alignas(16) std::uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  return codec_variants::edc_sliced(data, length, codec_variants::edc_sliced(rest, 16, 0));
}

}  // namespace
}  // namespace recoda
