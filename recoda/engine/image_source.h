// What the regenerator window works on, found from the path it was given: one
// raw image, or the files of a cue sheet's disc. Both come out as the files and
// the extents of their sectors, so that Scan, Regenerate, Add sector and
// Autodetect treat a sheet and an image alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_format.h"
#include "scan.h"

namespace recoda {

/// Why a path gives nothing to scan.
enum class SourceProblem {
  None,
  CantOpen,     // `file` could not be opened: the image, the sheet or a file it names
  CantRead,     // `file` could not be read, or its size taken
  BadSheet,     // the sheet is malformed: `detail` says what, at `line` (0: no line's fault)
  Unsupported,  // a raw image whose sectors cannot be found (`format` says why), or a sheet without a data track
};

/// A raw image or a cue sheet's disc, ready to be opened for a scan or a rewrite.
struct ImageSource {
  SourceProblem problem = SourceProblem::None;
  std::string file;    // CantOpen, CantRead: the file at fault; BadSheet: the sheet
  std::string detail;  // BadSheet: what is wrong
  int line = 0;        // BadSheet: 1-based line of the sheet
  FormatProblem format = FormatProblem::None;  // a raw image's, as detect_image_format found it

  std::int64_t size = -1;  // a raw image's size in bytes; -1 when not taken (and for a sheet)
  bool is_cue = false;
  std::vector<std::string> files;     // the image, or the sheet's files (indexes of the extents)
  std::vector<SectorExtent> extents;  // in sector order
  /// A raw image's first sector's mode; for a sheet, its first data track's as its TRACK line gives it.
  ImageMode mode = IMAGE_UNSUPPORTED;

  /// The number of the last sector (149 when there is none).
  std::int64_t last_sector() const {
    return extents.empty() ? FIRST_SECTOR_NUMBER - 1 : extents.back().first + extents.back().count - 1;
  }
};

/// Looks at `path` (UTF-8): a name ending in ".cue", in any case, is read as a
/// cue sheet (cue::load_disc: each file is opened for reading just long enough
/// to take its size); anything else is opened for reading as a raw image, its
/// sector size found (detect_image_format) and closed again. Nothing is opened
/// for writing and nothing stays open. A raw image that is Unsupported still
/// gets its extent at 2352 bytes a sector when its first sector is the fault
/// (format NotRaw), as Regenerate and Add sector always took such images; one
/// whose second sector lies elsewhere gets none.
ImageSource find_image_source(const std::string& path);

/// Opens every file of `source` that holds a sector with codes (for reading, or
/// reading and writing), once each, into `handles` (kNoFile for the others).
/// Returns the index of the file that could not be opened, closing those that
/// were, or -1 when all were.
int open_source_files(const ImageSource& source, plat::Access access, plat::Hint hint,
                      std::vector<plat::FileHandle>& handles);

/// Closes what open_source_files opened; false when the system reported a
/// failure on closing. Flushes each first when `flush`.
bool close_source_files(std::vector<plat::FileHandle>& handles, bool flush);

}  // namespace recoda
