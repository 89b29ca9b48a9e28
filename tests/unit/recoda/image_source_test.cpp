// What the regenerator window finds behind a path: a raw image at its sector
// size, or a cue sheet's files and tracks, and the refusals of each.
#include "image_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sector_fixtures.h"

namespace recoda {
namespace {

namespace fs = std::filesystem;
using testing::make_sector;

// A folder of its own for each test, removed at the end.
class Folder {
 public:
  // The random number in the name keeps the folders of tests that run at the same time apart.
  Folder() : path_(fs::temp_directory_path() / ("recoda-source-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~Folder() {
    // The overload that takes an error code reports a failed removal there instead of throwing,
    // which in a destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Opening the stream truncates a file already there, so a loop can write its cases to one name
  // in turn. The stream is closed by the time the caller has the returned full path, so all the
  // bytes are in the file when it is read.
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (path_ / name).string();
  }
  // Goes through the byte version and so through a binary stream: line ends reach the disk as
  // given, on Windows too.
  std::string write(const std::string& name, const std::string& text) const {
    return write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
  }

 private:
  fs::path path_;
};

// Lays out one generated sector per kind, each padded with 0x5A up to `stride`, then `tail` bytes
// of 0xEE. The stride must be at least RAW_SECTOR_SIZE, since the unsigned subtraction would wrap
// below it; 2448 gives 96 bytes of padding. The seed goes up with each sector, so two of the same
// kind are generated from different seeds.
std::vector<std::uint8_t> sectors(const std::vector<SectorKind>& kinds, std::size_t stride, std::size_t tail = 0) {
  std::vector<std::uint8_t> out;
  std::uint32_t seed = 1;
  for (SectorKind k : kinds) {
    const RawSector s = make_sector(k, seed++);
    out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), stride - RAW_SECTOR_SIZE, 0x5A);
  }
  out.insert(out.end(), tail, 0xEE);
  return out;
}

TEST(ImageSource, RawImagesAtTheirSectorSize) {
  Folder folder;
  // Three good sectors, but 2400 bytes apart: the second starts at neither 2352 nor 2448, so no
  // sector size can be settled on.
  const std::vector<std::uint8_t> odd = sectors({SECTOR_MODE1, SECTOR_MODE1, SECTOR_MODE1}, 2400);
  // Long enough for three sectors but without a sync field. The source is refused, yet still gets
  // an extent of 3 sectors of 2352 bytes.
  std::vector<std::uint8_t> not_raw(3 * RAW_SECTOR_SIZE, 0x11);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    SourceProblem problem;
    FormatProblem format;
    ImageMode mode;
    std::int64_t count;  // sectors of the one extent; -1: no extent
    int stride;
  } cases[] = {
      {"2352", sectors({SECTOR_MODE1, SECTOR_MODE2_FORM1, SECTOR_MODE1}, 2352, 100), SourceProblem::None,
       FormatProblem::None, IMAGE_MODE1, 3, 2352},
      {"2448, a tail holding a 2352-byte sector", sectors({SECTOR_MODE2_FORM2, SECTOR_MODE2_FORM1}, 2448, 2400),
       SourceProblem::None, FormatProblem::None, IMAGE_MODE2, 2, 2448},
      {"one sector", sectors({SECTOR_MODE1}, 2352, 1000), SourceProblem::None, FormatProblem::None, IMAGE_MODE1, 1,
       2352},
      {"second sector at 2400", odd, SourceProblem::Unsupported, FormatProblem::SecondSector, IMAGE_MODE1, -1, 0},
      {"no raw first sector", not_raw, SourceProblem::Unsupported, FormatProblem::NotRaw, IMAGE_UNSUPPORTED, 3, 2352},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.write("image.bin", c.bytes);
    const ImageSource source = find_image_source(path);
    EXPECT_EQ(source.problem, c.problem);
    EXPECT_EQ(source.format, c.format);
    EXPECT_EQ(source.mode, c.mode);
    EXPECT_FALSE(source.is_cue);
    ASSERT_EQ(source.files, std::vector<std::string>{path});
    EXPECT_EQ(source.size, static_cast<std::int64_t>(c.bytes.size()));
    // With no extent the last sector is 149, one before the first sector of a disc, 150. The
    // checks below index extents[0] and must be skipped.
    if (c.count < 0) {
      EXPECT_TRUE(source.extents.empty());
      EXPECT_EQ(source.last_sector(), 149);
      continue;
    }
    ASSERT_EQ(source.extents.size(), 1u);
    EXPECT_EQ(source.extents[0].count, c.count);
    EXPECT_EQ(source.extents[0].sector_size, c.stride);
    EXPECT_EQ(source.last_sector(), 149 + c.count);
  }
  // Writing "x" first gives a path in a folder that exists; with the suffix added it names a file
  // that was never made.
  const ImageSource missing = find_image_source(folder.write("x", "") + "-missing.bin");
  EXPECT_EQ(missing.problem, SourceProblem::CantOpen);
  EXPECT_NE(missing.file.find("x-missing.bin"), std::string::npos);
}

TEST(ImageSource, ACueSheetsFilesTracksAndFirstDataMode) {
  Folder folder;
  // The three files hold 2, 3 and 4 sectors, so the tracks take 150-151, 152-154 and 155-158.
  folder.write("audio one.bin", std::vector<std::uint8_t>(2 * RAW_SECTOR_SIZE, 0x33));
  folder.write("data track.bin", sectors({SECTOR_MODE2_FORM1, SECTOR_MODE2_FORM2, SECTOR_MODE2_FORM1}, 2352));
  folder.write("audio two.bin", std::vector<std::uint8_t>(4 * RAW_SECTOR_SIZE, 0x44));
  // The extension is in capitals, so the sheet is recognised only if case is ignored.
  const std::string sheet = folder.write(
      "My Disc.CUE",
      "FILE \"audio one.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
      "FILE \"data track.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n"
      "FILE \"audio two.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
  const ImageSource source = find_image_source(sheet);
  ASSERT_EQ(source.problem, SourceProblem::None);
  EXPECT_TRUE(source.is_cue);
  EXPECT_EQ(source.mode, IMAGE_MODE2) << "the first data track's, though an audio track comes first";
  ASSERT_EQ(source.files.size(), 3u);
  ASSERT_EQ(source.extents.size(), 3u);
  EXPECT_EQ(source.extents[0].filter, SectorFilter::None);
  EXPECT_EQ(source.extents[1].filter, SectorFilter::Mode2);
  EXPECT_EQ(source.extents[1].first, 152);
  EXPECT_EQ(source.extents[1].count, 3);
  EXPECT_EQ(source.last_sector(), 150 + 2 + 3 + 4 - 1);

  std::vector<plat::FileHandle> handles;
  // -1 is the result when every file that had to be opened was. The handles keep the order of
  // source.files, with kNoFile in the place of a file left closed.
  ASSERT_EQ(open_source_files(source, plat::Access::Read, plat::Hint::None, handles), -1);
  EXPECT_EQ(handles[0], plat::kNoFile) << "an audio track's file is never opened";
  EXPECT_NE(handles[1], plat::kNoFile);
  EXPECT_EQ(handles[2], plat::kNoFile);
  // Closing has to pass over the kNoFile entries and still report success.
  EXPECT_TRUE(close_source_files(handles, false));

  struct Case {
    const char* name;
    std::string text;
    SourceProblem problem;
    int line;
  } refusals[] = {
      {"a missing file", "FILE \"data track.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                         "FILE \"gone away.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
       SourceProblem::CantOpen, 0},
      {"a malformed line", "FILE \"data track.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX one\n",
       SourceProblem::BadSheet, 3},
      {"audio only", "FILE \"audio one.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       SourceProblem::Unsupported, 0},
  };
  // The sheets name their files without a folder, so bad.cue must lie beside the tracks written
  // above. The missing file belongs to an audio track: such a file is not opened for scanning, but
  // it still has to exist.
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    const ImageSource refused = find_image_source(folder.write("bad.cue", c.text));
    EXPECT_EQ(refused.problem, c.problem);
    if (c.problem == SourceProblem::CantOpen) {
      EXPECT_NE(refused.file.find("gone away.bin"), std::string::npos);
    }
    if (c.problem == SourceProblem::BadSheet) {
      EXPECT_EQ(refused.line, c.line);
    }
  }
}

}  // namespace
}  // namespace recoda
