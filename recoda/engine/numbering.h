// How the regenerator numbers the sectors of a plain raw image of 2352-byte
// sectors: the first is 150 (disc/geometry.h), the k-th of the file k + 150.
// Discs and images of other strides are numbered by their extents (extents.h).
#pragma once

#include <cstdint>

#include "geometry.h"

namespace recoda {

/// The number of an image's first sector.
inline constexpr std::int64_t FIRST_SECTOR_NUMBER = disc::kFirstSectorNumber;

/// Bytes from one sector's start to the next in an image with subchannel data.
inline constexpr int SUBCHANNEL_SECTOR_SIZE = disc::kSubchannelSectorSize;

/// File offset of sector `n` of a 2352-byte image: (n - 150) * 2352, and 0 for any n below 150.
std::int64_t sector_offset(std::int64_t n);

/// Number of the last whole sector of a 2352-byte image of `image_size` bytes:
/// image_size / 2352 + 149. A trailing part shorter than a sector does not count,
/// so an image shorter than one sector gives 149: no sector at all.
std::int64_t last_sector(std::int64_t image_size);

}  // namespace recoda
