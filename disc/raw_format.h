// What kind of raw image a file is: where its sectors start. Raw images hold
// 2352-byte sectors one after the other, or, as some disc-copying programs write
// them, each sector followed by the 96 bytes of its subchannel data (2448 bytes
// from one sector's start to the next). A file that is neither cannot be
// scanned: a scan at the wrong stride would check bytes that are not sectors
// and report a clean image. The same test finds the stride of the files a cue
// sheet names.
#pragma once

#include <cstdint>
#include <string_view>

#include "extent.h"
#include "file_io.h"

namespace disc {

/// What a raw sector's mode byte says, when the sector opens with the sync field.
enum class RawMode { None = 0, Mode1 = 1, Mode2 = 2 };

/// Why a raw file's sectors cannot be found.
enum class FormatProblem {
  None,
  NotRaw,        // the first sector is not a raw Mode 1 or Mode 2 sector
  SecondSector,  // the second sector's sync pattern is neither at byte 2352 nor at byte 2448
  CantRead,      // the file could not be read; plat::last_error_text() says why
};

/// What detect_raw_format found.
struct RawFormat {
  FormatProblem problem = FormatProblem::None;
  RawMode mode = RawMode::None;      // what the first sector says (raw_mode)
  int sector_size = kRawSectorSize;  // 2352 or 2448 when problem is None
};

/// The mode of the raw sector whose first `count` bytes are at `start`: None
/// unless it opens with the sync field and its mode byte is 1 or 2.
RawMode raw_mode(const std::uint8_t* start, std::size_t count);

/// Finds the sector size of a raw image from its first sector and where the
/// second one's sync pattern lies: 2352 when it is at byte 2352, 2448 when it is
/// at byte 2448 instead. An image too short to hold a second sector (less than
/// 2 × 2352 bytes) with no sync at either place is an image of one sector:
/// 2352. Reads at most 2460 bytes from byte `at` (the first sector; 0 for a
/// whole image) with positioned reads (the file position is untouched); `file`
/// stays the caller's. A first sector that is not raw is NotRaw.
RawFormat detect_raw_format(plat::FileHandle file, std::int64_t at = 0);

/// The same on bytes in memory: `count` bytes from the first sector's start,
/// which must be at least min(bytes_left, 2460) to decide, and `bytes_left`, the
/// bytes of the file from there on.
RawFormat detect_raw_format(const std::uint8_t* start, std::size_t count, std::int64_t bytes_left);

/// The stride at which the sectors of a raw file in `format` lie for a rewrite:
/// its own when it was found; 2352 when its start is no raw sector (or could
/// not be read), as such images were always taken, each sector rebuilt as it
/// says it is; 0 when its second sector lies at neither place, for codes
/// written at a guessed stride would land in its data.
int rewrite_stride(const RawFormat& format);

/// The one extent of a raw image of `image_size` bytes whose sectors are
/// `sector_size` bytes apart (file index 0, kind Raw): sector k of the file is
/// number k + 150, a trailing part shorter than a sector is not in it, and a
/// subchannel's 96 bytes are never read or written by a scan or a rewrite.
Extent raw_image_extent(std::int64_t image_size, int sector_size);

/// A line that says why, for the front ends to print under "This isn't a
/// supported image format, I can't proceed."; empty for None.
std::string_view format_problem_text(FormatProblem problem);

}  // namespace disc
