#include "touched_sectors.h"

#include <algorithm>

#include "extents.h"
#include "raw_format.h"
#include "rewrite.h"
#include "sector_rules.h"

namespace recoda {

void TouchedSectors::add(std::int64_t offset, std::int64_t length) {
  if (length <= 0) return;
  const std::int64_t first = offset, last = offset + length - 1;
  // Writes mostly come in offset order: extend the last range while they do.
  if (!ranges_.empty() && first <= ranges_.back().second + 1 && first >= ranges_.back().first) {
    ranges_.back().second = std::max(ranges_.back().second, last);
  } else {
    ranges_.emplace_back(first, last);
  }
}

FixCodesResult TouchedSectors::fix_codes(plat::FileHandle image) {
  FixCodesResult result;
  const std::int64_t size = plat::file_size(image);
  if (size < 0) {
    result.end = FixCodesEnd::ReadError;
    result.sector = -1;
    result.reason = plat::last_error_text();
    return result;
  }
  // The stride is read after the patch, from the bytes the sectors now hold.
  const disc::RawFormat format = disc::detect_raw_format(image);
  if (format.problem == disc::FormatProblem::CantRead) {
    result.end = FixCodesEnd::ReadError;
    result.sector = -1;
    result.reason = plat::last_error_text();
    return result;
  }
  const int stride = disc::rewrite_stride(format);
  if (stride == 0) return result;  // its sectors cannot be placed: none is touched
  std::vector<std::pair<std::int64_t, std::int64_t>> written;
  written.reserve(ranges_.size());
  for (const auto& [first, last] : ranges_) written.emplace_back(first, last - first + 1);
  return fix_codes_in_extents(image, {disc::raw_image_extent(size, stride)}, std::move(written));
}

std::vector<disc::Extent> disc_byte_extents(const cue::Disc& disc) {
  // Where each byte file begins in the joined bytes; tracks name their file by
  // the first FILE line naming it, which is the line byte_files lists.
  std::vector<std::int64_t> base(disc.files.size(), -1);
  std::int64_t at = 0;
  for (std::size_t f : cue::byte_files(disc)) {
    base[f] = at;
    at += disc.sizes[f];
  }
  std::vector<disc::Extent> extents;
  for (disc::Extent e : disc.layout.tracks) {
    if (e.file >= base.size() || base[e.file] < 0) {
      e.kind = disc::TrackKind::Audio;  // no bytes in the span: never read
      e.offset = 0;
    } else {
      e.offset += base[e.file];
    }
    e.file = 0;
    extents.push_back(e);
  }
  return extents;
}

FixCodesResult fix_codes_in_extents(plat::FileHandle image, const std::vector<disc::Extent>& extents,
                                    std::vector<std::pair<std::int64_t, std::int64_t>> written) {
  FixCodesResult result;
  // Byte ranges as [begin, end), sorted and joined, so each sector comes up once.
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (const auto& [offset, length] : written)
    if (length > 0) ranges.emplace_back(offset, offset + length);
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> joined;
  for (const auto& r : ranges) {
    if (!joined.empty() && r.first <= joined.back().second)
      joined.back().second = std::max(joined.back().second, r.second);
    else
      joined.push_back(r);
  }

  RewriteCallbacks callbacks;
  callbacks.done = [&](std::int64_t n, RebuildResult r) {
    if (rebuilt(r)) {
      ++result.rebuilt;
    } else if (r == RebuildResult::ReadError || r == RebuildResult::WriteError) {
      result.end = r == RebuildResult::ReadError ? FixCodesEnd::ReadError : FixCodesEnd::WriteError;
      result.sector = n;
      result.reason = plat::last_error_text();
    }
  };
  callbacks.should_stop = [&] { return result.end != FixCodesEnd::Completed; };

  // The numbers go to the rewrite a batch at a time, so that a patch touching a
  // whole DVD image holds no list of millions of them.
  constexpr std::size_t kBatch = 4096;
  std::vector<std::int64_t> batch;
  auto rewrite = [&] {
    rewrite_sectors(extents, batch, RewriteRule::FixCodes, [image](std::size_t) { return image; }, callbacks);
    batch.clear();
    return result.end == FixCodesEnd::Completed;
  };
  std::int64_t next = 0;  // sector numbers below this are taken
  for (const disc::Extent& e : extents) {
    if (sector_filter(e) == SectorFilter::None || e.count <= 0) continue;
    const std::int64_t size = e.sector_size, begin = e.offset, end = e.offset + e.count * size;
    // The first joined range that may reach into this extent.
    auto r = std::lower_bound(joined.begin(), joined.end(), begin,
                              [](const std::pair<std::int64_t, std::int64_t>& x, std::int64_t v) { return x.second <= v; });
    for (; r != joined.end() && r->first < end; ++r) {
      // Bytes written into a sector's subchannel part touch no sector's codes.
      const std::int64_t first_in = std::max(r->first, begin) - begin;
      const std::int64_t from = first_in / size + (first_in % size >= static_cast<std::int64_t>(disc::kRawSectorSize));
      const std::int64_t to = (std::min(r->second, end) - 1 - begin) / size;
      for (std::int64_t k = std::max(from, next - e.first); k <= to; ++k) {
        batch.push_back(e.first + k);
        if (batch.size() == kBatch && !rewrite()) return result;
      }
      next = std::max(next, e.first + to + 1);
    }
  }
  if (!batch.empty()) rewrite();
  return result;
}

}  // namespace recoda
