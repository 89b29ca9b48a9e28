// P and Q sixty-four codewords at a time with AVX-512BW, the EDC by 128-bit
// carry-less multiplication. For processors with AVX-512BW but without GFNI or
// VPCLMULQDQ; used only where the CPU (and its system) has both.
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
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,pclmul"))), apply_to = function)
#else
#pragma GCC target("avx512f,avx512bw,pclmul")
#endif

#include "codec_clmul.h"
#include "codec_kernels.h"

namespace recoda::codec_variants {
namespace {

struct Avx512 {
  using V = __m512i;
  static constexpr std::size_t width = 64;
  static V zero() { return _mm512_setzero_si512(); }
  static V load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  static void store(std::uint8_t* p, V v) { _mm512_storeu_si512(p, v); }
  static V bxor(V a, V b) { return _mm512_xor_si512(a, b); }
  static V band(V a, V b) { return _mm512_and_si512(a, b); }
  static V mul_alpha(V v) {
    const __mmask64 carry = _mm512_movepi8_mask(v);  // lanes whose top bit is set
    const V doubled = _mm512_add_epi8(v, v);
    return _mm512_mask_blend_epi8(carry, doubled, _mm512_xor_si512(doubled, _mm512_set1_epi8(0x1D)));
  }
};

void parity_avx512(const std::uint8_t* sector, bool zero_header, std::uint8_t* parity) {
  parity_kernel<Avx512>(sector, zero_header, parity);
}

}  // namespace

const Variant kAvx512Clmul{"avx512bw+pclmul", cpu_has_avx512bw_clmul, edc_clmul, parity_avx512};

}  // namespace recoda::codec_variants

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif  // x86-64
