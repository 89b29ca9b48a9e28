#include "touched_sectors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

constexpr std::int64_t kSize = static_cast<std::int64_t>(RAW_SECTOR_SIZE);

RawSector with_codes(RawSector s) {
  reference::regenerate_sector(s.data(), classify_sector(s.data()));
  return s;
}

RawSector changed(RawSector s, std::size_t at) {
  s[at] ^= 0x10;
  return s;
}

std::vector<std::uint8_t> join(const std::vector<RawSector>& sectors, std::size_t tail = 0) {
  std::vector<std::uint8_t> bytes;
  for (const RawSector& s : sectors) bytes.insert(bytes.end(), s.begin(), s.end());
  bytes.insert(bytes.end(), tail, 0xEE);
  return bytes;
}

TEST(TouchedSectors, RebuildsTheTouchedSectorsThatCarryCodesAndNothingElse) {
  RawSector no_edc = changed(make_sector(SECTOR_MODE2_FORM2, 4, false), 900);
  std::memset(no_edc.data() + FORM2_EDC_OFFSET, 0, 4);
  RawSector audio = make_sector(SECTOR_MODE1, 5, false);
  audio[0] = 0x5A;
  const std::vector<RawSector> sectors = {
      changed(make_sector(SECTOR_MODE1, 1), 500),         // 0 touched: rebuilt
      changed(make_sector(SECTOR_MODE2_FORM1, 2), 40),    // 1 touched: rebuilt
      changed(make_sector(SECTOR_MODE2_FORM2, 3), 1000),  // 2 touched: EDC rebuilt
      no_edc,                                             // 3 touched: no EDC, left alone
      audio,                                              // 4 touched: no codes
      changed(make_sector(SECTOR_MODE1, 6), 700),         // 5 not touched
      make_sector(SECTOR_MODE1, 7),                       // 6 touched, codes already right
  };
  TempFile image(join(sectors, 1000));  // and a trailing part sector, touched too
  const std::vector<std::uint8_t> before = image.bytes();

  TouchedSectors touched;
  touched.add(6 * kSize + kSize - 1, 1);     // out of order,
  touched.add(0, 3 * kSize - 10);            // across sectors 0 to 2,
  touched.add(2 * kSize + 5, 5);             // again inside one already noted,
  touched.add(3 * kSize + 100, 1);
  touched.add(4 * kSize, kSize);
  touched.add(5 * kSize + 10, 0);            // nothing written
  touched.add(7 * kSize, 300);               // into the part sector
  FixCodesResult result;
  {
    OpenFile file(image.path(), plat::Access::ReadWrite);
    result = touched.fix_codes(file.get());
  }
  EXPECT_EQ(result.end, FixCodesEnd::Completed);
  EXPECT_EQ(result.rebuilt, 4);

  const std::vector<std::uint8_t> after = image.bytes();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    const RawSector want = i <= 2 ? with_codes(sectors[i]) : sectors[i];
    EXPECT_EQ(0, std::memcmp(after.data() + i * kSize, want.data(), RAW_SECTOR_SIZE)) << "sector " << i;
  }
  EXPECT_EQ(0, std::memcmp(after.data() + 7 * kSize, before.data() + 7 * kSize, 1000)) << "the part sector";
}

// A disc of three files (Mode 1, audio, Mode 2 tracks), joined as one span holds them.
TEST(TouchedSectors, DiscSectorsAreRebuiltInTheirTracksModeAndAudioIsNeverTouched) {
  const cue::CueParse parsed = cue::parse_cue(
      "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
      "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
      "FILE \"c.bin\" BINARY\n  TRACK 03 MODE2/2352\n    INDEX 01 00:00:00\n");
  ASSERT_FALSE(parsed.problem);
  cue::Disc disc;
  disc.sheet = parsed.sheet;
  disc.files = {"a.bin", "b.bin", "c.bin"};
  disc.sizes = {2 * kSize, 2 * kSize, 2 * kSize + 100};  // the last with a part sector
  disc.home = {0, 1, 2};
  disc.layout = cue::lay_out_disc(disc.sheet, disc.sizes);
  ASSERT_FALSE(disc.layout.problem);
  const std::vector<disc::Extent> extents = disc_byte_extents(disc);
  ASSERT_EQ(extents.size(), 3u);
  EXPECT_EQ(extents[1].offset, 2 * kSize);
  EXPECT_EQ(extents[2].offset, 4 * kSize);
  EXPECT_EQ(extents[2].first, 154);
  EXPECT_EQ(sector_filter(extents[1]), SectorFilter::None);
  for (const disc::Extent& e : extents) EXPECT_EQ(e.file, 0u);

  const std::vector<RawSector> sectors = {
      changed(make_sector(SECTOR_MODE1, 1), 500),         // a 0 touched: rebuilt
      changed(make_sector(SECTOR_MODE1, 2), 500),         // a 1 not touched
      changed(make_sector(SECTOR_MODE1, 3), 600),         // b 0 touched, audio that reads as Mode 1: left
      changed(make_sector(SECTOR_MODE1, 4), 600),         // b 1 touched: left
      changed(make_sector(SECTOR_MODE1, 5), 700),         // c 0 touched, Mode 1 in a Mode 2 track: left
      changed(make_sector(SECTOR_MODE2_FORM1, 6), 800),   // c 1 touched: rebuilt
  };
  TempFile image(join(sectors, 100));
  const std::vector<std::uint8_t> before = image.bytes();
  FixCodesResult result;
  {
    OpenFile file(image.path(), plat::Access::ReadWrite);
    result = fix_codes_in_extents(file.get(), extents,
                                  {{5 * kSize + 100, 1}, {10, 5}, {4 * kSize - 3, 6}, {2 * kSize + 50, 1},
                                   {6 * kSize + 10, 20}, {3, 4}});
  }
  EXPECT_EQ(result.end, FixCodesEnd::Completed);
  EXPECT_EQ(result.rebuilt, 2);
  const std::vector<std::uint8_t> after = image.bytes();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    const RawSector want = i == 0 || i == 5 ? with_codes(sectors[i]) : sectors[i];
    EXPECT_EQ(0, std::memcmp(after.data() + i * kSize, want.data(), RAW_SECTOR_SIZE)) << "sector " << i;
  }
  EXPECT_EQ(0, std::memcmp(after.data() + 6 * kSize, before.data() + 6 * kSize, 100)) << "the part sector";
}

TEST(TouchedSectors, WritesOnlyChangedCodesAndStopsAtTheFirstWriteError) {
  const std::vector<RawSector> sectors = {make_sector(SECTOR_MODE1, 1), changed(make_sector(SECTOR_MODE1, 2), 300),
                                          make_sector(SECTOR_MODE2_FORM1, 3), changed(make_sector(SECTOR_MODE1, 4), 300)};
  TempFile image(join(sectors));
  const std::vector<std::uint8_t> before = image.bytes();
  auto read_only = std::make_unique<OpenFile>(image.path(), plat::Access::Read);

  TouchedSectors good;  // codes already right: nothing to write, so no write to fail
  good.add(0, 1);
  good.add(2 * kSize, 1);
  const FixCodesResult clean = good.fix_codes(read_only->get());
  EXPECT_EQ(clean.end, FixCodesEnd::Completed);
  EXPECT_EQ(clean.rebuilt, 2);

  TouchedSectors all;
  all.add(0, 4 * kSize);
  const FixCodesResult failed = all.fix_codes(read_only->get());
  EXPECT_EQ(failed.end, FixCodesEnd::WriteError);
  EXPECT_EQ(failed.sector, 151);
  EXPECT_FALSE(failed.reason.empty());
  EXPECT_EQ(failed.rebuilt, 1) << "sector 150 before the failure; 152 and 153 are never reached";
  read_only.reset();  // an exclusive open keeps every other reader out on Windows
  EXPECT_EQ(image.bytes(), before);
}

TEST(TouchedSectors, FollowsTheImagesSectorSizeAndLeavesTheSubchannelBytes) {
  // The same sectors with 96 bytes of subchannel data after each, both layouts:
  // the same writes into the sectors' bytes rebuild the same sectors, and a write
  // that falls only in a subchannel part touches no sector.
  constexpr std::size_t kStride = 2448, kSub = kStride - RAW_SECTOR_SIZE;
  const std::vector<RawSector> sectors = {
      changed(make_sector(SECTOR_MODE2_FORM1, 1), 40),    // 0 touched: rebuilt
      changed(make_sector(SECTOR_MODE2_FORM2, 2), 1000),  // 1 only its subchannel written: left alone
      changed(make_sector(SECTOR_MODE1, 3), 500),         // 2 touched: rebuilt
      changed(make_sector(SECTOR_MODE1, 4), 600),         // 3 not touched
      changed(make_sector(SECTOR_MODE2_FORM2, 5), 700),   // 4 touched by a write from 3's subchannel on
  };
  for (const std::size_t stride : {std::size_t{RAW_SECTOR_SIZE}, kStride}) {
    SCOPED_TRACE(stride);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      bytes.insert(bytes.end(), sectors[i].begin(), sectors[i].end());
      if (stride == kStride) bytes.insert(bytes.end(), kSub, static_cast<std::uint8_t>(0xA0 + i));
    }
    TempFile image(bytes);
    auto at = [&](std::size_t sector, std::size_t byte) { return static_cast<std::int64_t>(sector * stride + byte); };
    TouchedSectors touched;
    touched.add(at(0, 30), 20);
    touched.add(at(2, 2000), 10);
    if (stride == kStride) {
      touched.add(at(1, RAW_SECTOR_SIZE), kSub);       // all of sector 1's subchannel
      touched.add(at(3, RAW_SECTOR_SIZE + 5), kSub);  // sector 3's subchannel into sector 4
    } else {
      touched.add(at(4, 0), 1);
    }
    FixCodesResult result;
    {
      OpenFile file(image.path(), plat::Access::ReadWrite);
      result = touched.fix_codes(file.get());
    }
    EXPECT_EQ(result.end, FixCodesEnd::Completed);
    EXPECT_EQ(result.rebuilt, 3);
    const std::vector<std::uint8_t> after = image.bytes();
    ASSERT_EQ(after.size(), bytes.size());
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      const RawSector want = i == 0 || i == 2 || i == 4 ? with_codes(sectors[i]) : sectors[i];
      EXPECT_EQ(0, std::memcmp(after.data() + i * stride, want.data(), RAW_SECTOR_SIZE)) << "sector " << i;
      if (stride == kStride) {
        EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + at(i, RAW_SECTOR_SIZE), after.begin() + at(i + 1, 0)),
                  std::vector<std::uint8_t>(kSub, static_cast<std::uint8_t>(0xA0 + i)))
            << "subchannel of sector " << i;
      }
    }
  }
}

TEST(TouchedSectors, ALargeTouchedRunIsRebuiltWhole) {
  // More sectors than the rewrite is given at once.
  const std::size_t count = 4096 + 7;
  std::vector<RawSector> sectors(count, changed(make_sector(SECTOR_MODE1, 1), 33));
  TempFile image(join(sectors));
  TouchedSectors touched;
  for (std::int64_t at = 0; at < static_cast<std::int64_t>(count) * kSize; at += 4000) touched.add(at, 4000);
  FixCodesResult result;
  {
    OpenFile file(image.path(), plat::Access::ReadWrite);
    result = touched.fix_codes(file.get());
  }
  EXPECT_EQ(result.end, FixCodesEnd::Completed);
  EXPECT_EQ(result.rebuilt, static_cast<std::int64_t>(count));
  const RawSector want = with_codes(sectors[0]);
  const std::vector<std::uint8_t> after = image.bytes();
  for (std::size_t i : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, count - 1})
    EXPECT_EQ(0, std::memcmp(after.data() + i * kSize, want.data(), RAW_SECTOR_SIZE)) << "sector " << i;
}

}  // namespace
}  // namespace recoda
