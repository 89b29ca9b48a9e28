// Where a raw file's sectors lie: 2352 or 2448 bytes apart, told by where the
// second sector's sync field lies, refused when it lies elsewhere; and the one
// stride a rewrite takes for each finding.
#include "raw_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_folder.h"

namespace disc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sectors of the given modes, `stride` bytes apart: the sync field, the mode
// byte, and filler that never looks like a sync field.
Bytes raw(const std::vector<int>& modes, int stride) {
  Bytes out;
  for (int mode : modes) {
    Bytes s(static_cast<std::size_t>(stride), 0x5A);
    std::copy(kSyncPattern.begin(), kSyncPattern.end(), s.begin());
    s[kModeByteOffset] = static_cast<std::uint8_t>(mode);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

class RawFiles : public platform_test::TempFolderTest {
 protected:
  RawFiles() : TempFolderTest("raw-format-test-") {}
  RawFormat from_file(const Bytes& bytes, std::int64_t at = 0) {
    const std::string p = make("image.bin", std::string(bytes.begin(), bytes.end()));
    plat::FileHandle f = plat::open_exclusive(p, plat::Access::Read);
    EXPECT_NE(f, plat::kNoFile);
    const RawFormat format = detect_raw_format(f, at);
    plat::close_file(f);
    return format;
  }
};

TEST_F(RawFiles, SecondSectorsSyncTellsTheSectorSize) {
  const Bytes at2352 = raw({1, 1, 1}, 2352), at2448 = raw({1, 1, 1}, 2448);
  Bytes no_second_sync = at2352;
  no_second_sync[2352] = 0x5A;
  Bytes misplaced = at2352;
  misplaced.insert(misplaced.begin() + 2352, 40, 0x11);  // the second sync at byte 2392
  Bytes one_and_tail = raw({1}, 2352);
  one_and_tail.resize(4703, 0x33);
  Bytes mode3 = at2352;
  mode3[kModeByteOffset] = 3;
  struct Case {
    const char* what;
    Bytes bytes;
    FormatProblem problem;
    int sector_size;
    RawMode mode;
    int stride;  // rewrite_stride
  } cases[] = {
      {"2352", at2352, FormatProblem::None, 2352, RawMode::Mode1, 2352},
      {"2448", at2448, FormatProblem::None, 2448, RawMode::Mode1, 2448},
      {"2448, Mode 2", raw({2, 2}, 2448), FormatProblem::None, 2448, RawMode::Mode2, 2448},
      {"2448, the second sector cut short after its sync", prefix(at2448, 2470), FormatProblem::None, 2448,
       RawMode::Mode1, 2448},
      {"one sector of 2352", raw({1}, 2352), FormatProblem::None, 2352, RawMode::Mode1, 2352},
      {"one sector with its subchannel: one sector of 2352", prefix(at2448, 2448), FormatProblem::None, 2352,
       RawMode::Mode1, 2352},
      {"2448, a sector and most of a second", prefix(at2448, 4703), FormatProblem::None, 2448, RawMode::Mode1, 2448},
      {"one sector and a tail without a sync", one_and_tail, FormatProblem::None, 2352, RawMode::Mode1, 2352},
      {"second sector without a sync", no_second_sync, FormatProblem::SecondSector, 2352, RawMode::Mode1, 0},
      {"second sync at neither place", misplaced, FormatProblem::SecondSector, 2352, RawMode::Mode1, 0},
      {"user data only", Bytes(3 * 2048, 0), FormatProblem::NotRaw, 2352, RawMode::None, 2352},
      {"mode byte 3", mode3, FormatProblem::NotRaw, 2352, RawMode::None, 2352},
      {"empty", Bytes{}, FormatProblem::NotRaw, 2352, RawMode::None, 2352},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RawFormat in_memory =
        detect_raw_format(c.bytes.data(), c.bytes.size(), static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_EQ(in_memory.problem, c.problem);
    EXPECT_EQ(in_memory.mode, c.mode);
    if (c.problem == FormatProblem::None) {
      EXPECT_EQ(in_memory.sector_size, c.sector_size);
    }
    EXPECT_EQ(rewrite_stride(in_memory), c.stride);
    const RawFormat file = from_file(c.bytes);
    EXPECT_EQ(file.problem, in_memory.problem);
    EXPECT_EQ(file.sector_size, in_memory.sector_size);
    EXPECT_EQ(file.mode, in_memory.mode);
    EXPECT_EQ(format_problem_text(c.problem).empty(), c.problem == FormatProblem::None);
  }
  const RawFormat unread = detect_raw_format(plat::kNoFile);
  EXPECT_EQ(unread.problem, FormatProblem::CantRead);
  EXPECT_EQ(rewrite_stride(unread), 2352) << "as an image whose start is no raw sector";
}

TEST_F(RawFiles, ATrackInsideAFileIsTakenFromItsFirstSector) {
  // A track of 2448-byte records after 3000 bytes of something else, as a sheet's
  // second track may lie; from the file's start it is no raw image at all.
  Bytes file(3000, 0x00);
  const Bytes track = raw({2, 2, 2}, 2448);
  file.insert(file.end(), track.begin(), track.end());
  EXPECT_EQ(from_file(file).problem, FormatProblem::NotRaw);
  const RawFormat at_track = from_file(file, 3000);
  EXPECT_EQ(at_track.problem, FormatProblem::None);
  EXPECT_EQ(at_track.sector_size, 2448);
  EXPECT_EQ(at_track.mode, RawMode::Mode2);
  // Its last sector alone: nothing to tell the stride by, so 2352.
  const RawFormat last = from_file(file, 3000 + 2 * 2448);
  EXPECT_EQ(last.problem, FormatProblem::None);
  EXPECT_EQ(last.sector_size, 2352);
}

TEST(RawExtent, WholeSectorsAtTheStrideNumberedFrom150) {
  struct Case {
    std::int64_t size;
    int stride;
    std::int64_t count;
  } cases[] = {{0, 2352, 0}, {2351, 2352, 0}, {3 * 2352 + 100, 2352, 3}, {2 * 2448 + 2352, 2448, 2}, {-1, 2352, 0}};
  for (const Case& c : cases) {
    const Extent e = raw_image_extent(c.size, c.stride);
    EXPECT_EQ(e.count, c.count) << c.size;
    EXPECT_EQ(e.first, kFirstSectorNumber);
    EXPECT_EQ(e.sector_size, c.stride);
    EXPECT_EQ(e.kind, TrackKind::Raw);
  }
}

}  // namespace
}  // namespace disc
