// The backup an apply can write first: a VEQ 3.0 patch with undo data whose
// records put back every image byte the apply is about to overwrite.
#pragma once

#include <cstdint>
#include <string>

#include "file_io.h"

namespace patch_backup {

struct Result {
  bool ok = false;
  std::string reason;               // when not ok: the system's text
  std::int64_t records = 0;
  std::int64_t image_size = 0;      // the image's size before the apply
  std::int64_t patched_size = 0;    // its size once every record is written
  bool block_check = false;         // the backup checks the block as the patch leaves it
};

/// Writes the backup for the loaded patch of `method` (the undo data's reading
/// when `undo`) at `path`, which must not exist, from the image as it is now.
/// Each record of the run gets a record of the backup at the same offset: its
/// Data is what the image holds there now, its UndoData what the run writes.
/// Bytes past the image's end are left out: writing the backup back cannot make
/// the image shorter, and it never makes it longer. The block is the 1024 bytes
/// at 37664 as they will be after the run (BlockCheck 0 when the patched image
/// is too short to hold them). The file is on the disk under its name when this
/// returns ok; otherwise nothing is left at `path`. Call it once the records have
/// been walked (uStd::RunHooks::before_first_write).
Result Write(const std::string& path, int method, bool undo, plat::FileHandle patch, plat::FileHandle image);

}  // namespace patch_backup
