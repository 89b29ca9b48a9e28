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
#include <vector>

#include "cue_disc.h"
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
  std::size_t error_file = 0;       // for ReadError: the index of its file (scan_extents)
};

/// How the work is spread; the defaults suit every caller. Results never depend on it.
struct ScanTuning {
  /// Checking threads besides the caller's (at most 8); -1 picks from the
  /// number of processors the process may run on, 0 does everything on the
  /// calling thread.
  int workers = -1;
  /// Sectors read and checked as one piece of work (1 to 1024).
  int block_sectors = 128;
  /// Called on whichever thread is about to check block `block` (the pieces of
  /// work, numbered from 0 in sector order), before it reads the block; a block
  /// may be checked twice. For tests that hold a thread back so that blocks are
  /// done out of order; empty in normal use.
  std::function<void(std::int64_t block)> before_block = nullptr;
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

/// Which sectors of an extent are checked and rebuilt.
enum class SectorFilter {
  Any,    // a plain raw image: each sector as it says it is
  Mode1,  // a MODE1/2352 track: only its Mode 1 sectors
  Mode2,  // a MODE2/2352 track: only its Mode 2 Form 1 and Form 2 sectors
  None,   // an audio or cooked track: no codes; never scanned, never rewritten
};

/// A run of consecutive sectors lying one after the other in one file: a whole
/// plain image, or one track of a cue sheet's disc.
struct SectorExtent {
  std::size_t file = 0;                             // index into the caller's files
  std::int64_t offset = 0;                          // byte offset of its first sector in that file
  std::int64_t first = FIRST_SECTOR_NUMBER;         // number of its first sector
  std::int64_t count = 0;                           // whole sectors
  int sector_size = static_cast<int>(RAW_SECTOR_SIZE);  // bytes from one sector's start to the next's
  SectorFilter filter = SectorFilter::Any;
};

/// The one extent of a plain raw image of `image_size` bytes (file index 0):
/// sectors 150 to last_sector(image_size); raw_image_extent (image_format.h)
/// at 2352 bytes a sector.
SectorExtent image_extent(std::int64_t image_size);

/// The extents of a cue sheet's disc, one per track, in sector order; their file
/// indexes are those of cue::Disc::files. MODE1/2352 and MODE2/2352 tracks get
/// their mode as the filter, audio and cooked tracks SectorFilter::None.
std::vector<SectorExtent> disc_extents(const cue::DiscLayout& layout);

/// The extent holding sector `n`, or nullptr when none does.
const SectorExtent* extent_of_sector(const std::vector<SectorExtent>& extents, std::int64_t n);

/// scan_image over any extents (in sector order, numbers rising): the sectors of
/// each extent whose filter is not None are examined in turn, read from
/// `files[extent.file]` (open for reading), and those the filter takes are checked.
/// `progress` gets the last sector number of the last extent as `last`. On a read
/// error `error_sector` is the sector and `error_file` the file index at fault.
/// Same threads, memory bound and stop rules as scan_image.
ScanResult scan_extents(const std::vector<plat::FileHandle>& files, const std::vector<SectorExtent>& extents,
                        const ScanSettings& settings, const ScanCallbacks& callbacks, const ScanTuning& tuning = {});

/// How the rebuild of one sector ended.
enum class RebuildResult {
  Regenerated,     // written; "EDC/ECC succesfully regenerated"
  EdcRegenerated,  // written, a Form 2 sector; "EDC succesfully regenerated"
  ReadError,       // not written; "Read error, sector not regenerated"
  WriteError,      // "Write error, sector not regenerated"
  OutsideImage,    // not written; "Sector outside the image, not regenerated"
  NoCodes,         // not written: an audio or cooked track's; "No codes in this track, sector not regenerated"
  Skipped,         // RewriteRule::FixCodes only: a sector with no codes to fix, left as it is
};

/// The info text of a rebuild result, as quoted above.
std::string_view rebuild_text(RebuildResult result);

/// Reads sector `n` of `file` (open for reading and writing, `image_size` bytes),
/// classifies it, regenerates its codes and writes it back in place. A sector of
/// unknown kind is written back unchanged and still counts as regenerated. Nothing
/// is written unless the whole sector was read.
RebuildResult rebuild_sector(plat::FileHandle file, std::int64_t image_size, std::int64_t n);

/// What a rewrite does with each sector it is given.
enum class RewriteRule {
  /// The regenerator's Regenerate: every sector of a track with codes is read,
  /// regenerated as its kind says and written back (a sector of unknown kind
  /// unchanged, still counted as regenerated).
  Regenerate,
  /// After a patch: only Mode 1, Mode 2 Form 1 and Form 2 sectors that the
  /// extent's filter takes, and of Form 2 only those with a stored EDC (zero
  /// means none), are rebuilt; a sector is written only when its codes change.
  /// The others are Skipped.
  FixCodes,
};

/// Opens file `index` for reading and writing, the first time a rewrite needs it;
/// returns kNoFile when it cannot, which ends the rewrite. The file must be open
/// exclusively (plat::open_exclusive): a run writes back the sectors between the
/// given ones as it read them. The caller keeps the handles and flushes and
/// closes them.
using OpenForWrite = std::function<plat::FileHandle(std::size_t index)>;

struct RewriteCallbacks {
  /// For each sector, in the order given, once its rewrite is over: the sectors
  /// of a run are reported together after the run's write. On ReadError and
  /// WriteError, plat::last_error_text() still gives the system's reason during
  /// the call.
  std::function<void(std::int64_t sector, RebuildResult result)> done;
  /// Asked before each run is read (a run is up to 256 sectors, one sector when
  /// they lie far apart), and between the sectors of a run redone one at a time;
  /// true ends the rewrite there: every sector before is written and reported,
  /// none after is read, none is left half rewritten. Asked about once per run,
  /// not per sector, so a check that costs (a look at the message queue) is
  /// fine here.
  std::function<bool()> should_stop;
};

enum class RewriteEnd {
  Completed,  // every sector given has had its done call
  Stopped,    // should_stop said so
  CantOpen,   // open_file failed for `file`; no done call for the sector that needed it
};

struct RewriteResult {
  RewriteEnd end = RewriteEnd::Completed;
  std::size_t reported = 0;   // done calls made
  std::int64_t written = 0;   // of those, Regenerated or EdcRegenerated
  std::size_t file = 0;       // CantOpen: the file index
};

/// Rebuilds the codes of `sectors` (disc numbers, in any order, repeats allowed)
/// of the disc made of `extents`, in place, and reports each through
/// callbacks.done. A number no extent holds is OutsideImage; one of a None
/// extent is NoCodes. Nothing is written of a sector that was not read whole.
/// The bytes written are those a read, regenerate_sector and write of each
/// sector in the given order would leave, at any stride: a sector's subchannel
/// bytes are never changed. Numbers that rise in one extent, with few sectors
/// not given between two (32 on Windows, 2 on POSIX), are read and written as
/// one run spanning at most 256 sectors, the sectors between going back as read
/// (rewrite_tuning.h).
/// When a run cannot be read whole or written, its given sectors are redone one
/// at a time, so a failure is still reported for the very sectors it hit, and
/// the sectors between are written no more.
RewriteResult rewrite_sectors(const std::vector<SectorExtent>& extents, const std::vector<std::int64_t>& sectors,
                              RewriteRule rule, const OpenForWrite& open_file, const RewriteCallbacks& callbacks);

}  // namespace recoda
