// Which sectors of an extent (disc/extent.h: a whole plain image or one track
// of a sheet's disc) the scan checks and a rewrite rebuilds.
#pragma once

#include <cstdint>

#include "extent.h"

namespace recoda {

/// Which sectors of an extent are checked and rebuilt.
enum class SectorFilter {
  Any,    // a plain raw image: each sector as it says it is
  Mode1,  // a MODE1/2352 track: only its Mode 1 sectors
  Mode2,  // a MODE2/2352 track: only its Mode 2 Form 1 and Form 2 sectors
  None,   // an audio or cooked track: no codes; never scanned, never rewritten
};

/// The filter of an extent, from what it holds.
SectorFilter sector_filter(const disc::Extent& extent);

/// The one extent of a plain raw image of `image_size` bytes (file index 0):
/// sectors 150 to last_sector(image_size); disc::raw_image_extent at 2352 bytes a sector.
disc::Extent image_extent(std::int64_t image_size);

}  // namespace recoda
