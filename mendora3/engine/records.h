// The record loop that every apply and the undo share: it first walks the whole
// record area without writing, then writes. Internal to the engine.
#pragma once

#include <cstdint>
#include <functional>

#include "file_io.h"
#include "veq_format.h"

namespace records {

/// How one version's records are laid out and which bytes go to the image. Built
/// for the loaded patch by LoadedLayout, the one place that knows where each
/// version's record area begins and ends.
struct Layout {
  int offset_size = veq_format::kOffsetSize1;  // 4 (unsigned, versions 1.0 and 2.0) or 8 (signed, 3.0)
  bool with_undo = false;                      // each record carries Length more bytes after its data
  bool write_undo = false;                     // write those bytes (undo) instead of the data
  std::int64_t start = 0;                      // first record: the header size
  std::int64_t end = 0;                        // E, the end of the record area
  /// The bytes before a record's data: its offset and its length byte.
  std::int64_t record_header() const { return offset_size + 1; }
  /// The whole size of a record with `length` data bytes.
  std::int64_t record_size(unsigned length) const {
    return record_header() + static_cast<std::int64_t>(length) * (with_undo ? 2 : 1);
  }
};

/// What the last Run did, for a front end that has to say how far a failed or
/// stopped run got.
struct Tally {
  std::int64_t total = 0;    // records in the record area; 0 until the walk has finished
  std::int64_t written = 0;  // records now in the image, in file order
  bool stopped = false;      // ended at a record boundary because uStd::StopRequested said so
};

/// Writes the records of `patch` into `image`. Before anything is written it walks
/// the whole record area: a record running past `end` or past the end of the file
/// refuses the patch as damaged, and a 3.0 offset that is negative, or whose record
/// would end past the largest 64-bit position, as out of range, so a refused patch
/// leaves the image as it was; a patch that cannot be read is reported as a read
/// error with the system's reason. The writing pass reads the patch afresh and
/// holds every record to the same bounds again, so a patch file that changes after
/// the walk can never make it write past its records. Records that continue each
/// other (each offset the end of the one before) are written with one positioned
/// write of up to 64 KiB at first, growing to 1 MiB; the image ends byte for byte
/// as record-by-record writing leaves it. A failed write stops at once with the
/// system's reason; the image then holds the records before the failed write and
/// possibly part of those it held. Every failure is reported as a value through
/// uStd::ShowError. Before each record (in the walk and in the writing) it asks
/// uStd::StopRequested; a stop writes the records gathered so far, so it lands on a
/// record boundary, and is not an error: it shows nothing. uStd's run hooks are
/// called around the writing. Holds about 2 MiB while it runs. Returns true only
/// when every record was written. The caller has done the empty-patch test.
bool Run(plat::FileHandle patch, plat::FileHandle image, const Layout& layout);

/// The tally of the last Run, all zero after ResetTally.
const Tally& LastTally();
void ResetTally();

}  // namespace records

namespace records {

/// One record as the patch file holds it.
struct Entry {
  std::int64_t offset = 0;
  unsigned length = 0;
  std::int64_t data_at = 0;  // patch-file position of its Data; UndoData follows when the layout has it
};

/// How a walk over the records ended.
enum class WalkEnd { Ok, Damaged, OutOfRange, ReadError };

/// Visits every record of the record area in file order without touching any
/// image, with the same refusals as Run's walk (a damaged area, an unreachable
/// offset); a read that fails ends it as ReadError, with `plat::last_error_text()`
/// saying why. `visit` returning false ends the walk early (Ok).
WalkEnd ForEach(plat::FileHandle patch, const Layout& layout, const std::function<bool(const Entry&)>& visit);

/// The layout of the loaded patch of `method` (0, 1, 2) as the apply reads it, or
/// as the undo reads it when `undo`. False when the patch has no patch data.
bool LoadedLayout(int method, bool undo, Layout& layout);

}  // namespace records
