/*
 * Collects the sectors that written byte ranges cover, then recomputes their codes in the image.
 * Add takes writes in any order; Rebuild sorts the ranges, walks them once and stops at the first
 * error, leaving the sectors already written as they are.
 */
#include "fix_codes.h"

#include <algorithm>
#include <cstring>

#include "scan.h"
#include "sector_codec.h"

namespace mcli {

bool is_raw_cd_image(plat::FileHandle image) { return recoda::detect_image_mode(image) != recoda::IMAGE_UNSUPPORTED; }

void TouchedSectors::Add(std::int64_t offset, std::int64_t length) {
  if (length <= 0) return;
  const std::int64_t size = static_cast<std::int64_t>(recoda::RAW_SECTOR_SIZE);
  // The - 1 keeps a write that ends on a sector boundary out of the next sector: 52 bytes at
  // offset 2,300 touch sector 0 only, 53 bytes touch 0 and 1.
  const std::int64_t first = offset / size, last = (offset + length - 1) / size;
  // Writes mostly come in offset order: extend the last range while they do.
  if (!ranges_.empty() && first <= ranges_.back().second + 1 && first >= ranges_.back().first) {
    // max, because the new write may end inside the range already held.
    ranges_.back().second = std::max(ranges_.back().second, last);
  } else {
    ranges_.emplace_back(first, last);
  }
}

bool TouchedSectors::Rebuild(plat::FileHandle image, std::int64_t& rebuilt, std::string& reason, bool& write_failed) {
  rebuilt = 0;
  write_failed = false;
  std::sort(ranges_.begin(), ranges_.end());
  const std::int64_t size = static_cast<std::int64_t>(recoda::RAW_SECTOR_SIZE);
  const std::int64_t whole = plat::file_size(image) / size;  // sectors wholly in the image
  recoda::RawSector sector{}, fixed{};
  std::int64_t next = 0;  // sectors below this are done: ranges may overlap
  for (const auto& [first, last] : ranges_) {
    for (std::int64_t k = std::max(first, next); k <= last && k < whole; ++k) {
      if (plat::read_at(image, k * size, sector.data(), sector.size()) != size) {
        reason = plat::last_error_text();
        return false;
      }
      const recoda::SectorKind kind = recoda::classify_sector(sector.data());
      if (kind == recoda::SECTOR_UNKNOWN) continue;
      if (kind == recoda::SECTOR_MODE2_FORM2 &&
          std::memcmp(sector.data() + recoda::FORM2_EDC_OFFSET, "\0\0\0\0", 4) == 0)
        continue;
      fixed = sector;
      recoda::regenerate_sector(fixed.data(), kind);
      // Sectors whose codes were already right are not written, but they still count in `rebuilt`.
      if (fixed != sector && !plat::write_at(image, k * size, fixed.data(), fixed.size())) {
        reason = plat::last_error_text();
        write_failed = true;
        return false;
      }
      ++rebuilt;
    }
    // max, because a range may lie inside an earlier one: after 0 to 9, the range 2 to 3 must
    // leave `next` at 10.
    next = std::max(next, last + 1);
  }
  return true;
}

}  // namespace mcli
