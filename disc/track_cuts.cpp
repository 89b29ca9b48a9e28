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
    if (!out.empty()) out.back().bytes.end = cut.bytes.begin;
    out.push_back(cut);
  }
  if (out.size() < 2) return {};
  out.back().bytes.end = disc.sizes[file];
  return out;
}

}  // namespace disc
