/*
 * Decides where the sectors of a raw image start and turns that into an extent for the scan. The
 * file overload reads just enough of the start and hands it to the in-memory overload, which
 * checks the first sector's mode and then looks for the second sector's sync pattern at each
 * possible stride. The stride found there is what raw_image_extent divides the image size by.
 */
#include "image_format.h"

#include <algorithm>
#include <cstring>

namespace recoda {
namespace {

constexpr std::size_t kSectorBytes = RAW_SECTOR_SIZE;
constexpr std::size_t kSubchannelBytes = SUBCHANNEL_SECTOR_SIZE;
// Enough to see a whole sync pattern at the larger stride: 2448 + 12 = 2460 bytes.
constexpr std::size_t kDecidingBytes = kSubchannelBytes + SYNC_PATTERN.size();

}  // namespace

ImageFormat detect_image_format(const std::uint8_t* start, std::size_t count, std::int64_t image_size) {
  ImageFormat format;
  format.mode = detect_image_mode(start, count);
  if (format.mode == IMAGE_UNSUPPORTED) {
    format.problem = FormatProblem::NotRaw;
    return format;
  }
  auto sync_at = [&](std::size_t at) {
    // A pattern cut off by the end of the buffer counts as absent, and nothing past count is read.
    return count >= at + SYNC_PATTERN.size() && std::memcmp(start + at, SYNC_PATTERN.data(), SYNC_PATTERN.size()) == 0;
  };
  if (sync_at(kSectorBytes)) return format;
  if (sync_at(kSubchannelBytes)) {
    format.sector_size = SUBCHANNEL_SECTOR_SIZE;
    return format;
  }
  // At 4703 bytes this is still one sector; from 4704 a missing sync is a problem.
  if (image_size < static_cast<std::int64_t>(2 * kSectorBytes)) return format;  // one sector: nothing to tell
  format.problem = FormatProblem::SecondSector;
  return format;
}

ImageFormat detect_image_format(plat::FileHandle file) {
  const std::int64_t size = plat::file_size(file);
  std::uint8_t start[kDecidingBytes];
  const std::int64_t got =
      size < 0 ? -1 : plat::read_at(file, 0, start, static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof start)));
  if (got < 0) {
    ImageFormat format;
    format.problem = FormatProblem::CantRead;
    return format;
  }
  return detect_image_format(start, static_cast<std::size_t>(got), size);
}

std::string_view format_problem_text(FormatProblem problem) {
  switch (problem) {
    case FormatProblem::None: return {};
    case FormatProblem::NotRaw: return "It does not begin with a raw Mode 1 or Mode 2 sector.";
    case FormatProblem::SecondSector:
      return "Its second sector's sync pattern is neither at byte 2352 nor at byte 2448, so its sectors cannot be found.";
    case FormatProblem::CantRead: return "It could not be read.";
  }
  return {};
}

SectorExtent raw_image_extent(std::int64_t image_size, int sector_size) {
  SectorExtent e;
  e.sector_size = sector_size;
  // A sector size of zero or less gives no sectors instead of a division by zero, and a negative
  // image size counts as empty. 4900 bytes at 2352 give 2 sectors, the last 196 bytes left out.
  e.count = sector_size > 0 ? std::max<std::int64_t>(image_size, 0) / sector_size : 0;
  return e;
}

}  // namespace recoda
