// The instruction-set variants of the codec's fast paths, each in its own source
// file; sector_codec.cpp picks among them.
#pragma once

#include "sector_codec.h"

namespace recoda::codec_variants {

extern const Variant kPortable;
#if defined(__x86_64__) || defined(_M_X64)
#define RECODA_X86_VARIANTS 1
extern const Variant kSse2Clmul;
extern const Variant kAvx2Clmul;
extern const Variant kAvx2GfniClmul;
extern const Variant kAvx512Clmul;
extern const Variant kAvx512GfniVpclmul;

// The CPU checks live in baseline code, never in a file built for wider instructions.
bool cpu_has_clmul();
bool cpu_has_avx2_clmul();
bool cpu_has_avx2_gfni_clmul();
bool cpu_has_avx512bw_clmul();
bool cpu_has_avx512_gfni_vpclmul();
#endif

/// EDC register after `length` bytes from `crc`, one table step per byte.
std::uint32_t edc_bytewise(const std::uint8_t* data, std::size_t length, std::uint32_t crc);

/// The same, eight bytes per step (slicing-by-8 tables).
std::uint32_t edc_sliced(const std::uint8_t* data, std::size_t length, std::uint32_t crc);

}  // namespace recoda::codec_variants
