// The rewrite of listed sectors in place, which the regenerator's Regenerate and
// recoda-cli's regen and fix share.
#include <cstring>
#include <vector>

#include "scan.h"

namespace recoda {
namespace {

constexpr std::int64_t kSectorBytes = static_cast<std::int64_t>(RAW_SECTOR_SIZE);

// The sector kinds a FixCodes rewrite rebuilds in an extent of `filter`.
bool fix_takes(SectorFilter filter, SectorKind kind, const std::uint8_t* sector) {
  if (kind == SECTOR_UNKNOWN) return false;
  if (filter == SectorFilter::Mode1 && kind != SECTOR_MODE1) return false;
  if (filter == SectorFilter::Mode2 && kind == SECTOR_MODE1) return false;
  return kind != SECTOR_MODE2_FORM2 || std::memcmp(sector + FORM2_EDC_OFFSET, "\0\0\0\0", 4) != 0;
}

// Reads, regenerates and writes back one sector at `at` of `file`, by `rule`.
RebuildResult rewrite_one(plat::FileHandle file, std::int64_t at, SectorFilter filter, RewriteRule rule) {
  RawSector sector;
  if (plat::read_at(file, at, sector.data(), sector.size()) != kSectorBytes) return RebuildResult::ReadError;
  const SectorKind kind = classify_sector(sector.data());
  if (rule == RewriteRule::FixCodes) {
    if (!fix_takes(filter, kind, sector.data())) return RebuildResult::Skipped;
    RawSector fixed = sector;
    regenerate_sector(fixed.data(), kind);
    if (fixed != sector && !plat::write_at(file, at, fixed.data(), fixed.size())) return RebuildResult::WriteError;
  } else {
    regenerate_sector(sector.data(), kind);
    if (!plat::write_at(file, at, sector.data(), sector.size())) return RebuildResult::WriteError;
  }
  return kind == SECTOR_MODE2_FORM2 ? RebuildResult::EdcRegenerated : RebuildResult::Regenerated;
}

}  // namespace

RewriteResult rewrite_sectors(const std::vector<SectorExtent>& extents, const std::vector<std::int64_t>& sectors,
                              RewriteRule rule, const OpenForWrite& open_file, const RewriteCallbacks& callbacks) {
  RewriteResult result;
  std::vector<plat::FileHandle> opened;
  for (std::int64_t n : sectors) {
    if (callbacks.should_stop && callbacks.should_stop()) {
      result.end = RewriteEnd::Stopped;
      return result;
    }
    RebuildResult r = RebuildResult::OutsideImage;
    if (const SectorExtent* e = extent_of_sector(extents, n)) {
      if (e->filter == SectorFilter::None) {
        r = RebuildResult::NoCodes;
      } else {
        if (opened.size() <= e->file) opened.resize(e->file + 1, plat::kNoFile);
        if (opened[e->file] == plat::kNoFile) opened[e->file] = open_file(e->file);
        if (opened[e->file] == plat::kNoFile) {
          result.end = RewriteEnd::CantOpen;
          result.file = e->file;
          return result;
        }
        r = rewrite_one(opened[e->file], e->offset + (n - e->first) * e->sector_size, e->filter, rule);
      }
    }
    if (r == RebuildResult::Regenerated || r == RebuildResult::EdcRegenerated) ++result.written;
    ++result.reported;
    if (callbacks.done) callbacks.done(n, r);
  }
  return result;
}

RebuildResult rebuild_sector(plat::FileHandle file, std::int64_t image_size, std::int64_t n) {
  RebuildResult result = RebuildResult::OutsideImage;
  RewriteCallbacks callbacks;
  callbacks.done = [&](std::int64_t, RebuildResult r) { result = r; };
  rewrite_sectors({image_extent(image_size)}, {n}, RewriteRule::Regenerate,
                  [file](std::size_t) { return file; }, callbacks);
  return result;
}

}  // namespace recoda
