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

/// The outcome of parse_cue: `error` is empty on success; otherwise it says what
/// is wrong and `line` (1-based) where.
struct CueParse {
  CueSheet sheet;
  std::string error;
  int line = 0;
};

/// Parses a cue sheet. Knows FILE (BINARY, WAVE, MP3, AIFF, MOTOROLA; any other
/// type is refused),
/// TRACK with its type, INDEX, PREGAP and POSTGAP (checked, not stored: they are
/// not in the files), and ignores REM and any other command. Names may be quoted
/// or bare; CR LF or LF line ends; a UTF-8 byte-order mark is skipped. A sheet
/// needs at least one file with at least one track, and every track an INDEX 01.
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
/// Returns an empty `error` on success; a track that starts past the end of its
/// file, or before the track ahead of it, is an error naming the track.
struct DiscLayout {
  /// One extent per track, in sheet order: `file` indexes CueSheet::files (the
  /// first FILE naming its file), `first` counts from 150 at the disc's start.
  std::vector<disc::Extent> tracks;
  std::int64_t sectors = 0;        // whole sectors on the disc
  std::string error;
};
DiscLayout lay_out_disc(const CueSheet& sheet, const std::vector<std::int64_t>& file_sizes,
                        const std::vector<std::size_t>& same_file = {});

/// The first FILE line whose type is not BINARY, or nullptr when every file of
/// the sheet holds raw bytes: a disc that can be read as one image of bytes.
const CueFile* first_foreign_file(const CueSheet& sheet);

/// The track that holds disc sector `n`, or nullptr when no track does.
const disc::Extent* track_of_sector(const DiscLayout& layout, std::int64_t n);

}  // namespace cue
