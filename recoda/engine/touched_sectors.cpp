#include "touched_sectors.h"

#include <algorithm>

#include "image_format.h"
#include "scan.h"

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
  const ImageFormat format = detect_image_format(image);
  if (format.problem == FormatProblem::CantRead) {
    result.end = FixCodesEnd::ReadError;
    result.sector = -1;
    result.reason = plat::last_error_text();
    return result;
  }
  const int stride = format.problem == FormatProblem::None ? format.sector_size : static_cast<int>(RAW_SECTOR_SIZE);
  const std::vector<SectorExtent> extents = {raw_image_extent(size, stride)};
  const std::int64_t whole = extents[0].count;

  RewriteCallbacks callbacks;
  callbacks.done = [&](std::int64_t n, RebuildResult r) {
    if (r == RebuildResult::Regenerated || r == RebuildResult::EdcRegenerated) {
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
  std::sort(ranges_.begin(), ranges_.end());
  std::int64_t next = 0;  // sectors below this are taken: ranges may overlap
  for (const auto& [first_byte, last_byte] : ranges_) {
    // Bytes written into a sector's subchannel part touch no sector's codes.
    const std::int64_t first = first_byte / stride + (first_byte % stride >= static_cast<std::int64_t>(RAW_SECTOR_SIZE));
    const std::int64_t last = last_byte / stride;
    for (std::int64_t k = std::max(first, next); k <= last && k < whole; ++k) {
      batch.push_back(FIRST_SECTOR_NUMBER + k);
      if (batch.size() == kBatch && !rewrite()) return result;
    }
    next = std::max(next, last + 1);
  }
  if (!batch.empty()) rewrite();
  return result;
}

}  // namespace recoda
