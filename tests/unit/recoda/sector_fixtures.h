// Sectors for the sector engine's tests: random contents laid out as a given kind,
// with correct codes made by the reference path (whose codes the codec tests prove
// on their own).
#pragma once

#include <cstdint>
#include <random>

#include "sector_codec.h"

namespace recoda::testing {

/// Sync, a BCD address, the mode byte and, for Mode 2, a matching subheader pair
/// with the kind's submode; the rest random. Codes regenerated when `with_codes`.
inline RawSector make_sector(SectorKind kind, std::uint32_t seed, bool with_codes = true) {
  std::mt19937 rng(seed);
  RawSector s;
  for (auto& b : s) b = static_cast<std::uint8_t>(rng());
  std::copy(SYNC_PATTERN.begin(), SYNC_PATTERN.end(), s.begin());
  s[12] = 0x00;
  s[13] = 0x02;
  s[14] = static_cast<std::uint8_t>(seed % 75 / 10 * 16 + seed % 10);
  if (kind == SECTOR_MODE1) {
    s[15] = 1;
    std::fill(s.begin() + 2068, s.begin() + 2076, 0);
  } else {
    s[15] = 2;
    s[18] = kind == SECTOR_MODE2_FORM2 ? 0x20 : 0x08;
    for (int i = 0; i < 4; ++i) s[20 + i] = s[16 + i];
  }
  if (with_codes) reference::regenerate_sector(s.data(), kind);
  return s;
}

}  // namespace recoda::testing
