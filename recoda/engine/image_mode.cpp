/*
 * Tells an image's mode from its first bytes or from an opened disc::Image, for the whole image or
 * track by track.
 */
#include "image_mode.h"

#include "raw_format.h"

namespace recoda {
namespace {

// Converts by number, so both enums must keep equal values.
ImageMode mode_of(disc::RawMode mode) { return static_cast<ImageMode>(static_cast<int>(mode)); }

}  // namespace

ImageMode detect_image_mode(const std::uint8_t* start, std::size_t count) {
  return mode_of(disc::raw_mode(start, count));
}

ImageMode detect_image_mode(plat::FileHandle file) {
  std::uint8_t start[16];
  const std::int64_t got = plat::read_at(file, 0, start, sizeof start);
  // A negative result must stop here: cast to size_t it would become a huge count.
  return got < 0 ? IMAGE_UNSUPPORTED : detect_image_mode(start, static_cast<std::size_t>(got));
}

ImageMode mode_of_image(const disc::Image& image) {
  if (!image.is_sheet) return image.formats.empty() ? IMAGE_UNSUPPORTED : mode_of(image.formats[0].mode);
  // The first data track decides: audio, Mode 2, Mode 1 gives IMAGE_MODE2.
  for (const disc::Extent& e : image.extents) {
    if (e.kind == disc::TrackKind::Mode1) return IMAGE_MODE1;
    if (e.kind == disc::TrackKind::Mode2) return IMAGE_MODE2;
  }
  return IMAGE_UNSUPPORTED;
}

std::vector<ImageMode> track_modes(const disc::Image& image) {
  std::vector<ImageMode> modes;
  // Testing i first lets a shorter formats still yield one entry per extent.
  for (std::size_t i = 0; i < image.extents.size(); ++i)
    modes.push_back(i < image.formats.size() && disc::has_codes(image.extents[i]) ? mode_of(image.formats[i].mode)
                                                                                  : IMAGE_UNSUPPORTED);
  return modes;
}

}  // namespace recoda
