// What the first sector of an image says it is, as the regenerator's Autodetect
// and recoda-cli detect tell it: Mode 1, Mode 2 or neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "file_io.h"
#include "image.h"

namespace recoda {

/// What the first sector of an image says it is.
enum ImageMode : int {
  IMAGE_UNSUPPORTED = 0,  // no raw sector of mode 1 or 2 at the start
  IMAGE_MODE1 = 1,
  IMAGE_MODE2 = 2,
};

/// Looks at the first 16 bytes of `file` only: the sync field and the mode byte.
/// A file shorter than 16 bytes, or one that cannot be read, is unsupported.
/// Uses positioned reads, so the file's position is untouched (still at 0 for a
/// caller that had it there).
ImageMode detect_image_mode(plat::FileHandle file);

/// The same test on bytes already in memory (`count` of them at `start`).
ImageMode detect_image_mode(const std::uint8_t* start, std::size_t count);

/// The mode of an opened image as Autodetect takes it: a raw image's first
/// sector's; for a sheet, its first track with codes as its TRACK line gives it.
ImageMode mode_of_image(const disc::Image& image);

/// The mode of each track of `image` (one per extent, in order), as its first
/// sector says: IMAGE_UNSUPPORTED for a track without codes or sectors.
std::vector<ImageMode> track_modes(const disc::Image& image);

}  // namespace recoda
