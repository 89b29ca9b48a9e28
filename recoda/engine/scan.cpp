#include "scan.h"

namespace recoda {

std::int64_t sector_offset(std::int64_t n) {
  if (n < FIRST_SECTOR_NUMBER) return 0;
  return (n - FIRST_SECTOR_NUMBER) * static_cast<std::int64_t>(RAW_SECTOR_SIZE);
}

std::int64_t last_sector(std::int64_t image_size) {
  return image_size / static_cast<std::int64_t>(RAW_SECTOR_SIZE) + FIRST_SECTOR_NUMBER - 1;
}

ImageMode detect_image_mode(const std::uint8_t*, std::size_t) { return IMAGE_UNSUPPORTED; }
ImageMode detect_image_mode(plat::FileHandle) { return IMAGE_UNSUPPORTED; }
std::string_view found_text(SectorKind) { return {}; }
std::string_view rebuild_text(RebuildResult) { return {}; }

ScanResult scan_image(plat::FileHandle, std::int64_t image_size, const ScanSettings&, const ScanCallbacks&,
                      const ScanTuning&) {
  ScanResult result;
  result.last = last_sector(image_size);
  return result;
}

RebuildResult rebuild_sector(plat::FileHandle, std::int64_t, std::int64_t) { return RebuildResult::ReadError; }

}  // namespace recoda
