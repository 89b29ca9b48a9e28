// The fast paths in plain C++: slicing-by-8 for the EDC and 64-bit words as
// eight byte lanes for P and Q. Byte-identical to the reference path.
#include <bit>

#include "codec_kernels.h"
#include "codec_variant.h"

namespace recoda::codec_variants {
namespace {

static_assert(std::endian::native == std::endian::little, "the EDC slicing reads little-endian words");

// kSlices[s][i]: register after byte i followed by s zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> make_slices() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0u);
    t[0][i] = r;
  }
  // Each further table pushes the one before through one more zero byte: the low byte picks the
  // table entry, the rest shifts down by 8.
  for (std::size_t s = 1; s < 8; ++s)
    for (std::size_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}
constexpr auto kSlices = make_slices();

// The operations parity_kernel is built from. With a width of 8, P's 86 lanes take 11 words, the
// last moved back to offset 78, and Q's 52 lanes take 7, the last at 44.
struct Swar64 {
  using V = std::uint64_t;
  static constexpr std::size_t width = 8;
  static V zero() { return 0; }
  // Copied, not cast, since the kernel's row pointers need not be 8-byte aligned.
  static V load(const std::uint8_t* p) {
    V v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static void store(std::uint8_t* p, V v) { std::memcpy(p, &v, 8); }
  static V bxor(V a, V b) { return a ^ b; }
  static V band(V a, V b) { return a & b; }
  // Bit 7 of each lane is taken out before the shift so that it can't spill into the next lane.
  // The product with 0x1D stays within its byte because each lane of high is 0 or 1. A lane of
  // 0x80 becomes 0x1D, and 0xFF becomes 0xFE ^ 0x1D = 0xE3.
  static V mul_alpha(V v) {
    const V high = (v >> 7) & 0x0101010101010101ull;
    return ((v & 0x7F7F7F7F7F7F7F7Full) << 1) ^ (high * 0x1D);
  }
};

void parity_swar(const std::uint8_t* sector, bool zero_header, std::uint8_t* parity) {
  parity_kernel<Swar64>(sector, zero_header, parity);
}

}  // namespace

std::uint32_t edc_sliced(const std::uint8_t* data, std::size_t length, std::uint32_t crc) {
  while (length >= 8) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, data, 4);
    std::memcpy(&hi, data + 4, 4);
    lo ^= crc;
    // The first byte still has seven bytes after it in this step, so it uses table 7; the last has
    // none and uses table 0.
    crc = kSlices[7][lo & 0xFF] ^ kSlices[6][(lo >> 8) & 0xFF] ^ kSlices[5][(lo >> 16) & 0xFF] ^
          kSlices[4][lo >> 24] ^ kSlices[3][hi & 0xFF] ^ kSlices[2][(hi >> 8) & 0xFF] ^
          kSlices[1][(hi >> 16) & 0xFF] ^ kSlices[0][hi >> 24];
    data += 8;
    length -= 8;
  }
  // The remaining 0 to 7 bytes continue from the same register.
  return edc_bytewise(data, length, crc);
}

std::uint32_t edc_bytewise(const std::uint8_t* data, std::size_t length, std::uint32_t crc) {
  for (std::size_t i = 0; i < length; ++i) crc = EDC_TABLE[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef RECODA_X86_VARIANTS
bool cpu_has_clmul() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul");
}
bool cpu_has_avx2_clmul() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
}
bool cpu_has_avx2_gfni_clmul() {
  __builtin_cpu_init();
  return cpu_has_avx2_clmul() && __builtin_cpu_supports("gfni");
}
bool cpu_has_avx512bw_clmul() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("pclmul");
}
bool cpu_has_avx512_gfni_vpclmul() {
  __builtin_cpu_init();
  return cpu_has_avx512bw_clmul() && __builtin_cpu_supports("gfni") && __builtin_cpu_supports("vpclmulqdq");
}
#endif

// Runs on any CPU, so its check is constant.
const Variant kPortable{"portable", [] { return true; }, edc_sliced, parity_swar};

}  // namespace recoda::codec_variants
