#include "sector_codec.h"

#include <cstring>

namespace recoda {
namespace {

constexpr std::array<std::uint32_t, 256> make_edc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0u);
    table[i] = r;
  }
  return table;
}

std::uint8_t mul_alpha(std::uint8_t v) {
  unsigned w = static_cast<unsigned>(v) << 1;
  if (w & 0x100) w ^= 0x11D;
  return static_cast<std::uint8_t>(w);
}

}  // namespace

const std::array<std::uint32_t, 256> EDC_TABLE = make_edc_table();

SectorKind classify_sector(const std::uint8_t* sector) {
  if (std::memcmp(sector, SYNC_PATTERN.data(), SYNC_PATTERN.size()) != 0) return SECTOR_UNKNOWN;
  if (sector[MODE_OFFSET] == 1) return SECTOR_MODE1;
  if (sector[MODE_OFFSET] != 2) return SECTOR_UNKNOWN;
  for (std::size_t i = 0; i < 4; ++i)
    if (sector[SUBHEADER_OFFSET + i] != sector[SUBHEADER_OFFSET + 4 + i]) return SECTOR_UNKNOWN;
  const std::uint8_t submode = sector[SUBMODE_OFFSET];
  if (submode & 0x20) return SECTOR_MODE2_FORM2;
  if (submode & 0x08) return SECTOR_MODE2_FORM1;
  return SECTOR_UNKNOWN;
}

void ecc_build_divide_table(std::uint8_t* table) {
  for (unsigned i = 0; i < 256; ++i) table[i ^ mul_alpha(static_cast<std::uint8_t>(i))] = static_cast<std::uint8_t>(i);
}

void ecc_parity_block(const std::uint8_t* data, std::uint8_t* destination, const std::uint8_t* table,
                      EccShape shape) {
  const std::size_t count = shape == EccShape::P ? 86 : 52;
  const std::size_t length = shape == EccShape::P ? 24 : 43;
  for (std::size_t k = 0; k < count; ++k) {
    std::uint8_t a = 0, b = 0;
    for (std::size_t m = 0; m < length; ++m) {
      const std::size_t at = shape == EccShape::P ? k + 86 * m : 2 * ((44 * m + 43 * (k / 2)) % 1118) + k % 2;
      const std::uint8_t c = data[at];
      a = mul_alpha(a ^ c);
      b ^= c;
    }
    const std::uint8_t p = table[mul_alpha(a) ^ b];
    destination[k] = p;
    destination[count + k] = p ^ b;
  }
}

namespace reference {

std::uint32_t edc_compute(const std::uint8_t* sector, std::size_t first, std::size_t last) {
  std::uint32_t r = 0;
  for (std::size_t i = first; i <= last; ++i) r = EDC_TABLE[(r ^ sector[i]) & 0xFF] ^ (r >> 8);
  return r;
}

void ecc_compute(std::uint8_t* sector) {
  std::uint8_t table[256];
  ecc_build_divide_table(table);
  ecc_parity_block(sector + HEADER_OFFSET, sector + ECC_P_OFFSET, table, EccShape::P);
  ecc_parity_block(sector + HEADER_OFFSET, sector + ECC_Q_OFFSET, table, EccShape::Q);
}

}  // namespace reference

// Placeholders until the fast paths land: the reference path serves everything.
std::uint32_t edc_compute(const std::uint8_t* sector, std::size_t first, std::size_t last) {
  return reference::edc_compute(sector, first, last);
}
void ecc_compute(std::uint8_t* sector) { reference::ecc_compute(sector); }
void regenerate_sector(std::uint8_t*, SectorKind) {}
bool edc_differs(const std::uint8_t*, std::uint8_t*, SectorKind) { return false; }
bool sector_differs_secure(const std::uint8_t*, std::uint8_t*, SectorKind) { return false; }
bool sector_is_bad(const std::uint8_t*, SectorKind, bool) { return false; }
namespace reference {
void regenerate_sector(std::uint8_t*, SectorKind) {}
bool edc_differs(const std::uint8_t*, std::uint8_t*, SectorKind) { return false; }
bool sector_differs_secure(const std::uint8_t*, std::uint8_t*, SectorKind) { return false; }
}  // namespace reference

namespace codec_variants {
const Variant* all(std::size_t& count) {
  count = 0;
  return nullptr;
}
const Variant& active() {
  static const Variant none{"portable", [] { return true; }, nullptr, nullptr};
  return none;
}
}  // namespace codec_variants

}  // namespace recoda
