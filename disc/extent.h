// A run of consecutive sectors lying one after the other in one file: a whole
// plain raw image, or one track of a cue sheet's disc. Both programs describe
// a disc as a list of these, in sector order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry.h"

namespace disc {

/// What an extent's sectors hold.
enum class TrackKind {
  Audio,   // AUDIO: no codes, never checked
  Mode1,   // MODE1/2352: raw Mode 1 sectors
  Mode2,   // MODE2/2352: raw Mode 2 sectors (Form 1 and Form 2)
  Cooked,  // MODE1/2048, MODE2/2336, CDG, ...: user data only, no codes to check
  Raw,     // a plain raw image: each sector is what its own header says
};

struct Extent {
  std::size_t file = 0;                     // index into the caller's files
  std::int64_t offset = 0;                  // byte offset of its first sector in that file
  std::int64_t first = kFirstSectorNumber;  // disc number of its first sector
  std::int64_t count = 0;                   // whole sectors
  int sector_size = kRawSectorSize;         // bytes from one sector's start to the next's
  int track = 0;                            // its TRACK number; 0 for a plain image
  std::string type{};               // its TRACK line's type as written, e.g. "MODE1/2352"; empty for a plain one
  TrackKind kind = TrackKind::Raw;  // what its sectors hold
};

/// True when the extent holds raw sectors with codes: a plain raw image, or a
/// MODE1/2352 or MODE2/2352 track.
inline bool has_codes(const Extent& e) {
  return e.kind == TrackKind::Mode1 || e.kind == TrackKind::Mode2 || e.kind == TrackKind::Raw;
}

/// The extent holding sector `n` of `extents` (in sector order), or nullptr when none does.
const Extent* extent_of_sector(const std::vector<Extent>& extents, std::int64_t n);

/// The number of the last sector of `extents` (in sector order); 149 when there is none.
std::int64_t last_sector_of(const std::vector<Extent>& extents);

}  // namespace disc
