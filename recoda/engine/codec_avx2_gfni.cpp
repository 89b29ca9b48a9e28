// P and Q thirty-two codewords at a time with AVX2, multiplying by alpha with
// one GF2P8AFFINEQB, the EDC by 128-bit carry-less multiplication. For
// processors with GFNI but without AVX-512; used only where the CPU has all three.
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
#pragma clang attribute push(__attribute__((target("avx2,gfni,pclmul"))), apply_to = function)
#else
#pragma GCC target("avx2,gfni,pclmul")
#endif

#include "codec_clmul.h"
#include "codec_gfni.h"
#include "codec_kernels.h"

namespace recoda::codec_variants {
namespace {

struct Avx2Gfni {
  using V = __m256i;
  static constexpr std::size_t width = 32;
  static V zero() { return _mm256_setzero_si256(); }
  static V load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(std::uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static V bxor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V band(V a, V b) { return _mm256_and_si256(a, b); }
  static V mul_alpha(V v) {
    return _mm256_gf2p8affine_epi64_epi8(v, _mm256_set1_epi64x(static_cast<long long>(kAffineMulAlpha)), 0);
  }
};

void parity_avx2_gfni(const std::uint8_t* sector, bool zero_header, std::uint8_t* parity) {
  parity_kernel<Avx2Gfni>(sector, zero_header, parity);
}

}  // namespace

const Variant kAvx2GfniClmul{"avx2+gfni+pclmul", cpu_has_avx2_gfni_clmul, edc_clmul, parity_avx2_gfni};

}  // namespace recoda::codec_variants

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif  // x86-64
