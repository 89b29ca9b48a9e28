// Checksums of files and of their pieces: the known values of the three
// algorithms, the threaded reading against the plain one, and the cuts of a
// merged disc's tracks.
#include "checksums.h"
#include "cue_disc.h"
#include "temp_folder.h"
#include "track_cuts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace disc {
namespace {

TEST(Checksums, KnownValuesOfTheThreeAlgorithms) {
  struct Case {
    std::string text, crc32, md5, sha1;
  } cases[] = {
      {"", "00000000", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "352441c2", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"The quick brown fox jumps over the lazy dog", "414fa339", "9e107d9d372bb6826bd81d3542a419d6",
       "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
  };
  // The texts are passed with their length, so the empty one checks the sums of no bytes at all.
  // Its CRC-32 of 0 must still be printed as eight digits.
  for (const Case& c : cases) {
    const Checksums sums = checksums_of(c.text.data(), c.text.size());
    EXPECT_EQ(sums.size, std::int64_t(c.text.size()));
    EXPECT_EQ(crc32_hex(sums), c.crc32) << c.text;
    EXPECT_EQ(md5_hex(sums), c.md5) << c.text;
    EXPECT_EQ(sha1_hex(sums), c.sha1) << c.text;
  }
}

// The base class gives the tests `make`, which writes a file and returns its path, and `path`,
// which names one without creating it.
class HashFiles : public platform_test::TempFolderTest {
 protected:
  HashFiles() : TempFolderTest("checksums-test-") {}
};

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes in every
// run and a failure can be repeated.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = char(rng());
  return out;
}

// The reference the file reading is compared with: the sums of the bytes from `from` up to but not
// including `to`, taken in one go from memory. Equal bounds give the sums of no bytes.
Checksums of(const std::string& bytes, std::size_t from, std::size_t to) {
  return checksums_of(bytes.data() + from, to - from);
}

TEST_F(HashFiles, ThreadedReadingGivesThePlainChecksumsOfTheFileAndEveryCut) {
  // Past several blocks and the ring's slots, ending inside a block; cuts that
  // cross block ends, one that is empty, a gap, one that runs past the end.
  const std::size_t n = 9 * (1 << 20) + 12345;
  const std::string bytes = random_bytes(n, 7);
  const std::string path = make("image.bin", bytes);
  const std::vector<Cut> cuts = {
      {0, 1000}, {1000, 1000}, {1000, (1 << 20) + 5}, {3 << 20, n - 7}, {n - 7, std::int64_t(n) + 5000}};
  std::int64_t last_progress = 0;
  HashProgress report;
  // Progress is the total so far and not the size of a step, so each call must bring a larger
  // number and the last one the file's size.
  report.progress = [&](std::int64_t done) {
    EXPECT_GT(done, last_progress);
    last_progress = done;
  };
  const PathHashes got = hash_path(path, cuts, report);
  ASSERT_EQ(got.end, HashEnd::Done);
  EXPECT_EQ(last_progress, std::int64_t(n));
  // The whole file's sums must not depend on the cuts, so they include the bytes in the gap
  // between the third cut and the fourth.
  EXPECT_EQ(got.whole, of(bytes, 0, n));
  ASSERT_EQ(got.cuts.size(), cuts.size());
  EXPECT_EQ(got.cuts[0], of(bytes, 0, 1000));
  EXPECT_EQ(got.cuts[1], of(bytes, 1000, 1000));
  EXPECT_EQ(got.cuts[2], of(bytes, 1000, (1 << 20) + 5));
  EXPECT_EQ(got.cuts[3], of(bytes, 3 << 20, n - 7));
  // The cut was asked for up to 5000 bytes past the end, but only the 7 bytes the file has are
  // hashed, and its size says so.
  EXPECT_EQ(got.cuts[4], of(bytes, n - 7, n));
  EXPECT_EQ(got.cuts[4].size, 7);
}

TEST_F(HashFiles, EmptyFileAndMissingFile) {
  const PathHashes empty = hash_path(make("empty.bin", ""));
  ASSERT_EQ(empty.end, HashEnd::Done);
  EXPECT_EQ(md5_hex(empty.whole), "d41d8cd98f00b204e9800998ecf8427e");

  const PathHashes missing = hash_path(path("missing.bin"));
  EXPECT_EQ(missing.end, HashEnd::ReadError);
  // Tells a file that could not be opened from one that failed while being read; both would end as
  // a read error.
  EXPECT_TRUE(missing.open_failed);
  EXPECT_FALSE(missing.reason.empty());
}

TEST_F(HashFiles, AStopEndsTheReadingWithinABlock) {
  const std::string path = make("image.bin", random_bytes(6 << 20, 3));
  std::int64_t read = 0;
  HashProgress report;
  report.progress = [&](std::int64_t done) { read = done; };
  // The stop depends on what `progress` last reported, so it comes true once 2 MiB (2097152 bytes)
  // of the 6 are done.
  report.should_stop = [&] { return read >= (2 << 20); };
  const PathHashes got = hash_path(path, {{0, 100}, {100, 6 << 20}}, report);
  EXPECT_EQ(got.end, HashEnd::Stopped);
  // No block is reported after the stop, and the size in the partial result agrees with the last
  // report.
  EXPECT_EQ(read, 2 << 20);
  EXPECT_EQ(got.whole.size, 2 << 20);
}

// 2352 bytes is a raw CD sector, the size that MODE1/2352 and AUDIO tracks have in the sheets
// below.
std::string sectors(std::size_t n, unsigned seed) { return random_bytes(n * 2352, seed); }

TEST_F(HashFiles, TracksOfAMergedDiscAreCutAtTheirFirstIndexWithTheirPregaps) {
  // Track 1: 10 sectors; track 2: a pregap of 2 (INDEX 00) then 5; track 3: a pregap of 3 then 4.
  const std::string bin = sectors(24, 11) + "tail";
  make("merged.bin", bin);
  make("other.bin", sectors(3, 12));
  // Times in a sheet are minutes, seconds and frames, one frame being one sector: 00:00:17 is
  // sector 17, or byte 17 * 2352 = 39984.
  const std::string sheet = make("merged.cue",
                                 "FILE \"merged.bin\" BINARY\n"
                                 "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                 "  TRACK 02 AUDIO\n    INDEX 00 00:00:10\n    INDEX 01 00:00:12\n"
                                 "  TRACK 03 AUDIO\n    INDEX 00 00:00:17\n    INDEX 01 00:00:20\n"
                                 "FILE \"other.bin\" BINARY\n  TRACK 04 AUDIO\n    INDEX 01 00:00:00\n");
  const cue::Disc d = cue::load_disc(sheet);
  ASSERT_EQ(d.error, cue::DiscError::None) << d.detail;

  // The second argument picks the file by its place in the sheet: 0 is merged.bin, 1 is other.bin.
  const std::vector<TrackCut> cuts = track_cuts(d, 0);
  ASSERT_EQ(cuts.size(), 3u);
  const std::int64_t s = 2352;
  EXPECT_EQ(cuts[0].track, 1);
  EXPECT_EQ(cuts[0].bytes.begin, 0);
  EXPECT_EQ(cuts[0].bytes.end, 10 * s);
  EXPECT_EQ(cuts[1].track, 2);
  EXPECT_EQ(cuts[1].bytes.begin, 10 * s);
  // A pregap belongs to the track it leads into: track 2 runs from its INDEX 00 at sector 10
  // through 2 + 5 sectors to 17, where the INDEX 00 of track 3 begins.
  EXPECT_EQ(cuts[1].bytes.end, 17 * s);
  EXPECT_EQ(cuts[2].track, 3);
  EXPECT_EQ(cuts[2].bytes.begin, 17 * s);
  // The last track takes everything up to the file's end, here 24 sectors and the 4 odd bytes of
  // "tail".
  EXPECT_EQ(cuts[2].bytes.end, std::int64_t(bin.size()));
  EXPECT_TRUE(track_cuts(d, 1).empty()) << "a file of one track has no cuts";

  std::vector<Cut> pieces;
  for (const TrackCut& c : cuts) pieces.push_back(c.bytes);
  // The cuts go straight into the hashing, which shows that both sides count bytes from the start
  // of the same file.
  const PathHashes got = hash_path(d.files[0], pieces);
  ASSERT_EQ(got.end, HashEnd::Done);
  EXPECT_EQ(got.cuts[1], of(bin, 10 * s, 17 * s));
  EXPECT_EQ(got.cuts[2], of(bin, 17 * s, bin.size()));
}

TEST_F(HashFiles, AFirstTrackWithAPregapStartsAtTheFilesStart) {
  make("disc.bin", sectors(8, 5));
  const cue::Disc d = cue::load_disc(make("disc.cue",
                                          "FILE disc.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"
                                          "    INDEX 01 00:00:02\n  TRACK 02 AUDIO\n    INDEX 01 00:00:05\n"));
  ASSERT_EQ(d.error, cue::DiscError::None) << d.detail;
  const std::vector<TrackCut> cuts = track_cuts(d, 0);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0].bytes.begin, 0);
  // Track 2 has no INDEX 00, so the cut falls at its INDEX 01, sector 5. Track 1 keeps its own
  // pregap of 2 sectors and starts at byte 0, not at its INDEX 01.
  EXPECT_EQ(cuts[0].bytes.end, 5 * 2352);
  EXPECT_EQ(cuts[1].bytes.end, 8 * 2352);
}

}  // namespace
}  // namespace disc
