// "An image", as every front end of both programs takes it from a path: one raw
// file, or a cue sheet standing for its disc. One call looks at the path, opens
// what the caller needs and returns one value: the disc's files and the extents
// of their sectors, the handles it opened, or what went wrong as a value for
// the front end to word. No front end decides by a path's extension how to open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cue_disc.h"
#include "extent.h"
#include "file_io.h"
#include "raw_format.h"

namespace disc {

/// What went wrong.
enum class ProblemKind {
  None,
  CantOpen,        // `file` could not be opened; `reason`
  CantRead,        // `file` could not be read, or its size taken; `reason`
  BadSheet,        // the sheet is malformed: `detail` at `line` (0: no line's fault), as the cue loader says
  ForeignFile,     // (Want::Bytes) the sheet names a file that is not BINARY: its FILE at `line`, `detail` its type
  Unsupported,     // a raw image whose sectors cannot be found: `format` says why
  NoCodes,         // a sheet none of whose tracks holds sectors with codes (all audio or user data only)
  StrideMismatch,  // a track of the sheet says `sheet_size` bytes a sector, its file's lie `file_size` apart
};

/// Which file a problem is about.
enum class Where {
  Image,      // the raw image the path names
  Sheet,      // the cue sheet the path names
  SheetFile,  // a file the sheet names (`file`)
};

struct Problem {
  ProblemKind kind = ProblemKind::None;
  Where where = Where::Image;
  std::string file;                            // the file at fault (the sheet for BadSheet and ForeignFile)
  int line = 0;                                // BadSheet, ForeignFile, StrideMismatch: 1-based line of the sheet
  std::string reason;                          // CantOpen, CantRead: the system's text
  std::string detail;                          // BadSheet: what is wrong; ForeignFile: the FILE line's type
  cue::SheetProblem sheet;                     // BadSheet: the fault as a value (`detail` is its words)
  FormatProblem format = FormatProblem::None;  // Unsupported: why
  int track = 0;                               // StrideMismatch: the track
  int sheet_size = 0;                          // StrideMismatch: bytes a sector as the TRACK line says
  int file_size = 0;                           // StrideMismatch: bytes from sector to sector as the file holds them

  bool ok() const { return kind == ProblemKind::None; }
};

/// What open_image opens besides looking.
enum class Want {
  Look,   // nothing stays open: the files, extents and formats only
  Bytes,  // the image's bytes as one handle (`bytes`): the file, or the sheet's BINARY files joined
  Files,  // each file holding sectors with codes, once (`handles`), for a scan or a rewrite
};

/// An image as open_image found it. Closes what it holds on destruction.
class Image {
 public:
  Image() = default;
  ~Image();
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  /// Why the image cannot be used as asked; ok() when it can. A raw image whose
  /// first sector is not raw is Unsupported yet still has its extent at 2352
  /// bytes a sector (and its handle with Want::Files), which a rewrite may use.
  Problem problem;
  /// Why its sectors with codes cannot be found (Unsupported, NoCodes,
  /// StrideMismatch); with Want::Look and Want::Files also `problem`. A patch
  /// needs no sectors: with Want::Bytes this is told here only.
  Problem sectors;

  std::string path;                       // as given
  bool is_sheet = false;                  // the path is a cue sheet
  std::shared_ptr<const cue::Disc> disc;  // a sheet's disc as loaded (also when it failed), else null
  std::vector<std::string> files;         // the image, or the sheet's files per FILE line (extents index it)
  std::vector<Extent> extents;            // in sector order; empty when the sectors cannot be placed
  /// Per extent: what its first sector says and where its second lies (read
  /// only for extents with codes and sectors; NotRaw for the others).
  std::vector<RawFormat> formats;
  std::int64_t size = -1;  // a raw image's size in bytes; -1 when not taken (and for a sheet)

  plat::FileHandle bytes = plat::kNoFile;  // Want::Bytes
  std::vector<plat::FileHandle> handles;   // Want::Files: per file, kNoFile for those not opened

  /// The number of the last sector (149 when there is none).
  std::int64_t last_sector() const { return last_sector_of(extents); }
  /// Hands `bytes` to the caller, who closes it from then on.
  plat::FileHandle release_bytes();
  /// Closes every handle held, flushing each first when `flush`; false when the
  /// system reported a failure (its text is then plat::last_error_text()).
  bool close(bool flush = false);

 private:
  void take(Image&& other) noexcept;
};

/// Opens, for an image open_image has looked at, what Want::Files opens: each
/// file holding sectors with codes, once, exclusively with `access` and `hint`,
/// into `handles` (kNoFile for the others). For a front end that words what
/// the look found before it opens anything. On failure `problem` says which
/// file could not be opened, nothing stays open, and this returns false.
bool open_files(Image& image, plat::Access access, plat::Hint hint);

/// Closes each handle of `handles` that is open and marks it closed, flushing
/// each first when `flush`; false when the system reported a failure.
bool close_files(std::vector<plat::FileHandle>& handles, bool flush = false);

/// Opens the image at `path` (UTF-8). A path ending in ".cue", in any case, is
/// a cue sheet (cue::load_disc: the sheet is read, each file it names looked at
/// for its size and identity, its data tracks' first sectors read to find the
/// files' stride); anything else one raw file, never created, its stride found
/// from its start (detect_raw_format). Then, with Want::Bytes, every BINARY
/// file of a sheet (a sheet naming another kind of file is refused), or the one
/// file, is opened exclusively with `access` and `hint` and joined into one
/// handle; with Want::Files each file with sectors with codes is. Every open is
/// done before this returns; when one fails, nothing stays open. The sheet is
/// never opened for writing.
Image open_image(const std::string& path, Want want = Want::Look, plat::Access access = plat::Access::Read,
                 plat::Hint hint = plat::Hint::None);

}  // namespace disc
