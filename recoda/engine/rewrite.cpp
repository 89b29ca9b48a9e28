// The rewrite of listed sectors in place, which the regenerator's Regenerate,
// recoda-cli's regen and fix, and mendora-cli's --fix-codes share.
//
// Under Wine every read and write is a round trip to the server, which costs far
// more than the codes of a sector, so the given sectors are gathered into runs:
// numbers rising, in one extent, each run read once, its given sectors rebuilt
// in memory and the run written back once. A run may step over sectors that are
// not given; they go back with the bytes just read. That is only safe because
// nothing else can write those bytes meanwhile: every front end's OpenForWrite
// opens its files exclusively (plat::open_exclusive, directly or through a span:
// recoda-cli's Image, the window's open_source_files, mendora-cli's image).
#include <algorithm>
#include <cstring>
#include <vector>

#include "extents.h"
#include "rewrite.h"
#include "rewrite_tuning.h"
#include "sector_rules.h"

namespace recoda {

SectorRebuild rebuild_in_memory(std::uint8_t* sector, SectorFilter filter, RewriteRule rule) {
  const SectorKind kind = classify_sector(sector);
  const RebuildResult done = kind == SECTOR_MODE2_FORM2 ? RebuildResult::EdcRegenerated : RebuildResult::Regenerated;
  if (rule == RewriteRule::Regenerate) {
    regenerate_sector(sector, kind);
    return {done, true};
  }
  if (!filter_takes(filter, kind) || (kind == SECTOR_MODE2_FORM2 && !form2_carries_edc(sector))) return {};
  RawSector before;
  std::memcpy(before.data(), sector, RAW_SECTOR_SIZE);
  regenerate_sector(sector, kind);
  return {done, std::memcmp(before.data(), sector, RAW_SECTOR_SIZE) != 0};
}

namespace {

constexpr std::int64_t kSectorBytes = static_cast<std::int64_t>(RAW_SECTOR_SIZE);

enum class RunEnd { Written, ReadFailed, WriteFailed };

// Rewrites the `count` given sectors `numbers` (rising, all in `e`, whose stride
// is at least a sector) with one read, from the first one's start to the last
// one's 2352nd byte, and one write, from the first sector that changed to the
// last; what lies between (a sector's subchannel bytes, sectors not given) goes
// back as it was read. `results` gets each sector's result when the run was
// written. Nothing is written unless the whole run was read.
RunEnd rewrite_run(plat::FileHandle file, const disc::Extent& e, const std::int64_t* numbers, std::size_t count,
                   RewriteRule rule, std::vector<std::uint8_t>& buffer, std::vector<RebuildResult>& results) {
  const std::int64_t stride = e.sector_size;
  const std::int64_t at = e.offset + (numbers[0] - e.first) * stride;
  const std::size_t bytes = static_cast<std::size_t>((numbers[count - 1] - numbers[0]) * stride + kSectorBytes);
  if (buffer.size() < bytes) buffer.resize(bytes);
  if (plat::read_at(file, at, buffer.data(), bytes) != static_cast<std::int64_t>(bytes)) return RunEnd::ReadFailed;
  results.clear();
  const SectorFilter filter = sector_filter(e);
  std::size_t from = bytes, to = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t place = static_cast<std::size_t>((numbers[k] - numbers[0]) * stride);
    const SectorRebuild r = rebuild_in_memory(buffer.data() + place, filter, rule);
    results.push_back(r.result);
    if (r.write) {
      from = std::min(from, place);
      to = place + RAW_SECTOR_SIZE;
    }
  }
  if (from >= to) return RunEnd::Written;
  return plat::write_at(file, at + static_cast<std::int64_t>(from), buffer.data() + from, to - from)
             ? RunEnd::Written
             : RunEnd::WriteFailed;
}

RebuildResult failure(RunEnd end) {
  return end == RunEnd::ReadFailed ? RebuildResult::ReadError : RebuildResult::WriteError;
}

bool holds_codes(const disc::Extent* e) { return e && disc::has_codes(*e); }

// How many of the given sectors from `i` on join the run of sectors[i], which
// lies in `e`: each number above the one before, at most `max_gap` not given
// between two, all within `span` sectors of the first and inside the extent.
// An extent whose sectors overlap (a stride shorter than a sector) has runs of one.
std::size_t run_length(const std::vector<std::int64_t>& sectors, std::size_t i, const disc::Extent& e,
                       std::int64_t span, std::int64_t max_gap) {
  std::size_t j = i + 1;
  if (e.sector_size < kSectorBytes) return 1;
  const std::int64_t end = std::min(e.first + e.count, sectors[i] + span);
  while (j < sectors.size() && sectors[j] > sectors[j - 1] && sectors[j] - sectors[j - 1] - 1 <= max_gap &&
         sectors[j] < end)
    ++j;
  return j - i;
}

}  // namespace

RewriteResult rewrite_sectors(const std::vector<disc::Extent>& extents, const std::vector<std::int64_t>& sectors,
                              RewriteRule rule, const OpenForWrite& open_file, const RewriteCallbacks& callbacks,
                              const RewriteTuning& tuning) {
  // How far a run reaches and which gaps it steps over: see rewrite_tuning.h.
  const std::int64_t span = std::clamp(tuning.run_sectors, 1, 1024);
  const std::int64_t max_gap = std::clamp<std::int64_t>(tuning.max_gap, 0, span - 1);
  RewriteResult result;
  std::vector<plat::FileHandle> opened;
  std::vector<std::uint8_t> buffer;
  std::vector<RebuildResult> results;
  auto stop_asked = [&] { return callbacks.should_stop && callbacks.should_stop(); };
  auto report = [&](std::int64_t n, RebuildResult r) {
    if (rebuilt(r)) ++result.written;
    ++result.reported;
    if (callbacks.done) callbacks.done(n, r);
  };
  for (std::size_t i = 0; i < sectors.size();) {
    // Once per run: a stop leaves every sector as it was or wholly rewritten.
    if (stop_asked()) {
      result.end = RewriteEnd::Stopped;
      return result;
    }
    const std::int64_t n = sectors[i];
    const disc::Extent* e = extent_of_sector(extents, n);
    if (!holds_codes(e)) {
      // Nothing to read or write: up to a run's worth reported at once.
      const std::size_t until = std::min<std::size_t>(sectors.size(), i + static_cast<std::size_t>(span));
      do {
        report(sectors[i], e ? RebuildResult::NoCodes : RebuildResult::OutsideImage);
      } while (++i < until && !holds_codes(e = extent_of_sector(extents, sectors[i])));
      continue;
    }
    if (opened.size() <= e->file) opened.resize(e->file + 1, plat::kNoFile);
    if (opened[e->file] == plat::kNoFile) opened[e->file] = open_file(e->file);
    const plat::FileHandle file = opened[e->file];
    if (file == plat::kNoFile) {
      result.end = RewriteEnd::CantOpen;
      result.file = e->file;
      return result;
    }
    const std::size_t count = run_length(sectors, i, *e, span, max_gap);
    const RunEnd end = rewrite_run(file, *e, &sectors[i], count, rule, buffer, results);
    if (end == RunEnd::Written) {
      for (std::size_t k = 0; k < count; ++k) report(sectors[i + k], results[k]);
    } else if (count == 1) {
      report(n, failure(end));
    } else {
      // One by one, so that each failure is reported for the very sector it
      // hit, each before the next is asked about stopping, as a caller that
      // stops at the first failure expects. Sectors not given are not written
      // again (what the failed write put down of them is what was read).
      for (std::size_t k = 0; k < count; ++k) {
        if (k > 0 && stop_asked()) {
          result.end = RewriteEnd::Stopped;
          return result;
        }
        const RunEnd alone = rewrite_run(file, *e, &sectors[i + k], 1, rule, buffer, results);
        report(sectors[i + k], alone == RunEnd::Written ? results[0] : failure(alone));
      }
    }
    i += count;
  }
  return result;
}

RewriteResult rewrite_sectors(const std::vector<disc::Extent>& extents, const std::vector<std::int64_t>& sectors,
                              RewriteRule rule, const OpenForWrite& open_file, const RewriteCallbacks& callbacks) {
  return rewrite_sectors(extents, sectors, rule, open_file, callbacks, RewriteTuning{});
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
