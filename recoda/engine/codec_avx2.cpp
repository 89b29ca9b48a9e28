// P and Q thirty-two codewords at a time with AVX2, the EDC by carry-less
// multiplication. Used only where the CPU (and its system) has both.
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
#pragma clang attribute push(__attribute__((target("avx2,pclmul"))), apply_to = function)
#else
#pragma GCC target("avx2,pclmul")
#endif

#include "codec_clmul.h"
#include "codec_kernels.h"

namespace recoda::codec_variants {
namespace {

struct Avx2 {
  using V = __m256i;
  static constexpr std::size_t width = 32;
  static V zero() { return _mm256_setzero_si256(); }
  static V load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(std::uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static V bxor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V band(V a, V b) { return _mm256_and_si256(a, b); }
  static V mul_alpha(V v) {
    const V carry = _mm256_cmpgt_epi8(_mm256_setzero_si256(), v);
    return _mm256_xor_si256(_mm256_add_epi8(v, v), _mm256_and_si256(carry, _mm256_set1_epi8(0x1D)));
  }
};

void parity_avx2(const std::uint8_t* sector, bool zero_header, std::uint8_t* parity) {
  parity_kernel<Avx2>(sector, zero_header, parity);
}

}  // namespace

const Variant kAvx2Clmul{"avx2+pclmul", cpu_has_avx2_clmul, edc_clmul, parity_avx2};

}  // namespace recoda::codec_variants

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif  // x86-64
