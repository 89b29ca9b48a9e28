// The raw CD sector codec: what kind of data sector 2352 bytes hold, their EDC
// and their P and Q parity (ECMA-130; Mode 2 Form 1 and Form 2 as CD-ROM XA lays
// them out), the checks, and the rewriting of those codes in place.
//
// Pure computation on caller-owned buffers: no file access, no allocation, no
// state that changes, so every function may run on any thread at any time.
// A "sector" argument always points at RAW_SECTOR_SIZE bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "geometry.h"

namespace recoda {

inline constexpr std::size_t RAW_SECTOR_SIZE = disc::kRawSectorSize;

/// One raw sector as the disc holds it: sync, header, body, codes (stored least
/// significant byte first).
using RawSector = std::array<std::uint8_t, RAW_SECTOR_SIZE>;

/// 00, ten bytes FF, 00: the first 12 bytes of every data sector.
inline constexpr std::array<std::uint8_t, 12> SYNC_PATTERN = disc::kSyncPattern;

/// What the codec makes of a sector. 2 is deliberately not a kind.
enum SectorKind : int {
  SECTOR_UNKNOWN = 0,      // not checked, not rebuilt: audio, Mode 0, odd Mode 2
  SECTOR_MODE1 = 1,
  SECTOR_MODE2_FORM1 = 3,
  SECTOR_MODE2_FORM2 = 4,
};

// Byte positions of the fields the codec reads and writes.
inline constexpr std::size_t HEADER_OFFSET = 12;      // minute, second, frame, mode
inline constexpr std::size_t MODE_OFFSET = disc::kModeByteOffset;
inline constexpr std::size_t SUBHEADER_OFFSET = 16;   // Mode 2: 4 bytes, then their copy
inline constexpr std::size_t SUBMODE_OFFSET = 18;
inline constexpr std::size_t MODE1_EDC_OFFSET = 2064;  // EDC of bytes 0-2063
inline constexpr std::size_t FORM1_EDC_OFFSET = 2072;  // EDC of bytes 16-2071
inline constexpr std::size_t FORM2_EDC_OFFSET = 2348;  // EDC of bytes 16-2347
inline constexpr std::size_t ECC_P_OFFSET = 2076;      // 172 bytes of P parity
inline constexpr std::size_t ECC_Q_OFFSET = 2248;      // 104 bytes of Q parity
inline constexpr std::size_t ECC_P_SIZE = 172;
inline constexpr std::size_t ECC_Q_SIZE = 104;

/// The EDC lookup table: entry i is i run through eight reflected CRC steps with
/// 0xD8018001 (x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, bit-reversed).
extern const std::array<std::uint32_t, 256> EDC_TABLE;

/// Sync field, mode byte and, for Mode 2, the subheader copies and submode bits
/// 0x20 (Form 2, tested first) and 0x08 (Form 1). Address bytes are not looked at.
SectorKind classify_sector(const std::uint8_t* sector);

/// EDC of bytes `first` to `last`, both inclusive (0-2063, 16-2071 or 16-2347):
/// register from 0, one table step per byte, no final inversion.
std::uint32_t edc_compute(const std::uint8_t* sector, std::size_t first, std::size_t last);

/// Writes P parity (bytes 2076-2247) from bytes 12-2075, then Q parity (bytes
/// 2248-2351) from bytes 12-2247. The header is used as it stands.
void ecc_compute(std::uint8_t* sector);

/// The two codeword families of the ECC.
/// P: 86 codewords of 24 bytes, byte m of codeword k at data offset k + 86m.
/// Q: 52 codewords of 43 bytes, byte m of codeword k at data offset
///    2*((44m + 43*(k/2)) mod 1118) + k%2.
enum class EccShape { P, Q };

/// Fills `table` so that table[i XOR alpha*i] = i: division by (1 + alpha).
void ecc_build_divide_table(std::uint8_t* table);

/// One byte-at-a-time pass over every codeword of `shape`, with `data` the
/// sector's byte 12. Codeword k's two parity bytes go to destination[k] and
/// destination[count + k] (count 86 for P, 52 for Q). `table` comes from
/// ecc_build_divide_table.
void ecc_parity_block(const std::uint8_t* data, std::uint8_t* destination, const std::uint8_t* table,
                      EccShape shape);

/// Rewrites in place the codes that belong to `kind` (the kind classify_sector
/// gave for this buffer): Mode 1 EDC, P, Q; Form 1 EDC, then P and Q computed with
/// the header taken as zero (the header itself ends unchanged); Form 2 EDC unless
/// the stored EDC is 00 00 00 00. Unknown kinds are left alone. No other byte changes.
void regenerate_sector(std::uint8_t* sector, SectorKind kind);

/// The fast check. `work` must be an identical copy of `stored`; it receives the
/// freshly computed EDC of `kind` in its EDC field, and the answer is whether that
/// differs from the EDC in `stored`. Form 2 with a stored EDC of zero, and unknown
/// kinds, are never different (and `work` is then left as it was).
bool edc_differs(const std::uint8_t* stored, std::uint8_t* work, SectorKind kind);

/// The secure check. `work` must be an identical copy of `stored`; it is
/// regenerated, and the answer is whether any of its 2352 bytes then differs.
bool sector_differs_secure(const std::uint8_t* stored, std::uint8_t* work, SectorKind kind);

/// The verdict the scan needs, without a working copy: for `secure` false the
/// answer of edc_differs, otherwise that of sector_differs_secure, for the same
/// sector and kind. Only reads `sector`.
bool sector_is_bad(const std::uint8_t* sector, SectorKind kind, bool secure);

/// The straightforward byte-at-a-time codec, kept as the yardstick the fast paths
/// are measured and tested against. Same contracts as the functions above.
namespace reference {
std::uint32_t edc_compute(const std::uint8_t* sector, std::size_t first, std::size_t last);
void ecc_compute(std::uint8_t* sector);
void regenerate_sector(std::uint8_t* sector, SectorKind kind);
bool edc_differs(const std::uint8_t* stored, std::uint8_t* work, SectorKind kind);
bool sector_differs_secure(const std::uint8_t* stored, std::uint8_t* work, SectorKind kind);
}  // namespace reference

/// The instruction-set variants of the fast paths, for tests and benchmarks that
/// want to run each one the CPU supports. The plain functions above always use
/// the widest available variant, chosen once at first use.
namespace codec_variants {

struct Variant {
  const char* name;  // "portable", "sse", "avx2", ...
  bool (*supported)();
  /// EDC register after running `length` bytes through it, starting from `crc`.
  std::uint32_t (*edc)(const std::uint8_t* data, std::size_t length, std::uint32_t crc);
  /// P then Q parity of `sector` (bytes 12-2075, with 12-15 taken as zero when
  /// `zero_header`) into `parity` (ECC_P_SIZE + ECC_Q_SIZE bytes); Q is computed
  /// over the P just made. `parity` may point into `sector` at ECC_P_OFFSET.
  void (*ecc)(const std::uint8_t* sector, bool zero_header, std::uint8_t* parity);
};

/// Every variant compiled in, narrowest first; check `supported()` before use.
const Variant* all(std::size_t& count);

/// The variant the plain functions use on this CPU.
const Variant& active();

}  // namespace codec_variants

/// A Form 2 sector's EDC is optional: a stored EDC of 00 00 00 00 means the
/// sector carries none, so it is never checked and never filled in. Reads the
/// four bytes at FORM2_EDC_OFFSET of `sector` only.
inline bool form2_carries_edc(const std::uint8_t* sector) {
  const std::uint8_t* edc = sector + FORM2_EDC_OFFSET;
  return (edc[0] | edc[1] | edc[2] | edc[3]) != 0;
}

}  // namespace recoda
