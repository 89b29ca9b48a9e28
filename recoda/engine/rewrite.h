// The regenerator's rewrite of sector codes in place: one sector, or a list of
// sectors across the extents of a disc, as Regenerate, recoda-cli regen and fix,
// and mendora-cli's --fix-codes run it. Portable; results come back through
// callbacks and return values for the front ends to word.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "extent.h"
#include "file_io.h"

namespace recoda {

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
RewriteResult rewrite_sectors(const std::vector<disc::Extent>& extents, const std::vector<std::int64_t>& sectors,
                              RewriteRule rule, const OpenForWrite& open_file, const RewriteCallbacks& callbacks);

}  // namespace recoda
