// Where a disc's tracks lie in a file that holds several of them, cut as dump
// lists cut a disc into per-track files, so that a merged image can be matched
// against a per-track list.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "checksums.h"
#include "cue_disc.h"
#include "image.h"

namespace disc {

struct TrackCut {
  int track = 0;  // its number on the sheet
  Cut bytes;      // where it lies in its file
};

/// The tracks of `disc.files[file]` (a FILE line that is the home of its file,
/// see cue::byte_files) when that file holds more than one track; empty when it
/// holds one or none. A track runs from its first INDEX (INDEX 00 when given, so
/// its pregap belongs to it) to the next track's first INDEX; the file's first
/// track starts at the file's first byte and its last ends at the file's end.
std::vector<TrackCut> track_cuts(const cue::Disc& disc, std::size_t file);

/// One file to read whole for its checksums.
struct HashPiece {
  std::string path;
  std::vector<TrackCut> tracks;  // its tracks' cuts, when it holds several
  bool is_sheet = false;         // the cue sheet itself
  std::int64_t size = -1;        // bytes, as the look found them; -1 when not taken
};

/// True when what open_image found keeps an image from being read for its
/// checksums: a file or sheet that cannot be opened or read, or a malformed
/// sheet. Sectors that cannot be placed (a file that is no raw CD image, a
/// sheet with no track with codes) do not matter to a checksum.
bool blocks_hashing(const Problem& problem);

/// The files of an image open_image has looked at, in the order they are read:
/// a raw file alone; for a cue sheet the sheet itself, then each BINARY file
/// once, in the order the sheet first names it, with its tracks' cuts.
std::vector<HashPiece> hash_pieces(const Image& image);

}  // namespace disc
