// What kind of raw image a file is: where its sectors start. Raw images hold
// 2352-byte sectors one after the other, or, as some disc-copying programs write
// them, each sector followed by the 96 bytes of its subchannel data (2448 bytes
// from one sector's start to the next). A file that is neither cannot be
// scanned: a scan at the wrong stride would check bytes that are not sectors
// and report a clean image.
#pragma once

#include <cstdint>
#include <string_view>

#include "file_io.h"
#include "scan.h"

namespace recoda {

/// Bytes from one sector's start to the next in an image with subchannel data.
inline constexpr int SUBCHANNEL_SECTOR_SIZE = 2448;

/// Why an image cannot be scanned.
enum class FormatProblem {
  None,
  NotRaw,         // the first sector is not a raw Mode 1 or Mode 2 sector
  SecondSector,   // the second sector's sync pattern is neither at byte 2352 nor at byte 2448
  CantRead,       // the file could not be read; plat::last_error_text() says why
};

/// What detect_image_format found.
struct ImageFormat {
  FormatProblem problem = FormatProblem::None;
  ImageMode mode = IMAGE_UNSUPPORTED;                   // what the first sector says (detect_image_mode)
  int sector_size = static_cast<int>(RAW_SECTOR_SIZE);  // 2352 or 2448 when problem is None
};

/// Finds the sector size of a raw image from its first sector and where the
/// second one's sync pattern lies: 2352 when it is at byte 2352, 2448 when it is
/// at byte 2448 instead. An image too short to hold a second sector (less than
/// 2 × 2352 bytes) with no sync at either place is an image of one sector:
/// 2352, as any image was before. Reads at most the first 2460 bytes with
/// positioned reads (the file position is untouched); `file` stays the
/// caller's. A first sector that is not raw is NotRaw, as detect_image_mode
/// would refuse it.
ImageFormat detect_image_format(plat::FileHandle file);

/// The same on bytes in memory: `count` bytes from the image's start, which
/// must be at least min(image_size, 2460) to decide, and the image's size.
ImageFormat detect_image_format(const std::uint8_t* start, std::size_t count, std::int64_t image_size);

/// A line that says why, for the front ends to print under "This isn't a
/// supported image format, I can't proceed."; empty for None.
std::string_view format_problem_text(FormatProblem problem);

/// The one extent of a raw image of `image_size` bytes whose sectors are
/// `sector_size` bytes apart (file index 0): sector k of the file is number
/// k + 150, a trailing part shorter than a sector is not in it, and a
/// subchannel's 96 bytes are never read or written by the scan or a rewrite.
SectorExtent raw_image_extent(std::int64_t image_size, int sector_size);

}  // namespace recoda
