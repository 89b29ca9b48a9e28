// The raw sectors that a patch's writes fell in, and the rebuild of their codes
// once the patch is written (mendora-cli apply --fix-codes). Lives in the sector
// engine, so that the patcher's front end never looks inside a sector.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cue_disc.h"
#include "extent.h"
#include "file_io.h"

namespace recoda {

/// How a rebuild of touched sectors ended.
enum class FixCodesEnd {
  Completed,   // every touched whole sector was looked at
  ReadError,   // a sector (or the image's size) could not be read; nothing after it was looked at
  WriteError,  // a sector's new codes could not be written; nothing after it was looked at
};

struct FixCodesResult {
  FixCodesEnd end = FixCodesEnd::Completed;
  /// Sectors whose codes now match their data: the Mode 1, Mode 2 Form 1 and
  /// Form 2 (with an EDC) sectors looked at, rewritten or already right.
  std::int64_t rebuilt = 0;
  std::int64_t sector = 0;  // ReadError, WriteError: the sector's number (the image's first is 150); -1 for the size
  std::string reason;       // ReadError, WriteError: the system's reason
};

/// The raw sectors that byte ranges written into an image fall in. The writes
/// are noted as bytes and only fix_codes maps them to sectors, at the stride the
/// image's own start gives (detect_image_format): sector k is bytes k * 2352 to
/// k * 2352 + 2351, or k * 2448 to k * 2448 + 2351 in an image whose sectors
/// each carry 96 bytes of subchannel data, which a rebuild never touches. Holds
/// one range per run of writes that continue each other, so its memory grows
/// with the scattered writes, not with the bytes written.
class TouchedSectors {
 public:
  /// Notes `length` bytes written at byte `offset`; nothing for a length of 0 or less.
  void add(std::int64_t offset, std::int64_t length);

  /// Rebuilds the codes of every touched whole sector of `image` (open for reading
  /// and writing) with RewriteRule::FixCodes, at the stride disc::rewrite_stride
  /// gives its start: 2448 bytes apart when its first two sectors say so, 2352
  /// when they say 2352 or its start is no raw sector (only what looks like a
  /// whole sector with codes is rebuilt), and no sector at all when its second
  /// sector lies at neither place: Mode 1, Mode 2 Form 1, and Form 2
  /// with a stored EDC (a zero EDC means none and is left alone) are rebuilt; any
  /// other sector and a trailing part sector are not touched, and a sector whose
  /// codes were right is not written. Each sector once, in image order, however
  /// often it was touched. Stops at the first read or write error. The file stays
  /// open and the caller's; nothing is flushed.
  FixCodesResult fix_codes(plat::FileHandle image);

 private:
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges_;  // byte offsets, both ends included
};

/// The tracks of a cue sheet's disc as extents of the disc's bytes, the BINARY
/// files joined in the order cue::byte_files gives (as cue::open_disc_bytes
/// joins them): every extent has file index 0, and its offset counts from the
/// first byte of the first of those files. Kinds as the layout gives them.
std::vector<disc::Extent> disc_byte_extents(const cue::Disc& disc);

/// Rebuilds, as TouchedSectors::fix_codes does, the codes of every whole sector
/// that the byte ranges `written` ({offset, length}, any order, overlaps allowed)
/// fall in, where `extents` (in sector order, all of file index 0, such as
/// disc_byte_extents gives) place the sectors in `image`: each sector in the
/// mode of its track's filter, never one of a None extent (audio, cooked) and
/// never bytes that no extent holds. Each sector once, in sector order. Stops at
/// the first read or write error. The file stays open and the caller's.
FixCodesResult fix_codes_in_extents(plat::FileHandle image, const std::vector<disc::Extent>& extents,
                                    std::vector<std::pair<std::int64_t, std::int64_t>> written);

}  // namespace recoda
