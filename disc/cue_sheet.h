// Cue sheets: the text file that describes a disc kept as one or several .bin
// files (FILE, TRACK, INDEX lines), and the disc view built from it, which maps a
// disc-wide sector number to a file and a byte offset. Portable, no I/O beyond
// what the caller hands in: the parser takes the text, the layout takes the sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extent.h"

namespace cue {

/// What a track holds, as its TRACK line says (never TrackKind::Raw).
using TrackKind = disc::TrackKind;

struct CueTrack {
  int number = 0;
  std::string type;          // as written, e.g. "MODE1/2352"
  TrackKind kind = TrackKind::Audio;
  int sector_size = 2352;    // bytes per sector in the file
  std::int64_t start = -1;   // frame of its first INDEX in its file (INDEX 00 when given)
  int line = 0;              // line number of the TRACK command
  int start_line = 0;        // line number of the INDEX that gives `start`
  bool has_index1 = false;
};

/// What a FILE line says its file holds. Only BINARY files hold raw sector bytes;
/// the others are audio in a container (WAVE, AIFF, MP3) or byte-swapped samples
/// (MOTOROLA), whose sectors cannot be found without decoding them.
enum class FileType { Binary, Wave, Mp3, Aiff, Motorola };

struct CueFile {
  std::string name;          // as written, unquoted; relative to the cue's folder unless absolute
  int line = 0;
  std::vector<CueTrack> tracks;
  FileType type = FileType::Binary;
  std::string type_name;     // as written, e.g. "WAVE"
};

struct CueSheet {
  std::vector<CueFile> files;
};

/// What can be wrong with a cue sheet. Each names the values of SheetProblem it
/// fills; cue::problem_text words them.
enum class SheetFault {
  None,
  TooLarge,  // past LARGEST_CUE_SHEET (line 0)
  Utf16,     // UTF-16 text, with or without a byte-order mark (line 1)
  QuoteNotClosed,
  FileSyntax,       // FILE without a name and a type
  UnknownFileType,  // `name`: the type as written
  TrackBeforeFile,
  TrackSyntax,             // TRACK without a number 1-99 and a type
  UnknownTrackType,        // `name`: the type as written
  TrackRepeated,           // `track` again
  TrackNotNext,            // `track` after `other` (the track before): numbers run on by one
  DataTrackInForeignFile,  // `name`: the track's type, `type`: the file's type as written
  IndexBeforeTrack,
  IndexSyntax,         // INDEX without a number 0-99 and a time
  IndexOutOfOrder,     // INDEX `index` after INDEX `other` in one track
  IndexTimeBackwards,  // INDEX `index` at a time before INDEX `other`'s
  GapBeforeTrack,      // `name`: PREGAP or POSTGAP
  GapSyntax,           // `name`: PREGAP or POSTGAP
  NoFile,
  FileWithoutTrack,
  NoIndex1,          // `track`
  TrackBeforeAhead,  // `track` starts before the track ahead of it in its file
  TrackSameStart,    // `track` starts where track `other` does
  TrackPastEnd,      // `track` starts past the end of the file `name`
  FileNamedAgain,    // `name` is the file of line `other` again, after another file
  FileIsSheet,       // `name` is the sheet itself
};

/// One fault of a sheet, as a value: the front ends word it (cue::problem_text).
struct SheetProblem {
  SheetFault fault = SheetFault::None;
  int line = 0;      // 1-based line of the sheet; 0 when no line is at fault
  int track = 0;     // the track at fault
  int index = 0;     // the INDEX at fault
  int other = 0;     // the other track, INDEX or line the fault is against
  std::string name;  // a file name or a type, as written
  std::string type;  // a file's type, as written
  explicit operator bool() const { return fault != SheetFault::None; }
};

/// The outcome of parse_cue: `problem` is empty (SheetFault::None) on success;
/// otherwise it says what is wrong and on which line, and `sheet` is empty.
struct CueParse {
  CueSheet sheet;
  SheetProblem problem;
};

/// Parses a cue sheet. Knows FILE (BINARY, WAVE, MP3, AIFF, MOTOROLA; any other
/// type is refused), TRACK with its type, INDEX, PREGAP and POSTGAP (checked, not
/// stored: they are not in the files), and ignores REM and any other command.
/// Names may be quoted or bare; CR LF or LF line ends. Text that is valid UTF-8
/// (a byte-order mark is skipped) is read as UTF-8; any other is read in the
/// system's ANSI code page (plat::ansi_to_utf8), as Windows tools save sheets;
/// UTF-16 is refused. A sheet needs at least one file with at least one track;
/// track numbers run on by one, each track has an INDEX 01, its indexes run in
/// order of number and time, and only BINARY files hold tracks other than AUDIO.
CueParse parse_cue(std::string_view text);

/// Where a file a sheet names lies: a relative name is relative to the sheet's
/// folder (`cue_path` up to its last slash, or backslash too on
/// Windows); an absolute name, or one with a drive letter, is kept as it is.
std::string cue_file_path(const std::string& cue_path, const std::string& name);

/// Lays the tracks out: each track runs from its first INDEX to the next track's
/// in the same file, or to the end of the file (whole sectors only); numbers run
/// on across the tracks in the order the sheet names them, from 150. Only BINARY
/// files hold sectors: the tracks of a file of another type are laid out as
/// audio with no sectors (offset 0, count 0), so that the numbers keep following
/// the bytes of the BINARY files; such a file is never the same file as another.
/// `file_sizes` holds the size in bytes of each FILE's file, in sheet order. A
/// file named by several FILE lines is one file: its tracks follow each other in
/// it whichever line names them, and its bytes are numbered once. `same_file`
/// says for each FILE the first FILE that names the same file (its own index when
/// none does); when it is empty, FILE lines with the same name name the same file.
/// The first track laid out in each file runs from the file's start: sectors
/// ahead of its first INDEX are its own. Returns an empty `problem` on success; a
/// track that starts past the end of its file, before the track ahead of it or
/// where it does is a problem naming the track and its INDEX line.
struct DiscLayout {
  /// One extent per track, in sheet order: `file` indexes CueSheet::files (the
  /// first FILE naming its file), `first` counts from 150 at the disc's start.
  std::vector<disc::Extent> tracks;
  std::int64_t sectors = 0;        // whole sectors on the disc
  SheetProblem problem;
};
DiscLayout lay_out_disc(const CueSheet& sheet, const std::vector<std::int64_t>& file_sizes,
                        const std::vector<std::size_t>& same_file = {});

/// The first FILE line whose type is not BINARY, or nullptr when every file of
/// the sheet holds raw bytes: a disc that can be read as one image of bytes.
const CueFile* first_foreign_file(const CueSheet& sheet);

/// The track that holds disc sector `n`, or nullptr when no track does.
const disc::Extent* track_of_sector(const DiscLayout& layout, std::int64_t n);

}  // namespace cue
