// A disc kept as a cue sheet and the files it names: the sheet read from disk,
// each FILE's path found beside the sheet, the files' sizes taken and the tracks
// laid out. Both programs read discs this way; what they do with the files (scan,
// rewrite, patch) is their own. The sheet itself is only ever read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cue_sheet.h"
#include "span_file.h"

namespace cue {

/// True when `path` names a cue sheet: it ends in ".cue", in any case.
bool is_cue_path(const std::string& path);

/// Why a disc could not be loaded.
enum class DiscError {
  None,
  CantOpen,  // `file` could not be opened (the sheet itself or a file it names)
  CantRead,  // `file` could not be read, or its size taken
  BadSheet,  // the sheet is malformed, or names itself or a file again: `problem` says what
};

/// A loaded disc. `files` holds, for each FILE line in sheet order, the path of
/// its file as found from here; `layout.tracks[i].file` indexes it. A file that
/// several FILE lines name (by one name or another) has its tracks laid out once,
/// under the first of those lines.
struct Disc {
  std::string path;                 // of the sheet, as given
  std::int64_t sheet_size = -1;     // bytes of the sheet, once read
  std::vector<std::string> files;
  std::vector<std::int64_t> sizes;  // bytes, per FILE line
  std::vector<std::size_t> home;    // per FILE line: the first FILE line naming the same file
  CueSheet sheet;
  DiscLayout layout;

  DiscError error = DiscError::None;
  std::string file;    // CantOpen, CantRead: the file at fault; BadSheet: the sheet
  std::string reason;  // CantOpen, CantRead: the system's text
  SheetProblem problem;  // BadSheet: what is wrong, and where
  std::string detail;    // BadSheet: `problem` in English words (cue::problem_text)
  int line = 0;          // BadSheet: `problem.line`, 1-based; 0 when no line is at fault
};

/// Sheets larger than this are refused unread: no disc needs one.
inline constexpr std::int64_t LARGEST_CUE_SHEET = 1 << 20;

/// Reads the sheet at `cue_path` (a UTF-8 path; the text as parse_cue reads it),
/// opens each file it names for reading just long enough to take its size and
/// identity, and lays the disc out. Opens nothing for writing and keeps nothing
/// open. A FILE line that names the sheet itself, or a file that an earlier FILE
/// line named with another file between them (by any name or link: the files'
/// identities are compared), is a BadSheet naming that line; one file named by
/// FILE lines in a row is one file. On failure `error` says what went wrong and
/// the other fields may be partly filled.
Disc load_disc(const std::string& cue_path);

/// The FILE lines whose files hold the disc's bytes: for each BINARY file, the
/// first line that names it, in the order the sheet first names them. A file
/// named by several lines is in it once.
std::vector<std::size_t> byte_files(const Disc& disc);

/// The disc's bytes as one handle: the files of byte_files(disc) opened
/// exclusively with `access` and joined by plat::open_span (see there for what
/// the span does and how a failing open is told: `failed` indexes
/// byte_files(disc), `path` names the file). Files of other types are left out;
/// a patcher refuses such a sheet first (cue::first_foreign_file). The sheet is
/// never opened.
plat::SpanOpen open_disc_bytes(const Disc& disc, plat::Access access, plat::Hint hint = plat::Hint::None);

/// True when the track holds raw sectors with codes (MODE1/2352, MODE2/2352).
using disc::has_codes;

}  // namespace cue
