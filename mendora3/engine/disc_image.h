// The image a patch is applied to, given by its path: one file, or a cue sheet
// standing for its disc, whose BINARY files are opened and joined into one
// handle (plat::open_span), so that the version units read and write the disc's
// bytes as they would one file's. The sheet itself is only ever read.
#pragma once

#include <memory>
#include <string>

#include "cue_disc.h"
#include "file_io.h"

namespace disc_image {

/// How an open of an image ended.
enum class Status {
  Opened,
  CantOpen,       // the image file could not be opened: `file`, `reason`
  SheetUnreadable,  // the cue sheet could not be read or is malformed: `file` (the sheet), `line` (0: no line at fault), `detail` or `reason`
  FileUnopenable,   // a file the sheet names is missing or could not be opened or read: `file`, `reason`
  ForeignFile,      // the sheet names a file that is not BINARY (audio in a container): `line` of its FILE
};

struct Opened {
  Status status = Status::CantOpen;
  plat::FileHandle handle = plat::kNoFile;  // Opened: the file or the disc's span; the caller's to close
  std::string file;
  std::string reason;  // the system's text
  std::string detail;  // SheetUnreadable: what is wrong with the sheet
  int line = 0;        // SheetUnreadable, ForeignFile: 1-based line of the sheet
  /// Opened from a cue sheet: the disc as loaded (its files, tracks and layout); null for one file.
  std::shared_ptr<const cue::Disc> disc;
};

/// Opens the image at `path` (UTF-8) exclusively with `access` and `hint`. A path
/// ending in ".cue" (any case) is read as a cue sheet: the sheet is read, each
/// file it names looked at, and only when all is well are the BINARY files
/// opened, every one before this returns, in the order the sheet first names
/// them; a failure at any point leaves nothing open. Any other path is opened
/// as one file, never created.
Opened Open(const std::string& path, plat::Access access, plat::Hint hint);

}  // namespace disc_image
