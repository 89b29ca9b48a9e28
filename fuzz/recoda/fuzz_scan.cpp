// Scanning and fixing an image of any bytes. The scan must list exactly the
// sectors an in-memory check with the reference codec finds, in order, whatever
// the threading; rebuilding them must change nothing else and leave a second
// scan empty. The first input byte chooses the settings and the threading.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../fuzz_files.h"
#include "scan.h"
#include "sector_codec.h"

using namespace recoda;

namespace {

struct Found {
  std::int64_t sector;
  SectorKind kind;
  bool operator==(const Found&) const = default;
};

std::vector<Found> scan(const std::string& path, std::int64_t size, bool fast, bool form2, int workers,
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
  cb.progress = [&](std::int64_t n, std::int64_t last) {
    if (n != expected_next++ || last != last_sector(size)) std::abort();
  };
  ScanTuning tuning;
  tuning.workers = workers;
  tuning.block_sectors = 1 + workers * 3;
  end = scan_image(f, size, settings, cb, tuning).end;
  plat::close_file(f);
  if (end == ScanEnd::Completed && expected_next != last_sector(size) + 1) std::abort();
  return found;
}

std::vector<Found> reference_scan(const std::vector<std::uint8_t>& image, bool fast, bool form2) {
  std::vector<Found> found;
  for (std::size_t at = 0; at + RAW_SECTOR_SIZE <= image.size(); at += RAW_SECTOR_SIZE) {
    RawSector s, work;
    std::memcpy(s.data(), &image[at], s.size());
    SectorKind kind = classify_sector(s.data());
    bool checked = kind == SECTOR_MODE1 || kind == SECTOR_MODE2_FORM1 || (kind == SECTOR_MODE2_FORM2 && form2);
    if (!checked) continue;
    work = s;
    bool bad = fast ? reference::edc_differs(s.data(), work.data(), kind)
                    : reference::sector_differs_secure(s.data(), work.data(), kind);
    if (bad) found.push_back({static_cast<std::int64_t>(at / RAW_SECTOR_SIZE) + FIRST_SECTOR_NUMBER, kind});
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool fast = data[0] & 1, form2 = data[0] & 2;
  const int workers = (data[0] >> 2) & 3;
  std::vector<std::uint8_t> image(data + 1, data + size);
  const std::int64_t image_size = static_cast<std::int64_t>(image.size());
  const std::string path = fuzz_files::write_file("scan.bin", image.data(), image.size());

  ScanEnd end;
  auto found = scan(path, image_size, fast, form2, workers, end);
  if (end != ScanEnd::Completed || found != reference_scan(image, fast, form2)) std::abort();

  // Fix: rebuild what was found, then nothing may be found again.
  plat::FileHandle f = plat::open_exclusive(path, plat::Access::ReadWrite, plat::Hint::Random);
  if (f == plat::kNoFile) std::abort();
  std::vector<std::uint8_t> expected = image;
  for (const auto& hit : found) {
    RebuildResult r = rebuild_sector(f, image_size, hit.sector);
    if (r != (hit.kind == SECTOR_MODE2_FORM2 ? RebuildResult::EdcRegenerated : RebuildResult::Regenerated)) std::abort();
    std::uint8_t* s = &expected[sector_offset(hit.sector)];
    reference::regenerate_sector(s, hit.kind);
  }
  if (rebuild_sector(f, image_size, last_sector(image_size) + 1) != RebuildResult::OutsideImage) std::abort();
  plat::close_file(f);
  if (fuzz_files::read_file(path) != expected) std::abort();
  if (!scan(path, image_size, fast, form2, 0, end).empty()) std::abort();
  return 0;
}
