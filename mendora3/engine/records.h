// The record loop that every apply and the undo share: it first walks the whole
// record area without writing, then writes. Internal to the engine.
#pragma once

#include <cstdint>

#include "file_io.h"

namespace records {

/// How one version's records are laid out and which bytes go to the image.
struct Layout {
  int offset_size;           // 4 (unsigned, versions 1.0 and 2.0) or 8 (signed, 3.0)
  bool with_undo;            // each record carries Length more bytes after its data
  bool write_undo;           // write those bytes (undo) instead of the data
  std::int64_t start;        // first record: the header size
  std::int64_t end;          // E, the end of the record area
};

/// Writes the records of `patch` into `image`. Before anything is written it walks
/// the whole record area: a record running past `end` or past the end of the file
/// refuses the patch as damaged, and a negative 3.0 offset as out of range, so a
/// refused patch leaves the image as it was. A failed write stops at once with the
/// system's reason. Every failure is reported through uStd::ShowError; returns true
/// only when every record was written. The caller has done the empty-patch test.
bool Run(plat::FileHandle patch, plat::FileHandle image, const Layout& layout);

}  // namespace records
