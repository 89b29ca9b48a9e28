// P and Q sixty-four codewords at a time with AVX-512BW, multiplying by alpha
// with one GF2P8AFFINEQB (a bit matrix, so the field's polynomial 0x11D works;
// GF2P8MULB is tied to 0x11B), and the EDC folded 64 bytes per carry-less step
// with VPCLMULQDQ. Used only where the CPU (and its system) has all three.
#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec_variant.h"

// Everything above is compiled for the baseline; only the code below may use the
// wider instructions, so no shared inline function is ever built with them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,gfni,vpclmulqdq,pclmul"))), apply_to = function)
#else
#pragma GCC target("avx512f,avx512bw,gfni,vpclmulqdq,pclmul")
#endif

#include "codec_clmul.h"
#include "codec_gfni.h"
#include "codec_kernels.h"

namespace recoda::codec_variants {
namespace {

struct Avx512Gfni {
  using V = __m512i;
  static constexpr std::size_t width = 64;
  static V zero() { return _mm512_setzero_si512(); }
  static V load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  static void store(std::uint8_t* p, V v) { _mm512_storeu_si512(p, v); }
  static V bxor(V a, V b) { return _mm512_xor_si512(a, b); }
  static V band(V a, V b) { return _mm512_and_si512(a, b); }
  static V mul_alpha(V v) {
    return _mm512_gf2p8affine_epi64_epi8(v, _mm512_set1_epi64(static_cast<long long>(kAffineMulAlpha)), 0);
  }
};

void parity_gfni(const std::uint8_t* sector, bool zero_header, std::uint8_t* parity) {
  parity_kernel<Avx512Gfni>(sector, zero_header, parity);
}

// The same folding as edc_clmul, four 128-bit remainders to a 512-bit register
// and four registers at a time: 256 bytes a step.
__m512i fold_512(__m512i x, __m512i k) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11));
}

template <unsigned bits>
__m512i fold_constant_512() {
  static constexpr auto high = static_cast<long long>(edc_fold_constant(bits));
  static constexpr auto low = static_cast<long long>(edc_fold_constant(bits + 64));
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

std::uint32_t edc_vpclmul(const std::uint8_t* data, std::size_t length, std::uint32_t crc) {
  if (length < 256) return edc_clmul(data, length, crc);
  const __m512i k2048 = fold_constant_512<2048>(), k512 = fold_constant_512<512>();
  __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(data), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i x1 = _mm512_loadu_si512(data + 64), x2 = _mm512_loadu_si512(data + 128), x3 = _mm512_loadu_si512(data + 192);
  data += 256;
  length -= 256;
  while (length >= 256) {
    x0 = _mm512_xor_si512(fold_512(x0, k2048), _mm512_loadu_si512(data));
    x1 = _mm512_xor_si512(fold_512(x1, k2048), _mm512_loadu_si512(data + 64));
    x2 = _mm512_xor_si512(fold_512(x2, k2048), _mm512_loadu_si512(data + 128));
    x3 = _mm512_xor_si512(fold_512(x3, k2048), _mm512_loadu_si512(data + 192));
    data += 256;
    length -= 256;
  }
  __m512i x = _mm512_xor_si512(fold_512(x0, k512), x1);
  x = _mm512_xor_si512(fold_512(x, k512), x2);
  x = _mm512_xor_si512(fold_512(x, k512), x3);
  while (length >= 64) {
    x = _mm512_xor_si512(fold_512(x, k512), _mm512_loadu_si512(data));
    data += 64;
    length -= 64;
  }
  // The four lanes, earliest first, moved to the last one's place.
  static constexpr auto k128_high = static_cast<long long>(edc_fold_constant(128));
  static constexpr auto k128_low = static_cast<long long>(edc_fold_constant(128 + 64));
  const __m128i k128 = _mm_set_epi64x(k128_high, k128_low);
  alignas(64) std::uint8_t lanes[64];
  _mm512_store_si512(lanes, x);
  auto lane = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 16 * i)); };
  __m128i r = lane(0);
  for (int i = 1; i < 4; ++i) r = _mm_xor_si128(edc_fold(r, k128), lane(i));
  while (length >= 16) {
    r = _mm_xor_si128(edc_fold(r, k128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
    data += 16;
    length -= 16;
  }
  alignas(16) std::uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), r);
  return edc_sliced(data, length, edc_sliced(rest, 16, 0));
}

}  // namespace

const Variant kAvx512GfniVpclmul{"avx512bw+gfni+vpclmul", cpu_has_avx512_gfni_vpclmul, edc_vpclmul, parity_gfni};

}  // namespace recoda::codec_variants

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif  // x86-64
