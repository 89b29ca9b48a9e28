// The work on whole raw images that the regenerator window and recoda-cli share:
// sector numbering, mode detection, the scan for sectors whose codes no longer
// match, and the rebuild of one sector in place. Portable: no window code here;
// front ends learn what happens through callbacks and return values and turn
// them into words and messages themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "file_io.h"
#include "sector_codec.h"

namespace recoda {

/// The number of an image's first sector.
inline constexpr std::int64_t FIRST_SECTOR_NUMBER = 150;

/// File offset of sector `n`: (n - 150) * 2352, and 0 for any n below 150.
std::int64_t sector_offset(std::int64_t n);

/// Number of the last whole sector of an image of `image_size` bytes:
/// image_size / 2352 + 149. A trailing part shorter than a sector does not count,
/// so an image shorter than one sector gives 149: no sector at all.
std::int64_t last_sector(std::int64_t image_size);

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

/// The info text of a bad sector of `kind`: "Mode 1 sector found", "Mode 2 form 1
/// sector found", "Mode 2 form 2 sector found"; empty for kinds never listed.
std::string_view found_text(SectorKind kind);

/// The two scan settings. The scan reads them anew for every sector it checks,
/// so the owner may change them while a scan runs.
struct ScanSettings {
  std::atomic<bool> fast_scanning{true};     // EDC only; false: EDC, P and Q
  std::atomic<bool> fix_mode2_form2{false};  // also check Mode 2 Form 2 sectors
};

/// How the front end hears of the scan. Every callback runs on the thread that
/// called scan_image, in sector order; any of them may be empty.
struct ScanCallbacks {
  /// A checked sector whose codes do not match; `info` is found_text(kind).
  std::function<void(std::int64_t sector, SectorKind kind, std::string_view info)> bad_sector;
  /// After every sector examined, checked or not, and after its bad_sector call.
  std::function<void(std::int64_t sector, std::int64_t last)> progress;
  /// Asked before each sector; true ends the scan before that sector.
  std::function<bool()> should_stop;
};

enum class ScanEnd {
  Completed,  // every sector up to last_sector examined
  Stopped,    // should_stop said so
  ReadError,  // a sector could not be read whole; the front end says "Error reading file."
};

struct ScanResult {
  ScanEnd end = ScanEnd::Completed;
  std::int64_t last = 0;            // last_sector(image_size)
  std::int64_t examined = 0;        // sectors reported through progress
  std::int64_t error_sector = 0;    // for ReadError: the sector that failed
};

/// How the work is spread; the defaults suit every caller. Results never depend on it.
struct ScanTuning {
  /// Checking threads besides the caller's (at most 8); -1 picks from the
  /// processor count, 0 does everything on the calling thread.
  int workers = -1;
  /// Sectors read and checked as one piece of work (1 to 1024).
  int block_sectors = 128;
};

/// Scans sectors 150 to last_sector(image_size) of `file` (open for reading):
/// classifies each, checks Mode 1 and Form 1 sectors and, when the settings ask,
/// Form 2 sectors, fast (EDC) or secure (EDC, P, Q), and reports as described at
/// ScanCallbacks. Sectors may be read and checked ahead, on other threads and on
/// the calling one between its reports, but nothing is reported past a stop
/// request or a read error, and no more than a few MiB are held whatever the
/// image size. The file stays open and the caller's.
ScanResult scan_image(plat::FileHandle file, std::int64_t image_size, const ScanSettings& settings,
                      const ScanCallbacks& callbacks, const ScanTuning& tuning = {});

/// How the rebuild of one sector ended.
enum class RebuildResult {
  Regenerated,     // written; "EDC/ECC succesfully regenerated"
  EdcRegenerated,  // written, a Form 2 sector; "EDC succesfully regenerated"
  ReadError,       // not written; "Read error, sector not regenerated"
  WriteError,      // "Write error, sector not regenerated"
  OutsideImage,    // not written; "Sector outside the image, not regenerated"
};

/// The info text of a rebuild result, as quoted above.
std::string_view rebuild_text(RebuildResult result);

/// Reads sector `n` of `file` (open for reading and writing, `image_size` bytes),
/// classifies it, regenerates its codes and writes it back in place. A sector of
/// unknown kind is written back unchanged and still counts as regenerated. Nothing
/// is written unless the whole sector was read.
RebuildResult rebuild_sector(plat::FileHandle file, std::int64_t image_size, std::int64_t n);

}  // namespace recoda
