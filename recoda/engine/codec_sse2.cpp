// P and Q sixteen codewords at a time with SSE2 (every x86-64 has it), the EDC
// by carry-less multiplication (used only where the CPU has PCLMULQDQ).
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
#pragma clang attribute push(__attribute__((target("pclmul"))), apply_to = function)
#else
#pragma GCC target("pclmul")
#endif

#include "codec_clmul.h"
#include "codec_kernels.h"

namespace recoda::codec_variants {
namespace {

struct Sse2 {
  using V = __m128i;
  static constexpr std::size_t width = 16;
  static V zero() { return _mm_setzero_si128(); }
  static V load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(std::uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static V bxor(V a, V b) { return _mm_xor_si128(a, b); }
  static V band(V a, V b) { return _mm_and_si128(a, b); }
  static V mul_alpha(V v) {
    const V carry = _mm_cmpgt_epi8(_mm_setzero_si128(), v);  // lanes whose top bit is set
    return _mm_xor_si128(_mm_add_epi8(v, v), _mm_and_si128(carry, _mm_set1_epi8(0x1D)));
  }
};

void parity_sse2(const std::uint8_t* sector, bool zero_header, std::uint8_t* parity) {
  parity_kernel<Sse2>(sector, zero_header, parity);
}

}  // namespace

const Variant kSse2Clmul{"sse2+pclmul", cpu_has_clmul, edc_clmul, parity_sse2};

}  // namespace recoda::codec_variants

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif  // x86-64
