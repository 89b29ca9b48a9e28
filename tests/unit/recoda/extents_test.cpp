// The scan and the rewrite over extents: the tracks of a disc lying in two
// files, each with its mode as a filter.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "extents.h"
#include "image_mode.h"
#include "rewrite.h"
#include "scan.h"
#include "sector_fixtures.h"
#include "temp_file.h"

namespace recoda {
namespace {

using testing::make_sector;
using testing::OpenFile;
using testing::TempFile;

// Byte 300 lies in the user data of each kind used here, so flipping its lowest bit leaves the
// sector recognisable while its stored codes no longer match.
RawSector bad(SectorKind kind, std::uint32_t seed) {
  RawSector s = make_sector(kind, seed);
  s[300] ^= 1;
  return s;
}

std::vector<std::uint8_t> join(const std::vector<RawSector>& sectors) {
  std::vector<std::uint8_t> bytes;
  for (const RawSector& s : sectors) bytes.insert(bytes.end(), s.begin(), s.end());
  return bytes;
}

// Disc sectors 150-152 are file 0's (a MODE1/2352 track), 153-154 an audio track
// whose file is never opened, 155-157 file 1's from its second sector (MODE2/2352).
struct TwoFileDisc {
  // The middle sector is of the other mode and is damaged as well, so only the track's filter can
  // keep it out of the results.
  std::vector<RawSector> first = {bad(SECTOR_MODE1, 1), bad(SECTOR_MODE2_FORM1, 2), bad(SECTOR_MODE1, 3)};
  // The first sector lies before the extent's offset, so neither the scan nor the rewrite may
  // touch it.
  std::vector<RawSector> second = {bad(SECTOR_MODE1, 4), bad(SECTOR_MODE2_FORM1, 5), bad(SECTOR_MODE1, 6),
                                   bad(SECTOR_MODE2_FORM2, 7)};
  // Members are initialised in the order declared, so the files must come after the sectors they
  // are written from.
  TempFile file0{join(first)};
  TempFile file1{join(second)};
  // Disc sector n lies at offset + (n - first) * 2352 of its file: sector 156 is at 2352 + 2352 =
  // 4704 in file 1, which is `second[2]`.
  std::vector<disc::Extent> extents = {
      {.file = 0, .offset = 0, .first = 150, .count = 3, .kind = disc::TrackKind::Mode1},
      {.file = 2, .offset = 0, .first = 153, .count = 2, .kind = disc::TrackKind::Audio},
      {.file = 1, .offset = 2352, .first = 155, .count = 3, .kind = disc::TrackKind::Mode2},
  };
};

struct Seen {
  std::vector<std::string> bad;
  std::vector<std::int64_t> progress;
  ScanResult result;
};

Seen scan(const std::vector<plat::FileHandle>& files, const std::vector<disc::Extent>& extents,
          const ScanTuning& tuning) {
  ScanSettings settings;
  settings.fast_scanning = false;
  settings.fix_mode2_form2 = true;
  Seen seen;
  ScanCallbacks callbacks;
  callbacks.bad_sector = [&](std::int64_t n, SectorKind, std::string_view info) {
    seen.bad.push_back(std::to_string(n) + " " + std::string(info));
  };
  // The last sector follows from the last extent, 155 + 3 - 1 = 157, so `extents` must not be
  // empty. Each progress call has to name this same end.
  const std::int64_t disc_last = extents.back().first + extents.back().count - 1;
  callbacks.progress = [&](std::int64_t n, std::int64_t last) {
    EXPECT_EQ(last, disc_last);
    seen.progress.push_back(n);
  };
  seen.result = scan_extents(files, extents, settings, callbacks, tuning);
  return seen;
}

// The results must not depend on the tuning: no workers with single sectors, three workers with
// blocks of two, which do not divide the three-sector extents evenly, and the defaults.
const ScanTuning kTunings[] = {{.workers = 0, .block_sectors = 1}, {.workers = 3, .block_sectors = 2}, {}};

TEST(ScanExtents, EachTrackListsOnlyWhatItsModeTakesAcrossTwoFiles) {
  TwoFileDisc disc;
  OpenFile f0(disc.file0.path(), plat::Access::Read), f1(disc.file1.path(), plat::Access::Read);
  for (const ScanTuning& tuning : kTunings) {
    // The audio track's file is passed as kNoFile, so the scan completes only if it passes over
    // that extent without reading it.
    const Seen seen = scan({f0.get(), f1.get(), plat::kNoFile}, disc.extents, tuning);
    EXPECT_EQ(seen.result.end, ScanEnd::Completed);
    EXPECT_EQ(seen.result.examined, 6);
    // Progress must come in disc order even when several workers share the blocks. The audio
    // sectors 153 and 154 are neither reported nor counted.
    EXPECT_EQ(seen.progress, (std::vector<std::int64_t>{150, 151, 152, 155, 156, 157}));
    // Sectors 151 and 156 are damaged too, but are missing here because their mode is not that of
    // their track.
    EXPECT_EQ(seen.bad, (std::vector<std::string>{"150 Mode 1 sector found", "152 Mode 1 sector found",
                                                  "155 Mode 2 form 1 sector found",
                                                  "157 Mode 2 form 2 sector found"}))
        << "workers " << tuning.workers;
  }
}

TEST(ScanExtents, ReadErrorNamesTheSectorAndItsFile) {
  TwoFileDisc disc;
  // File 1 holds four sectors and the extent starts at the second, so 155 to 157 can be read,
  // while 158 would begin at 9408, the end of the file.
  disc.extents[2].count = 4;  // one sector more than file 1 holds
  OpenFile f0(disc.file0.path(), plat::Access::Read), f1(disc.file1.path(), plat::Access::Read);
  for (const ScanTuning& tuning : kTunings) {
    const Seen seen = scan({f0.get(), f1.get(), plat::kNoFile}, disc.extents, tuning);
    EXPECT_EQ(seen.result.end, ScanEnd::ReadError);
    EXPECT_EQ(seen.result.error_sector, 158);
    EXPECT_EQ(seen.result.error_file, 1u);
    EXPECT_EQ(seen.progress, (std::vector<std::int64_t>{150, 151, 152, 155, 156, 157})) << "all before it reported";
  }
}

TEST(RewriteSectors, FixCodesRebuildsWhatEachTrackTakesAndOpensEachFileOnce) {
  TwoFileDisc disc;
  std::vector<std::unique_ptr<OpenFile>> opened(2);
  int opens = 0;
  // The rewrite asks for a file by its index. The handles stay in `opened`, and the counter shows
  // whether a file is asked for twice.
  auto open = [&](std::size_t index) {
    ++opens;
    const std::string path = index == 0 ? disc.file0.path() : disc.file1.path();
    opened[index] = std::make_unique<OpenFile>(path, plat::Access::ReadWrite);
    return opened[index]->get();
  };
  std::vector<std::pair<std::int64_t, RebuildResult>> done;
  RewriteCallbacks callbacks;
  callbacks.done = [&](std::int64_t n, RebuildResult r) { done.emplace_back(n, r); };
  // The list is out of order and switches between the files. It also holds a repeat (150), an
  // audio sector (153) and two numbers outside the extents (999 and 149).
  const std::vector<std::int64_t> sectors = {157, 150, 151, 152, 153, 155, 156, 150, 999, 149};
  const RewriteResult result = rewrite_sectors(disc.extents, sectors, RewriteRule::FixCodes, open, callbacks);
  // Destroying the handles here comes before the files' bytes are read back below.
  opened.clear();

  EXPECT_EQ(result.end, RewriteEnd::Completed);
  EXPECT_EQ(result.reported, sectors.size());
  // The writes are 157, 150, 152, 155 and 150 again: a repeated sector is rebuilt and counted a
  // second time.
  EXPECT_EQ(result.written, 5);
  EXPECT_EQ(opens, 2);
  using R = RebuildResult;
  // Results come in the order of the request. Sector 157 is Mode 2 form 2, which carries no error
  // correction codes, so only its EDC is regenerated.
  EXPECT_EQ(done, (std::vector<std::pair<std::int64_t, R>>{
                      {157, R::EdcRegenerated}, {150, R::Regenerated}, {151, R::Skipped}, {152, R::Regenerated},
                      {153, R::NoCodes}, {155, R::Regenerated}, {156, R::Skipped}, {150, R::Regenerated},
                      {999, R::OutsideImage}, {149, R::OutsideImage}}));

  // The expected bytes come from the reference routine, not from the code under test. The sector
  // is taken by value, so the disc's own copy stays damaged.
  auto fixed = [](RawSector s) {
    reference::regenerate_sector(s.data(), classify_sector(s.data()));
    return s;
  };
  // Skipped sectors are expected exactly as they were written, damage included, and so is
  // `second[0]`, which no extent covers.
  const std::vector<std::uint8_t> want0 = join({fixed(disc.first[0]), disc.first[1], fixed(disc.first[2])});
  const std::vector<std::uint8_t> want1 =
      join({disc.second[0], fixed(disc.second[1]), disc.second[2], fixed(disc.second[3])});
  EXPECT_EQ(disc.file0.bytes(), want0);
  EXPECT_EQ(disc.file1.bytes(), want1);
}

}  // namespace
}  // namespace recoda
