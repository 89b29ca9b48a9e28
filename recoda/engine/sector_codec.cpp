/*
 * Computes, checks and rewrites the error codes of raw CD sectors. The kind that classify_sector
 * reports decides where the EDC sits, which bytes it covers and whether P and Q parity follow. The
 * outer functions hand the arithmetic to one variant picked for the CPU on first use, while the
 * reference namespace does the same work a byte at a time. Both store the EDC before computing
 * parity, because parity covers it. Functions given a work buffer overwrite it; sector_is_bad
 * leaves its sector as it was.
 */
#include "sector_codec.h"

#include <cstring>

#include "codec_variant.h"

namespace recoda {
namespace {

// Entry i is the remainder of byte i after eight right shifts. For 0x80, seven shifts leave 1 and
// the eighth gives 0xD8018001.
constexpr std::array<std::uint32_t, 256> make_edc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0u);
    table[i] = r;
  }
  return table;
}

// Doubles v in GF(256), folding an overflow back with 0x11D: 0x80 becomes 0x100, then 0x1D.
std::uint8_t mul_alpha(std::uint8_t v) {
  unsigned w = static_cast<unsigned>(v) << 1;
  if (w & 0x100) w ^= 0x11D;
  return static_cast<std::uint8_t>(w);
}

std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void store_le32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Where a kind keeps its EDC and which bytes it covers; `offset` 0 for kinds
// without one.
struct EdcField {
  std::size_t first = 0, offset = 0;
};

// The EDC directly follows the bytes it covers, so offset - first is their length. Callers must
// test for offset 0 before using the field.
EdcField edc_field(SectorKind kind) {
  switch (kind) {
    case SECTOR_MODE1: return {0, MODE1_EDC_OFFSET};
    case SECTOR_MODE2_FORM1: return {SUBHEADER_OFFSET, FORM1_EDC_OFFSET};
    case SECTOR_MODE2_FORM2: return {SUBHEADER_OFFSET, FORM2_EDC_OFFSET};
    default: return {};
  }
}

bool has_ecc(SectorKind kind) { return kind == SECTOR_MODE1 || kind == SECTOR_MODE2_FORM1; }

bool skips_edc(const std::uint8_t* sector, SectorKind kind) {
  return kind == SECTOR_MODE2_FORM2 && !form2_carries_edc(sector);
}

// Walks the list from its end, so the last supported entry wins; entry 0 is the fallback.
const codec_variants::Variant& pick_variant() {
  std::size_t count = 0;
  const codec_variants::Variant* all = codec_variants::all(count);
  for (std::size_t i = count; i-- > 0;)
    if (all[i].supported()) return all[i];
  return all[0];
}

// A static local is initialised once even when several scan threads arrive together.
const codec_variants::Variant& fast() {
  static const codec_variants::Variant& chosen = pick_variant();
  return chosen;
}

std::uint32_t fast_edc(const std::uint8_t* sector, EdcField field) {
  return fast().edc(sector + field.first, field.offset - field.first, 0);
}

}  // namespace

const std::array<std::uint32_t, 256> EDC_TABLE = make_edc_table();

SectorKind classify_sector(const std::uint8_t* sector) {
  if (std::memcmp(sector, SYNC_PATTERN.data(), SYNC_PATTERN.size()) != 0) return SECTOR_UNKNOWN;
  if (sector[MODE_OFFSET] == 1) return SECTOR_MODE1;
  if (sector[MODE_OFFSET] != 2) return SECTOR_UNKNOWN;
  // The subheader is stored twice; copies that disagree leave the form undecided, so the sector
  // counts as unknown.
  for (std::size_t i = 0; i < 4; ++i)
    if (sector[SUBHEADER_OFFSET + i] != sector[SUBHEADER_OFFSET + 4 + i]) return SECTOR_UNKNOWN;
  const std::uint8_t submode = sector[SUBMODE_OFFSET];
  // Tested before 0x08, so a submode with both bits set, such as 0x28, is Form 2.
  if (submode & 0x20) return SECTOR_MODE2_FORM2;
  if (submode & 0x08) return SECTOR_MODE2_FORM1;
  return SECTOR_UNKNOWN;
}

// Inverts multiplication by (1 + alpha), which is one-to-one, so all 256 entries get filled. For i
// = 3, 3 ^ 6 = 5, hence table[5] = 3.
void ecc_build_divide_table(std::uint8_t* table) {
  for (unsigned i = 0; i < 256; ++i) table[i ^ mul_alpha(static_cast<std::uint8_t>(i))] = static_cast<std::uint8_t>(i);
}

// Solves for two parity bytes per codeword: their XOR must equal b, and alpha times the first XOR
// the second must equal alpha times a. If only the last data byte is nonzero, at 1, then a = 2 and
// b = 1, so the first is table[4 ^ 1] = 3 and the second 3 ^ 1 = 2.
void ecc_parity_block(const std::uint8_t* data, std::uint8_t* destination, const std::uint8_t* table,
                      EccShape shape) {
  const bool p = shape == EccShape::P;
  const std::size_t count = p ? 86 : 52;
  const std::size_t length = p ? 24 : 43;
  for (std::size_t k = 0; k < count; ++k) {
    std::uint8_t a = 0, b = 0;
    for (std::size_t m = 0; m < length; ++m) {
      // P runs down columns 86 bytes apart. Q runs along diagonals of 16-bit words, wrapping at
      // 1118 words: for k = 51, m = 1, word 1119 wraps to 1, giving byte 3.
      const std::size_t at = p ? k + 86 * m : 2 * ((44 * m + 43 * (k / 2)) % 1118) + k % 2;
      a = mul_alpha(a ^ data[at]);
      b ^= data[at];
    }
    const std::uint8_t first = table[mul_alpha(a) ^ b];
    destination[k] = first;
    destination[count + k] = first ^ b;
  }
}

// ---- The fast paths: the widest variant this CPU runs.

std::uint32_t edc_compute(const std::uint8_t* sector, std::size_t first, std::size_t last) {
  // last is inclusive, hence the + 1.
  return fast().edc(sector + first, last - first + 1, 0);
}

void ecc_compute(std::uint8_t* sector) { fast().ecc(sector, false, sector + ECC_P_OFFSET); }

void regenerate_sector(std::uint8_t* sector, SectorKind kind) {
  const EdcField field = edc_field(kind);
  if (field.offset == 0 || skips_edc(sector, kind)) return;
  store_le32(sector + field.offset, fast_edc(sector, field));
  // Form 1 parity is computed as if the header were zero; the variant does that
  // on its own copy, so the header is never touched.
  if (has_ecc(kind)) fast().ecc(sector, kind == SECTOR_MODE2_FORM1, sector + ECC_P_OFFSET);
}

// The EDC is computed over work but compared with the one in stored, so work must start as a copy
// of stored.
bool edc_differs(const std::uint8_t* stored, std::uint8_t* work, SectorKind kind) {
  const EdcField field = edc_field(kind);
  if (field.offset == 0 || skips_edc(stored, kind)) return false;
  store_le32(work + field.offset, fast_edc(work, field));
  return std::memcmp(work + field.offset, stored + field.offset, 4) != 0;
}

bool sector_differs_secure(const std::uint8_t* stored, std::uint8_t* work, SectorKind kind) {
  regenerate_sector(work, kind);
  return std::memcmp(stored, work, RAW_SECTOR_SIZE) != 0;
}

bool sector_is_bad(const std::uint8_t* sector, SectorKind kind, bool secure) {
  const EdcField field = edc_field(kind);
  if (field.offset == 0 || skips_edc(sector, kind)) return false;
  // A wrong EDC settles the answer, which spares the parity computation even in secure mode.
  if (fast_edc(sector, field) != load_le32(sector + field.offset)) return true;
  if (!secure || !has_ecc(kind)) return false;
  // With the EDC right, regenerating would only rewrite P and Q; they are right
  // when they equal what regenerating would write.
  std::uint8_t parity[ECC_P_SIZE + ECC_Q_SIZE];
  fast().ecc(sector, kind == SECTOR_MODE2_FORM1, parity);
  return std::memcmp(parity, sector + ECC_P_OFFSET, sizeof parity) != 0;
}

// ---- The reference path, as plain as the definitions.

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
  // Q must come second: its 2236 input bytes include the 172 P bytes just written.
  ecc_parity_block(sector + HEADER_OFFSET, sector + ECC_Q_OFFSET, table, EccShape::Q);
}

void regenerate_sector(std::uint8_t* sector, SectorKind kind) {
  switch (kind) {
    case SECTOR_MODE1:
      store_le32(sector + MODE1_EDC_OFFSET, edc_compute(sector, 0, MODE1_EDC_OFFSET - 1));
      ecc_compute(sector);
      break;
    case SECTOR_MODE2_FORM1: {
      store_le32(sector + FORM1_EDC_OFFSET, edc_compute(sector, SUBHEADER_OFFSET, FORM1_EDC_OFFSET - 1));
      std::uint8_t header[4];
      std::memcpy(header, sector + HEADER_OFFSET, 4);
      // Parity must not depend on the sector's address, so the header is zeroed for the
      // computation and then restored. The EDC starts at the subheader and is unaffected.
      std::memset(sector + HEADER_OFFSET, 0, 4);
      ecc_compute(sector);
      std::memcpy(sector + HEADER_OFFSET, header, 4);
      break;
    }
    case SECTOR_MODE2_FORM2:
      if (form2_carries_edc(sector))
        store_le32(sector + FORM2_EDC_OFFSET, edc_compute(sector, SUBHEADER_OFFSET, FORM2_EDC_OFFSET - 1));
      break;
    default:
      break;
  }
}

bool edc_differs(const std::uint8_t* stored, std::uint8_t* work, SectorKind kind) {
  const EdcField field = edc_field(kind);
  if (field.offset == 0 || skips_edc(stored, kind)) return false;
  store_le32(work + field.offset, edc_compute(work, field.first, field.offset - 1));
  return std::memcmp(work + field.offset, stored + field.offset, 4) != 0;
}

bool sector_differs_secure(const std::uint8_t* stored, std::uint8_t* work, SectorKind kind) {
  // Qualified because argument-dependent lookup on SectorKind would also find the outer function
  // with the same signature, making the call ambiguous.
  reference::regenerate_sector(work, kind);
  return std::memcmp(stored, work, RAW_SECTOR_SIZE) != 0;
}

}  // namespace reference

namespace codec_variants {

const Variant* all(std::size_t& count) {
  // Order matters to pick_variant: later entries are preferred, and the portable one must stay
  // first as the fallback.
  static const Variant variants[] = {
      kPortable,
#ifdef RECODA_X86_VARIANTS
      kSse2Clmul,
      kAvx2Clmul,
      kAvx2GfniClmul,
      kAvx512Clmul,
      kAvx512GfniVpclmul,
#endif
  };
  count = sizeof variants / sizeof variants[0];
  return variants;
}

const Variant& active() { return fast(); }

}  // namespace codec_variants

}  // namespace recoda
