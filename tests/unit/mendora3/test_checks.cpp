// Whether an image is the one a patch was made for: size and block checks, and
// the record walk those who judge an image by a patch share.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "patch_backup.h"
#include "patch_check.h"
#include "patch_flow.h"
#include "text.h"
#include "uStd.h"
#include "uVEQ2.h"
#include "uVEQ3.h"
#include "veq_builder.h"

using namespace veqtest;

namespace {

// An image of `size` bytes that holds `block` at `at` (when it fits).
Bytes image_with_block(std::size_t size, std::size_t at, const Bytes& block) {
  // The block is clipped at the end of the image, so a size of 37664 + 1000 with the block at
  // 37664 leaves its last 24 bytes out.
  Bytes img(size);
  for (std::size_t i = 0; i < size; ++i) img[i] = static_cast<unsigned char>(i * 31 + 5);
  for (std::size_t i = 0; i < block.size() && at + i < size; ++i) img[at + i] = block[i];
  return img;
}

// Holds the engine's shared image handle for one scope. Only one may live at a time, and it must
// end before the test writes the image file again, because the image is opened exclusively.
struct OpenImage {
  explicit OpenImage(const std::string& path) { EXPECT_TRUE(uStd::OpenImage(uStd::ImageHandle, path)); }
  ~OpenImage() { plat::close_file(uStd::ImageHandle); }
};

}  // namespace

TEST(ImageChecks, SizeCheckMatchesOnlyTheExactSize) {
  Scratch s;
  V2 v;
  v.image_size = 40000;
  v.recs = {{0, {1}, {}}};
  // Loading leaves the patch's header in the engine's shared state. The check takes only the image
  // handle and finds the expected size there, so this must come first.
  patch_flow::LoadPatchFile(s.write("p.veq", veq2(v)));
  for (std::size_t size : {39999u, 40000u, 40001u}) {
    OpenImage img(s.write("img.bin", Bytes(size)));
    EXPECT_EQ(uVEQ2::CheckImageSize2(uStd::ImageHandle), size == 40000) << size;
  }
}

TEST(ImageChecks, ImageOfFourGibibytesNeverMatchesTheSize) {
  Scratch s;
  V2 v;
  v.image_size = 16;  // 4 GiB + 16 truncated to 32 bits
  v.recs = {{0, {1}, {}}};
  patch_flow::LoadPatchFile(s.write("p.veq", veq2(v)));
  s.write("img.bin", Bytes(16));
  // The file is lengthened without writing its contents. Its size is 2^32 + 16, whose low 32 bits
  // are 16, so a comparison in 32 bits would wrongly match.
  std::filesystem::resize_file(s.fs("img.bin"), (std::uint64_t{1} << 32) + 16);
  OpenImage img(s.path("img.bin"));
  EXPECT_FALSE(uVEQ2::CheckImageSize2(uStd::ImageHandle));
}

TEST(ImageChecks, BlockOfVersionTwoIsComparedAt37664ToItsLastByte) {
  Scratch s;
  V2 v;
  v.recs = {{0, {1}, {}}};
  patch_flow::LoadPatchFile(s.write("p.veq", veq2(v)));
  Bytes good = image_with_block(40000, 37664, v.block);
  {
    OpenImage img(s.write("img.bin", good));
    EXPECT_TRUE(uVEQ2::CheckBinBlock2(uStd::ImageHandle));
  }
  Bytes last = good;
  // Flips one bit in the last of the block's 1024 bytes, so a comparison that stopped one byte
  // early would still succeed.
  last[37664 + 1023] ^= 1;
  {
    OpenImage img(s.write("img.bin", last));
    EXPECT_FALSE(uVEQ2::CheckBinBlock2(uStd::ImageHandle));
  }
  {
    // Too short to hold the block: the bytes that are there match, the rest is missing.
    OpenImage img(s.write("img.bin", image_with_block(37664 + 1000, 37664, v.block)));
    EXPECT_FALSE(uVEQ2::CheckBinBlock2(uStd::ImageHandle));
  }
  EXPECT_EQ(s.read("img.bin").size(), 37664u + 1000u) << "checks never change the image";
}

TEST(ImageChecks, BlockOfVersionThreeByImageTypeAndSwitch) {
  Scratch s;
  struct Case {
    unsigned char image_type, block_check;
    std::size_t block_at;  // where the image holds the block
    bool expected;
  } cases[] = {
      {1, 1, 32928, true},  {1, 1, 37664, false}, {0, 1, 37664, true},
      {2, 1, 37664, true},  {2, 1, 32928, false}, {0, 2, 0, true},
      {0, 0, 0, true},
  };
  for (const auto& c : cases) {
    V3 v;
    v.image_type = c.image_type;
    v.block_check = c.block_check;
    v.recs = {{0, {1}, {}}};
    patch_flow::LoadPatchFile(s.write("p.veq", veq3(v)));
    OpenImage img(s.write("img.bin", image_with_block(40000, c.block_at, v.block)));
    EXPECT_EQ(uVEQ3::CheckBinBlock3(uStd::ImageHandle), c.expected)
        << "type " << int(c.image_type) << " check " << int(c.block_check) << " at " << c.block_at;
  }
}

TEST(ImageChecks, BlockSwitchOtherThanOneNeverReadsTheImage) {
  Scratch s;
  V3 v;
  v.block_check = 2;
  v.recs = {{0, {1}, {}}};
  patch_flow::LoadPatchFile(s.write("p.veq", veq3(v)));
  // An empty image holds no block to compare, so true here can only mean that the check was
  // skipped.
  OpenImage img(s.write("empty.bin", {}));
  EXPECT_TRUE(uVEQ3::CheckBinBlock3(uStd::ImageHandle));
}

namespace {

// A handle of the file that the system refuses to read from: opened for writing only.
plat::FileHandle write_only(const std::string& path) {
#ifdef _WIN32
  return reinterpret_cast<plat::FileHandle>(CreateFileW(plat::utf8_to_wide(path).c_str(), GENERIC_WRITE,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                        FILE_ATTRIBUTE_NORMAL, nullptr));
#else
  return ::open(path.c_str(), O_WRONLY);
#endif
}

}  // namespace

TEST(RecordWalk, PatchThatCannotBeReadIsAReadErrorNotADamagedPatch) {
  Scratch s;
  const Bytes img(40000, 7);
  s.write("img.bin", img);
  const std::string patch = s.write("p.veq", veq1({{10, {1, 2}, {}}, {20, {3}, {}}}));
  // The patch is loaded while it can still be read normally, so the failure comes from the record
  // walk and not from a missing header.
  ASSERT_EQ(patch_flow::LoadPatchFile(patch).status, patch_flow::LoadStatus::Loaded);
  // This handle opens without trouble but refuses to be read, which gives a read error on a patch
  // that is intact.
  plat::FileHandle unreadable = write_only(patch);
  ASSERT_NE(unreadable, plat::kNoFile);
  plat::FileHandle image = plat::open_exclusive(s.path("img.bin"), plat::Access::ReadWrite);
  ASSERT_NE(image, plat::kNoFile);

  const patch_check::StateResult state = patch_check::JudgeRecords(0, unreadable, image);
  EXPECT_EQ(state.walk, patch_check::Walk::ReadError);
  // The image can be read, so the blame must fall on the patch alone.
  EXPECT_FALSE(state.image_unreadable);
  EXPECT_FALSE(state.reason.empty());

  const patch_backup::Result backup = patch_backup::Write(s.path("undo.veq"), 0, false, unreadable, image);
  EXPECT_FALSE(backup.ok);
  // The backup must pass on the system's reason, since calling the patch damaged would send the
  // user after the wrong fault.
  EXPECT_NE(backup.reason, "the patch is damaged");
  EXPECT_FALSE(backup.reason.empty());
  // A failed backup leaves no file behind, or a useless one could later be taken for a working
  // undo patch.
  EXPECT_FALSE(std::filesystem::exists(s.fs("undo.veq")));
  plat::close_file(unreadable);
  plat::close_file(image);
  EXPECT_EQ(s.read("img.bin"), img);
}
