// The rules of which sectors carry codes, seen from the two sides that use them:
// whatever the scan lists (Form 2 included), a FixCodes rewrite rebuilds, and
// nothing else, in every kind of extent.

#include "sector_rules.h"

#include "scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sector_fixtures.h"
#include "temp_file.h"

namespace recoda {
namespace {

using testing::make_sector;
using testing::OpenFile;
using testing::TempFile;

// The order is shared: it indexes kSampleNames and each taken row, and sample i becomes sector 150
// + i of the image. kSamples is the count, so it must stay last.
enum Sample { kMode1, kForm1, kForm2, kForm2NoEdc, kAudio, kSamples };
const char* const kSampleNames[] = {"Mode 1", "Form 1", "Form 2", "Form 2 without EDC", "audio"};

// One sector of each sample, every one with stale codes (its data changed after
// they were made).
std::vector<std::uint8_t> stale_samples() {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < kSamples; ++i) {
    // The audio sample is built as Mode 1 and loses its sync below, so it still has a mode byte
    // and codes that a check ignoring the sync would act on.
    const SectorKind kind = i == kMode1 || i == kAudio ? SECTOR_MODE1
                            : i == kForm1              ? SECTOR_MODE2_FORM1
                                                       : SECTOR_MODE2_FORM2;
    RawSector s = make_sector(kind, 40u + static_cast<std::uint32_t>(i));
    s[800] ^= 0x10;
    // Must follow make_sector, which fills in the EDC; four zero bytes there mark a Form 2 sector
    // as carrying none.
    if (i == kForm2NoEdc) std::memset(s.data() + FORM2_EDC_OFFSET, 0, 4);
    if (i == kAudio) s[0] = 0x5A;
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  return bytes;
}

TEST(SectorRules, TheScanListsWhatAFixRebuildsInEveryKindOfExtent) {
  struct Case {
    disc::TrackKind kind;
    std::vector<bool> taken;  // by sample
  };
  // A Raw extent takes a sector of either mode, while a Mode1 or Mode2 extent leaves sectors of
  // the other mode alone. The last two samples are taken in no extent.
  const std::vector<Case> cases = {
      {disc::TrackKind::Raw, {true, true, true, false, false}},
      {disc::TrackKind::Mode1, {true, false, false, false, false}},
      {disc::TrackKind::Mode2, {false, true, true, false, false}},
  };
  const std::vector<std::int64_t> all = {150, 151, 152, 153, 154};
  for (const Case& c : cases) {
    SCOPED_TRACE("filter " + std::to_string(static_cast<int>(c.kind)));
    const std::vector<std::uint8_t> before = stale_samples();
    TempFile image(before);
    const std::vector<disc::Extent> extents = {{.first = 150, .count = kSamples, .kind = c.kind}};

    std::vector<bool> listed(kSamples, false);
    ScanSettings settings;
    settings.fast_scanning = false;
    settings.fix_mode2_form2 = true;
    ScanCallbacks scan;
    // Sector numbers start at the extent's first, so sector 152 sets listed[2], the Form 2 sample.
    scan.bad_sector = [&](std::int64_t n, SectorKind, std::string_view) { listed[n - 150] = true; };
    std::vector<RebuildResult> results;
    RewriteCallbacks fix;
    fix.done = [&](std::int64_t, RebuildResult r) { results.push_back(r); };
    {
      // The inner block closes the file before the image is read back below.
      OpenFile file(image.path(), plat::Access::ReadWrite);
      // The scan has to come first, since the rewrite corrects the codes and would leave nothing
      // to list.
      scan_extents({file.get()}, extents, settings, scan, {.workers = 0});
      rewrite_sectors(
          extents, all, RewriteRule::FixCodes, [&](std::size_t) { return file.get(); }, fix);
    }
    const std::vector<std::uint8_t> after = image.bytes();
    // One result per requested sector, in order, is what lets results[i] stand for sample i; a
    // shorter list would be indexed past its end.
    ASSERT_EQ(results.size(), all.size());
    for (int i = 0; i < kSamples; ++i) {
      SCOPED_TRACE(kSampleNames[i]);
      const bool changed =
          std::memcmp(after.data() + i * RAW_SECTOR_SIZE, before.data() + i * RAW_SECTOR_SIZE, RAW_SECTOR_SIZE) != 0;
      EXPECT_EQ(listed[i], c.taken[i]);
      EXPECT_EQ(changed, c.taken[i]);
      EXPECT_EQ(rebuilt(results[i]), c.taken[i]);
      // Stricter than the line above: a sector left alone must report Skipped, not some other
      // result that is not a rebuild, such as OutsideImage.
      EXPECT_EQ(results[i] == RebuildResult::Skipped, !c.taken[i]);
    }
  }
}

TEST(SectorRules, AFormTwoSectorCarriesAnEdcWhenAnyOfItsFourBytesIsSet) {
  RawSector s = make_sector(SECTOR_MODE2_FORM2, 7);
  std::memset(s.data() + FORM2_EDC_OFFSET, 0, 4);
  EXPECT_FALSE(form2_carries_edc(s.data()));
  // Setting one byte at a time catches a check that looks at only part of the EDC.
  for (std::size_t at = 0; at < 4; ++at) {
    RawSector one = s;
    one[FORM2_EDC_OFFSET + at] = 0x01;
    EXPECT_TRUE(form2_carries_edc(one.data())) << at;
  }
  // What it means for the codec: a zero EDC is never filled in, nor called stale.
  RawSector regenerated = s;
  regenerated[900] ^= 0x01;
  // Copied after the data change but before regenerating, so equality shows that the EDC stayed
  // zero and the data was untouched.
  const RawSector data_changed = regenerated;
  regenerate_sector(regenerated.data(), SECTOR_MODE2_FORM2);
  EXPECT_EQ(regenerated, data_changed);
  EXPECT_FALSE(sector_is_bad(data_changed.data(), SECTOR_MODE2_FORM2, true));
}

}  // namespace
}  // namespace recoda
