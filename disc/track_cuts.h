// Where a disc's tracks lie in a file that holds several of them, cut as dump
// lists cut a disc into per-track files, so that a merged image can be matched
// against a per-track list.
#pragma once

#include <cstddef>
#include <vector>

#include "checksums.h"
#include "cue_disc.h"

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

}  // namespace disc
