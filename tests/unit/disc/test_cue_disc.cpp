// A disc loaded from its sheet: which files hold its bytes, each once and in the
// order the sheet first names them, and those bytes as one handle.
#include "cue_disc.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace cue {
namespace {

class DiscFiles : public platform_test::TempFolderTest {
 protected:
  DiscFiles() : TempFolderTest("cue-disc-test-") {}
};

std::string sectors(std::size_t n, char fill) { return std::string(n * 2352, fill); }

std::string read_all(plat::FileHandle f) {
  std::string out(static_cast<std::size_t>(plat::file_size(f)), '\0');
  EXPECT_EQ(plat::read_at(f, 0, out.data(), out.size()), static_cast<std::int64_t>(out.size()));
  return out;
}

TEST_F(DiscFiles, DiscBytesAreEachBinaryFileOnceInTheOrderFirstNamed) {
  const std::string data = sectors(4, 'd'), audio1 = sectors(2, '1'), audio2 = sectors(3, '2');
  make("data track.bin", data);
  make("audio 1.bin", audio1);
  make("audio 2.bin", audio2);
  make("intro.wav", "RIFF....WAVE");
  const std::string sheet = make("three files.cue",
                                 "FILE \"data track.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                                 "FILE \"audio 1.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n"
                                 "FILE \"intro.wav\" WAVE\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n"
                                 "FILE \"./data track.bin\" BINARY\n TRACK 04 MODE2/2352\n  INDEX 01 00:00:02\n"
                                 "FILE \"audio 2.bin\" BINARY\n TRACK 05 AUDIO\n  INDEX 01 00:00:00\n");
  const Disc disc = load_disc(sheet);
  ASSERT_EQ(disc.error, DiscError::None) << disc.detail << disc.reason;
  EXPECT_EQ(disc.home, (std::vector<std::size_t>{0, 1, 2, 0, 4}));
  EXPECT_EQ(byte_files(disc), (std::vector<std::size_t>{0, 1, 4}));
  ASSERT_NE(first_foreign_file(disc.sheet), nullptr);
  EXPECT_EQ(first_foreign_file(disc.sheet)->line, 7);

  plat::SpanOpen bytes = open_disc_bytes(disc, plat::Access::ReadWrite);
  ASSERT_NE(bytes.handle, plat::kNoFile) << bytes.path << ": " << bytes.reason;
  EXPECT_EQ(read_all(bytes.handle), data + audio1 + audio2);
  // A write across the boundary of the first two files goes into both.
  ASSERT_TRUE(plat::write_at(bytes.handle, data.size() - 2, "ABCD", 4));
  ASSERT_TRUE(plat::close_file(bytes.handle));
  {
    std::ifstream in(dir_ / "audio 1.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 3), "CD1");
  }

  // The sheet itself is never among the files opened.
  plat::FileHandle sheet_file = plat::open_exclusive(sheet, plat::Access::Read);
  bytes = open_disc_bytes(disc, plat::Access::Read);
  EXPECT_NE(bytes.handle, plat::kNoFile);
  plat::close_file(bytes.handle);
  plat::close_file(sheet_file);
}

TEST_F(DiscFiles, FileGoneSinceTheSheetWasReadIsNamed) {
  make("a.bin", sectors(1, 'a'));
  make("b c.bin", sectors(1, 'b'));
  const Disc disc = load_disc(make("d.cue", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                             "FILE \"b c.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"));
  ASSERT_EQ(disc.error, DiscError::None);
  fs::remove(dir_ / "b c.bin");
  const plat::SpanOpen bytes = open_disc_bytes(disc, plat::Access::ReadWrite);
  EXPECT_EQ(bytes.handle, plat::kNoFile);
  EXPECT_EQ(bytes.failed, 1u);
  EXPECT_EQ(bytes.path, (dir_ / "b c.bin").string());
  EXPECT_FALSE(bytes.reason.empty());
  plat::FileHandle a = plat::open_exclusive(disc.files[0], plat::Access::ReadWrite);
  EXPECT_NE(a, plat::kNoFile) << "the first file is closed again";
  plat::close_file(a);
}

}  // namespace
}  // namespace cue
