// Multiplication by a constant in GF(2^8) mod 0x11D as a GF2P8AFFINEQB bit
// matrix (GF2P8MULB is tied to 0x11B, so it does not fit). Included after
// codec_kernels.h's field helpers are visible; pure constants, no instructions.
#pragma once

#include <cstdint>

#include "codec_kernels.h"

namespace recoda {
namespace {

// The operand for y = c * x: bit i of y is the parity of x AND byte 7 - i of
// the operand, so that byte holds which bits of x feed bit i.
constexpr std::uint64_t affine_of_multiplier(std::uint8_t c) {
  std::uint64_t m = 0;
  for (unsigned j = 0; j < 8; ++j) {
    const std::uint8_t column = gf_mul(c, static_cast<std::uint8_t>(1u << j));  // c * x^j
    for (unsigned i = 0; i < 8; ++i)
      if ((column >> i) & 1) m |= std::uint64_t{1} << (8 * (7 - i) + j);
  }
  return m;
}

constexpr std::uint64_t kAffineMulAlpha = affine_of_multiplier(2);
static_assert(kAffineMulAlpha == 0x8001828488102040ull);

}  // namespace
}  // namespace recoda
