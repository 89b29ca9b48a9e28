// The scan that the regenerator window and recoda-cli share: the sectors of a
// plain raw image, or of the extents of any image or disc, whose codes no
// longer match their data. Portable: no window code here; front ends learn
// what happens through callbacks and return values and turn them into words
// and messages themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "extent.h"
#include "file_io.h"
#include "numbering.h"
#include "sector_codec.h"

namespace recoda {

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
  Completed,  // every sector of every extent to check examined
  Stopped,    // should_stop said so
  ReadError,  // a sector could not be read whole; the front end says "Error reading file."
};

struct ScanResult {
  ScanEnd end = ScanEnd::Completed;
  std::int64_t last = 0;            // the number of the last extent's last sector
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

/// Scans sectors 150 to last_sector(image_size) of `file` (open for reading), a
/// plain image of 2352-byte sectors: classifies each, checks Mode 1 and Form 1
/// sectors and, when the settings ask, Form 2 sectors, fast (EDC) or secure
/// (EDC, P, Q), and reports as described at ScanCallbacks. Sectors may be read and checked ahead, on other threads and
/// on the calling one between its reports, but nothing is reported past a stop request or a read error, and no more
/// than a few MiB are held whatever the image size. The file stays open and the caller's.
ScanResult scan_image(plat::FileHandle file, std::int64_t image_size, const ScanSettings& settings,
                      const ScanCallbacks& callbacks, const ScanTuning& tuning = {});

/// scan_image over any extents (in sector order, numbers rising), such as a
/// disc::Image gives: the sectors of each extent whose filter (extents.h) is not
/// None are examined in turn, each at its extent's stride, read from
/// `files[extent.file]` (open for reading), and those the filter takes are
/// checked; a subchannel's bytes and a trailing part sector are never read.
/// `progress` gets the last sector number of the last extent as `last`. On a read
/// error `error_sector` is the sector and `error_file` the file index at fault.
/// Same threads, memory bound and stop rules as scan_image.
ScanResult scan_extents(const std::vector<plat::FileHandle>& files, const std::vector<disc::Extent>& extents,
                        const ScanSettings& settings, const ScanCallbacks& callbacks, const ScanTuning& tuning = {});

}  // namespace recoda
