// The rewrite of listed sectors in place, which the regenerator's Regenerate and
// recoda-cli's regen and fix share.
#include <algorithm>
#include <cstring>
#include <vector>

#include "extents.h"
#include "rewrite.h"
#include "sector_codec.h"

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

// At most this many adjacent sectors are read and written at once (588 KiB):
// under Wine every read and write is a round trip to the server, which costs
// more than the codes of a sector.
constexpr std::size_t kRunSectors = 256;

// Rewrites `count` adjacent sectors starting at `at` with one read and one
// write, leaving the bytes and results that rewrite_one on each in turn would.
// False when the run could not be read whole or written: the caller then does
// each sector on its own, so each gets its own result (what a failed write
// managed to put down are the same bytes a lone write would).
bool rewrite_run(plat::FileHandle file, std::int64_t at, std::size_t count, SectorFilter filter, RewriteRule rule,
                 std::vector<std::uint8_t>& buffer, std::vector<RebuildResult>& results) {
  results.assign(count, RebuildResult::ReadError);
  if (count == 1) return false;
  const std::size_t bytes = count * RAW_SECTOR_SIZE;
  if (buffer.size() < bytes) buffer.resize(bytes);
  if (plat::read_at(file, at, buffer.data(), bytes) == static_cast<std::int64_t>(bytes)) {
    std::size_t first_changed = count, last_changed = 0;
    for (std::size_t k = 0; k < count; ++k) {
      std::uint8_t* sector = buffer.data() + k * RAW_SECTOR_SIZE;
      const SectorKind kind = classify_sector(sector);
      bool changed = true;
      if (rule == RewriteRule::FixCodes) {
        if (!fix_takes(filter, kind, sector)) {
          results[k] = RebuildResult::Skipped;
          continue;
        }
        RawSector before;
        std::memcpy(before.data(), sector, RAW_SECTOR_SIZE);
        regenerate_sector(sector, kind);
        changed = std::memcmp(before.data(), sector, RAW_SECTOR_SIZE) != 0;
      } else {
        regenerate_sector(sector, kind);
      }
      results[k] = kind == SECTOR_MODE2_FORM2 ? RebuildResult::EdcRegenerated : RebuildResult::Regenerated;
      if (changed) {
        first_changed = std::min(first_changed, k);
        last_changed = k;
      }
    }
    // The sectors between the first and last changed ones go back as well: a
    // sector left alone is written with the bytes it already had.
    if (first_changed == count) return true;
    const std::size_t from = first_changed * RAW_SECTOR_SIZE;
    return plat::write_at(file, at + static_cast<std::int64_t>(from), buffer.data() + from,
                          (last_changed - first_changed + 1) * RAW_SECTOR_SIZE);
  }
  return false;
}

}  // namespace

RewriteResult rewrite_sectors(const std::vector<disc::Extent>& extents, const std::vector<std::int64_t>& sectors,
                              RewriteRule rule, const OpenForWrite& open_file, const RewriteCallbacks& callbacks) {
  RewriteResult result;
  std::vector<plat::FileHandle> opened;
  std::vector<std::uint8_t> buffer;
  std::vector<RebuildResult> results;
  auto stop_asked = [&] { return callbacks.should_stop && callbacks.should_stop(); };
  auto report = [&](std::int64_t n, RebuildResult r) {
    if (r == RebuildResult::Regenerated || r == RebuildResult::EdcRegenerated) ++result.written;
    ++result.reported;
    if (callbacks.done) callbacks.done(n, r);
  };
  for (std::size_t i = 0; i < sectors.size();) {
    if (stop_asked()) {
      result.end = RewriteEnd::Stopped;
      return result;
    }
    const std::int64_t n = sectors[i];
    const disc::Extent* e = extent_of_sector(extents, n);
    if (!e || sector_filter(*e) == SectorFilter::None) {
      report(n, e ? RebuildResult::NoCodes : RebuildResult::OutsideImage);
      ++i;
      continue;
    }
    if (opened.size() <= e->file) opened.resize(e->file + 1, plat::kNoFile);
    if (opened[e->file] == plat::kNoFile) opened[e->file] = open_file(e->file);
    if (opened[e->file] == plat::kNoFile) {
      result.end = RewriteEnd::CantOpen;
      result.file = e->file;
      return result;
    }
    // The run: the numbers that follow, each one above the one before, that the
    // extent still holds. Each is asked about stopping before it joins, as it
    // would be before its own rewrite.
    std::size_t count = 1;
    bool stop = false;
    if (e->sector_size == kSectorBytes) {
      while (count < kRunSectors && i + count < sectors.size() &&
             sectors[i + count] == n + static_cast<std::int64_t>(count) &&
             sectors[i + count] < e->first + e->count) {
        if (stop_asked()) {
          stop = true;
          break;
        }
        ++count;
      }
    }
    const std::int64_t at = e->offset + (n - e->first) * e->sector_size;
    if (rewrite_run(opened[e->file], at, count, sector_filter(*e), rule, buffer, results)) {
      for (std::size_t k = 0; k < count; ++k) report(n + static_cast<std::int64_t>(k), results[k]);
    } else {
      // One by one, each reported before the next is asked about stopping, as
      // a caller that stops at the first failure expects.
      for (std::size_t k = 0; k < count; ++k) {
        if (k > 0 && stop_asked()) {
          result.end = RewriteEnd::Stopped;
          return result;
        }
        report(n + static_cast<std::int64_t>(k),
               rewrite_one(opened[e->file], at + static_cast<std::int64_t>(k) * kSectorBytes, sector_filter(*e), rule));
      }
    }
    i += count;
    if (stop) {
      result.end = RewriteEnd::Stopped;
      return result;
    }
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
