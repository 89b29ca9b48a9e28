// Which sectors carry codes that the engine checks and rebuilds, and how one
// sector is rebuilt in memory: the rules that the scan, the rewrite and the
// rebuild of a patch's sectors share, each written once (the zero-EDC rule of
// Form 2 sectors is the codec's own: form2_carries_edc in sector_codec.h).
#pragma once

#include <cstdint>

#include "extents.h"
#include "rewrite.h"
#include "sector_codec.h"

namespace recoda {

/// Whether an extent of `filter` holds codes for a sector of `kind`: never a
/// sector of unknown kind nor any sector of a None extent; in a Mode1 track
/// only Mode 1 sectors, in a Mode2 track only Form 1 and Form 2 ones; in a plain
/// image every kind with codes. The scan checks these (Form 2 only when asked);
/// a FixCodes rewrite rebuilds these (Form 2 only with an EDC stored).
inline bool filter_takes(SectorFilter filter, SectorKind kind) {
  if (kind == SECTOR_UNKNOWN || filter == SectorFilter::None) return false;
  if (filter == SectorFilter::Mode1) return kind == SECTOR_MODE1;
  if (filter == SectorFilter::Mode2) return kind != SECTOR_MODE1;
  return true;
}

/// What rebuilding one sector in memory came to.
struct SectorRebuild {
  RebuildResult result = RebuildResult::Skipped;  // Regenerated, EdcRegenerated or Skipped
  bool write = false;                             // the sector is to go back to the file
};

/// Rebuilds the codes of `sector` (RAW_SECTOR_SIZE bytes in memory, read whole
/// from an extent of `filter`, which is not None) in place, as `rule` says: a
/// Regenerate rewrites every sector as its kind says (one of unknown kind stays
/// as it is) and always writes it back; a FixCodes rebuilds only what
/// filter_takes, and of Form 2 only a sector that carries an EDC, writing it
/// back only when a byte changed. The one rule for every path of a rewrite.
SectorRebuild rebuild_in_memory(std::uint8_t* sector, SectorFilter filter, RewriteRule rule);

/// True for the results that say the sector's codes now match: Regenerated and
/// EdcRegenerated.
inline bool rebuilt(RebuildResult result) {
  return result == RebuildResult::Regenerated || result == RebuildResult::EdcRegenerated;
}

}  // namespace recoda
