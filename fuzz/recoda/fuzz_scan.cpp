// Scanning and fixing an image of any bytes. The scan must list exactly the
// sectors an in-memory check with the reference codec finds, in order, whatever
// the threading; rebuilding them must change nothing else and leave a second
// scan empty. The first input byte chooses the settings, the threading and the
// sector size (bit 4: 2448, each sector followed by 96 bytes of subchannel data,
// which nothing may change).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../fuzz_files.h"
#include "raw_format.h"
#include "rewrite.h"
#include "scan.h"
#include "sector_codec.h"

using namespace recoda;

namespace {

struct Found {
  std::int64_t sector;
  SectorKind kind;
  bool operator==(const Found&) const = default;
};

std::vector<Found> scan(const std::string& path, std::int64_t size, int stride, bool fast, bool form2, int workers,
                        ScanEnd& end) {
  plat::FileHandle f = plat::open_exclusive(path, plat::Access::Read, plat::Hint::Sequential);
  if (f == plat::kNoFile) std::abort();
  ScanSettings settings;
  settings.fast_scanning = fast;
  settings.fix_mode2_form2 = form2;
  std::vector<Found> found;
  std::int64_t expected_next = FIRST_SECTOR_NUMBER;
  ScanCallbacks cb;
  cb.bad_sector = [&](std::int64_t n, SectorKind k, std::string_view info) {
    if (info != found_text(k)) std::abort();
    found.push_back({n, k});
  };
  const disc::Extent extent = disc::raw_image_extent(size, stride);
  const std::int64_t last_number = extent.first + extent.count - 1;
  if (stride == static_cast<int>(RAW_SECTOR_SIZE) && last_number != last_sector(size)) std::abort();
  cb.progress = [&](std::int64_t n, std::int64_t last) {
    if (n != expected_next++ || last != last_number) std::abort();
  };
  ScanTuning tuning;
  tuning.workers = workers;
  tuning.block_sectors = 1 + workers * 3;
  end = stride == static_cast<int>(RAW_SECTOR_SIZE) ? scan_image(f, size, settings, cb, tuning).end
                                                    : scan_extents({f}, {extent}, settings, cb, tuning).end;
  plat::close_file(f);
  if (end == ScanEnd::Completed && expected_next != last_number + 1) std::abort();
  return found;
}

std::vector<Found> reference_scan(const std::vector<std::uint8_t>& image, std::size_t stride, bool fast, bool form2) {
  std::vector<Found> found;
  for (std::size_t at = 0; at + stride <= image.size(); at += stride) {
    RawSector s, work;
    std::memcpy(s.data(), &image[at], s.size());
    SectorKind kind = classify_sector(s.data());
    bool checked = kind == SECTOR_MODE1 || kind == SECTOR_MODE2_FORM1 || (kind == SECTOR_MODE2_FORM2 && form2);
    if (!checked) continue;
    work = s;
    bool bad = fast ? reference::edc_differs(s.data(), work.data(), kind)
                    : reference::sector_differs_secure(s.data(), work.data(), kind);
    if (bad) found.push_back({static_cast<std::int64_t>(at / stride) + FIRST_SECTOR_NUMBER, kind});
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool fast = data[0] & 1, form2 = data[0] & 2;
  const int workers = (data[0] >> 2) & 3;
  const int stride = data[0] & 16 ? SUBCHANNEL_SECTOR_SIZE : static_cast<int>(RAW_SECTOR_SIZE);
  std::vector<std::uint8_t> image(data + 1, data + size);
  const std::int64_t image_size = static_cast<std::int64_t>(image.size());
  const std::string path = fuzz_files::write_file("scan.bin", image.data(), image.size());

  ScanEnd end;
  auto found = scan(path, image_size, stride, fast, form2, workers, end);
  if (end != ScanEnd::Completed || found != reference_scan(image, static_cast<std::size_t>(stride), fast, form2))
    std::abort();

  // Fix: rebuild what was found, then nothing may be found again.
  plat::FileHandle f = plat::open_exclusive(path, plat::Access::ReadWrite, plat::Hint::Random);
  if (f == plat::kNoFile) std::abort();
  std::vector<std::uint8_t> expected = image;
  const disc::Extent extent = disc::raw_image_extent(image_size, stride);
  // One rewrite through the extent, as the front ends make it, or sector by
  // sector through rebuild_sector where the image is one of 2352-byte sectors.
  std::vector<std::int64_t> numbers;
  for (const auto& hit : found) numbers.push_back(hit.sector);
  numbers.push_back(extent.first + extent.count);  // just past the last whole sector
  std::vector<RebuildResult> results;
  if (stride == static_cast<int>(RAW_SECTOR_SIZE)) {
    for (std::int64_t n : numbers) results.push_back(rebuild_sector(f, image_size, n));
  } else {
    RewriteCallbacks callbacks;
    callbacks.done = [&](std::int64_t, RebuildResult r) { results.push_back(r); };
    rewrite_sectors({extent}, numbers, RewriteRule::Regenerate, [f](std::size_t) { return f; }, callbacks);
  }
  if (results.size() != numbers.size() || results.back() != RebuildResult::OutsideImage) std::abort();
  for (std::size_t i = 0; i < found.size(); ++i) {
    const RebuildResult want =
        found[i].kind == SECTOR_MODE2_FORM2 ? RebuildResult::EdcRegenerated : RebuildResult::Regenerated;
    if (results[i] != want) std::abort();
    std::uint8_t* s = &expected[static_cast<std::size_t>(found[i].sector - FIRST_SECTOR_NUMBER) * static_cast<std::size_t>(stride)];
    reference::regenerate_sector(s, found[i].kind);
  }
  plat::close_file(f);
  if (fuzz_files::read_file(path) != expected) std::abort();
  if (!scan(path, image_size, stride, fast, form2, 0, end).empty()) std::abort();
  return 0;
}
