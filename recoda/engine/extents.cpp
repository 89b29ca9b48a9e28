/*
 * Turns a track's kind into the filter that rewrite_run passes to rebuild_in_memory for each
 * sector.
 */
#include "extents.h"

#include "raw_format.h"

namespace recoda {

SectorFilter sector_filter(const disc::Extent& extent) {
  switch (extent.kind) {
    case disc::TrackKind::Raw:
      return SectorFilter::Any;
    case disc::TrackKind::Mode1:
      return SectorFilter::Mode1;
    case disc::TrackKind::Mode2:
      return SectorFilter::Mode2;
    case disc::TrackKind::Audio:
    case disc::TrackKind::Cooked:
      return SectorFilter::None;
  }
  // Reached only by a kind not listed above, which then counts as having no codes.
  return SectorFilter::None;
}

disc::Extent image_extent(std::int64_t image_size) { return disc::raw_image_extent(image_size, disc::kRawSectorSize); }

}  // namespace recoda
