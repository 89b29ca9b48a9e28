/*
 * Splits a file into one byte range per track by walking the layout's tracks in order, and pairs
 * each file to be hashed with its ranges.
 */
#include "track_cuts.h"

namespace disc {

std::vector<TrackCut> track_cuts(const cue::Disc& disc, std::size_t file) {
  std::vector<TrackCut> out;
  if (file >= disc.sizes.size()) return out;
  for (const disc::Extent& t : disc.layout.tracks) {
    if (t.file != file) continue;
    TrackCut cut;
    cut.track = t.track;
    cut.bytes.begin = out.empty() ? 0 : t.offset;
    // A track's end is known only once the next begins: offsets 4704 and 23520 in a 47040-byte
    // file give 0 to 23520 and 23520 to 47040.
    if (!out.empty()) out.back().bytes.end = cut.bytes.begin;
    out.push_back(cut);
  }
  if (out.size() < 2) return {};
  out.back().bytes.end = disc.sizes[file];
  return out;
}

bool blocks_hashing(const Problem& problem) {
  return problem.kind == ProblemKind::CantOpen || problem.kind == ProblemKind::CantRead ||
         problem.kind == ProblemKind::BadSheet;
}

std::vector<HashPiece> hash_pieces(const Image& image) {
  std::vector<HashPiece> pieces{{image.path, {}, image.is_sheet, image.size}};
  if (!image.is_sheet || !image.disc) return pieces;
  const cue::Disc& d = *image.disc;
  pieces.front().size = d.sheet_size;
  for (std::size_t f : cue::byte_files(d)) pieces.push_back({d.files[f], track_cuts(d, f), false, d.sizes[f]});
  return pieces;
}

}  // namespace disc
