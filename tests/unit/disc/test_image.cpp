// Opening "an image": a raw file at its stride, or a cue sheet's files and
// tracks, as each program asks for it (a look, one span of bytes, one handle
// per data file), and every way it is refused, as a value naming the file.
#include "image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_folder.h"

namespace disc {
namespace {

// Sectors that open with the sync field and a mode byte, each `stride` bytes
// apart; the codes do not matter for finding where sectors lie.
std::string raw(const std::vector<int>& modes, int stride, std::size_t tail = 0) {
  std::string out;
  for (int mode : modes) {
    std::string s(static_cast<std::size_t>(stride), static_cast<char>(0x5A));
    for (std::size_t i = 0; i < kSyncPattern.size(); ++i) s[i] = static_cast<char>(kSyncPattern[i]);
    s[kModeByteOffset] = static_cast<char>(mode);
    out += s;
  }
  // The tail is 0xEE throughout, so it holds no sync field. It may be longer than 2352 bytes: the
  // 2448 case adds 2400, still 48 short of a third sector.
  return out + std::string(tail, static_cast<char>(0xEE));
}

class OpenImage : public platform_test::TempFolderTest {
 protected:
  OpenImage() : TempFolderTest("disc-image-test-") {}
  // True when every named file can be opened exclusively again: nothing holds it.
  bool free(const std::vector<std::string>& names) const {
    for (const std::string& n : names) {
      // Each handle is closed before the next name is tried, so the check leaves nothing open
      // itself, even when it returns early: the refused opening gave no handle to close.
      plat::FileHandle f = plat::open_exclusive(path(n), plat::Access::ReadWrite);
      if (f == plat::kNoFile) return false;
      plat::close_file(f);
    }
    return true;
  }
};

TEST_F(OpenImage, RawFilesAtTheirStride) {
  struct Case {
    const char* name;
    std::string bytes;
    // Expected in image.sectors for every want; image.problem carries it too, except for
    // Want::Bytes.
    ProblemKind problem;
    FormatProblem format;
    // Whole sectors only. 2 * 2448 + 2400 bytes are 7296, which makes 2 sectors at 2448 but would
    // make 3 at 2352, so a wrong stride shows in the count.
    std::int64_t count;  // sectors of the one extent; -1: no extent
    int stride;
  } cases[] = {
      {"2352", raw({1, 1, 2}, 2352, 100), ProblemKind::None, FormatProblem::None, 3, 2352},
      {"2448 with a tail", raw({2, 2}, 2448, 2400), ProblemKind::None, FormatProblem::None, 2, 2448},
      {"one sector", raw({1}, 2352, 1000), ProblemKind::None, FormatProblem::None, 1, 2352},
      {"second sector at 2400", raw({1, 1, 1}, 2400), ProblemKind::Unsupported, FormatProblem::SecondSector, -1, 0},
      // Not a raw image means a 2352-byte stride, for a rewrite that takes it anyway.
      {"no raw first sector", std::string(3 * 2352, '\x11'), ProblemKind::Unsupported, FormatProblem::NotRaw, 3, 2352},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the same name again, which relies on the images of the case before being
    // closed; free() confirms that after the three wants.
    const std::string p = make("image.bin", c.bytes);
    for (Want want : {Want::Look, Want::Files, Want::Bytes}) {
      // The image lives for one turn of the loop and its end closes what it holds; otherwise the
      // next want could not open the same file exclusively.
      Image image = open_image(p, want, plat::Access::Read);
      // A patch needs no sectors: the bytes open whatever the format.
      EXPECT_EQ(image.problem.kind, want == Want::Bytes ? ProblemKind::None : c.problem);
      // The finding about sectors is kept apart from image.problem, so a caller that wants bytes
      // can still learn that the format was refused.
      EXPECT_EQ(image.sectors.kind, c.problem);
      EXPECT_EQ(image.sectors.format, c.format);
      EXPECT_EQ(image.problem.where, Where::Image);
      EXPECT_FALSE(image.is_sheet);
      EXPECT_EQ(image.files, std::vector<std::string>{p});
      EXPECT_EQ(image.size, static_cast<std::int64_t>(c.bytes.size()));
      EXPECT_EQ(image.bytes != plat::kNoFile, want == Want::Bytes);
      // A handle goes with having an extent, not with the absence of a problem: the file with no
      // raw first sector is Unsupported and is opened all the same, while the one at 2400 has no
      // extent and gets no handle.
      EXPECT_EQ(!image.handles.empty() && image.handles[0] != plat::kNoFile, want == Want::Files && c.count >= 0);
      if (c.count < 0) {
        EXPECT_TRUE(image.extents.empty());
        // Sectors are numbered from 150, so 149 as the last one means there are none.
        EXPECT_EQ(image.last_sector(), 149);
        continue;
      }
      ASSERT_EQ(image.extents.size(), 1u);
      EXPECT_EQ(image.extents[0].kind, TrackKind::Raw);
      EXPECT_EQ(image.extents[0].count, c.count);
      EXPECT_EQ(image.extents[0].sector_size, c.stride);
      EXPECT_EQ(image.last_sector(), 149 + c.count);
    }
    EXPECT_TRUE(free({"image.bin"}));
  }
  // Write access is asked for here, and the missing file is still refused rather than made.
  const Image missing = open_image(path("missing.bin"), Want::Files, plat::Access::ReadWrite);
  EXPECT_EQ(missing.problem.kind, ProblemKind::CantOpen);
  EXPECT_EQ(missing.problem.where, Where::Image);
  EXPECT_EQ(missing.problem.file, path("missing.bin"));
  EXPECT_FALSE(missing.problem.reason.empty());
}

TEST_F(OpenImage, ASheetsFilesTracksAndHandles) {
  // Two, three and four sectors: the lengths differ, so an extent measured on the wrong file shows
  // in the numbers below.
  make("audio one.bin", std::string(2 * 2352, '\x33'));
  make("data track.bin", raw({2, 2, 2}, 2352));
  make("audio two.bin", std::string(4 * 2352, '\x44'));
  // The upper-case extension and the blanks in the names are part of the test: it must still be
  // taken for a sheet, and its files found beside it.
  const std::string sheet = make("My Disc.CUE",
                                 "FILE \"audio one.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                 "FILE \"data track.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n"
                                 "FILE \"audio two.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
  {
    Image image = open_image(sheet, Want::Files, plat::Access::ReadWrite);
    ASSERT_TRUE(image.problem.ok());
    EXPECT_TRUE(image.is_sheet);
    ASSERT_NE(image.disc, nullptr);
    ASSERT_EQ(image.files.size(), 3u);
    ASSERT_EQ(image.extents.size(), 3u);
    EXPECT_EQ(image.extents[1].kind, TrackKind::Mode2);
    // The first file's 2 sectors take numbers 150 and 151, so this track starts at 152.
    EXPECT_EQ(image.extents[1].first, 152);
    EXPECT_EQ(image.extents[1].count, 3);
    EXPECT_EQ(image.formats[1].mode, RawMode::Mode2);
    EXPECT_EQ(image.last_sector(), 150 + 2 + 3 + 4 - 1);
    // One slot for each file in the sheet's order, so files, formats, extents and handles share an
    // index here; a slot that was not opened holds kNoFile.
    ASSERT_EQ(image.handles.size(), 3u);
    EXPECT_EQ(image.handles[0], plat::kNoFile) << "an audio track's file is never opened";
    EXPECT_NE(image.handles[1], plat::kNoFile);
    EXPECT_EQ(image.handles[2], plat::kNoFile);
    EXPECT_FALSE(free({"data track.bin"}));
    // An explicit close releases the file while the image is still in scope; the next block leaves
    // that to the image's destructor.
    EXPECT_TRUE(image.close(true));
    EXPECT_TRUE(free({"data track.bin"}));
  }
  {
    Image image = open_image(sheet, Want::Bytes, plat::Access::ReadWrite);
    ASSERT_TRUE(image.problem.ok());
    ASSERT_NE(image.bytes, plat::kNoFile);
    // One handle spans the three files end to end, audio included: 9 sectors, 21168 bytes.
    EXPECT_EQ(plat::file_size(image.bytes), (2 + 3 + 4) * 2352);
    EXPECT_FALSE(free({"audio one.bin", "audio two.bin"}));
  }
  EXPECT_TRUE(free({"audio one.bin", "data track.bin", "audio two.bin"}));
}

TEST_F(OpenImage, EveryRefusalIsAValueNamingItsFile) {
  // The data files are written once and shared by all the cases; only bad.cue is written anew for
  // each.
  make("data.bin", raw({1, 1, 1}, 2352));
  make("sub.bin", raw({1, 1, 1}, 2448));
  make("audio.bin", std::string(3 * 2352, '\x44'));
  const std::string data = "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  struct Case {
    const char* name;
    std::string text;
    Want want;
    ProblemKind kind;
    Where where;
    std::string file;  // in the folder; empty: the sheet
    int line;
  } cases[] = {
      {"a missing file", data + "FILE \"gone.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n", Want::Look,
       ProblemKind::CantOpen, Where::SheetFile, "gone.bin", 0},
      {"a malformed line", "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX one\n", Want::Files,
       ProblemKind::BadSheet, Where::Sheet, "", 3},
      {"a file named again after another",
       data + "FILE \"sub.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n" +
           "FILE \"./data.bin\" BINARY\n  TRACK 03 MODE1/2352\n    INDEX 01 00:00:02\n",
       Want::Look, ProblemKind::BadSheet, Where::Sheet, "", 7},
      {"a WAVE file, for a patch", data + "FILE \"audio.bin\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
       Want::Bytes, ProblemKind::ForeignFile, Where::Sheet, "", 4},
      {"audio only", "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", Want::Files,
       ProblemKind::NoCodes, Where::Sheet, "", 0},
      {"user data only", "FILE \"audio.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n", Want::Look,
       ProblemKind::NoCodes, Where::Sheet, "", 0},
      {"2352 in the sheet, 2448 in the file",
       "REM a comment\nFILE \"sub.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", Want::Files,
       ProblemKind::StrideMismatch, Where::SheetFile, "sub.bin", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sheet = make("bad.cue", c.text);
    const Image image = open_image(sheet, c.want, plat::Access::ReadWrite);
    EXPECT_EQ(image.problem.kind, c.kind);
    EXPECT_EQ(image.problem.where, c.where);
    EXPECT_EQ(image.problem.file, c.file.empty() ? sheet : path(c.file));
    EXPECT_EQ(image.problem.line, c.line);
    EXPECT_EQ(image.bytes, plat::kNoFile);
    for (plat::FileHandle h : image.handles) EXPECT_EQ(h, plat::kNoFile);
    // The sheet's own problem is set for BadSheet alone; the other kinds leave it empty.
    EXPECT_EQ(bool(image.problem.sheet), c.kind == ProblemKind::BadSheet);
    if (c.kind == ProblemKind::StrideMismatch) {
      EXPECT_EQ(image.problem.track, 1);
      EXPECT_EQ(image.problem.sheet_size, 2352);
      EXPECT_EQ(image.problem.file_size, 2448);
    }
    EXPECT_TRUE(free({"data.bin", "sub.bin", "audio.bin"}));
  }
  // The sheet itself, missing, is told from a file it names.
  const Image no_sheet = open_image(path("nothing here.cue"));
  // The kind is the same as for a missing data file, so a caller has to look at `where` to tell
  // the two apart.
  EXPECT_EQ(no_sheet.problem.kind, ProblemKind::CantOpen);
  EXPECT_EQ(no_sheet.problem.where, Where::Sheet);

  // A file held by another opener: refused, and nothing else stays open.
  const std::string two = make("two.cue", data + "FILE \"sub.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  // Held for reading only, which is enough to keep another exclusive opening out.
  plat::FileHandle held = plat::open_exclusive(path("sub.bin"), plat::Access::Read);
  ASSERT_NE(held, plat::kNoFile);
  const Image span = open_image(two, Want::Bytes, plat::Access::ReadWrite);
  EXPECT_EQ(span.problem.kind, ProblemKind::CantOpen);
  EXPECT_EQ(span.problem.where, Where::SheetFile);
  EXPECT_EQ(span.problem.file, path("sub.bin"));
  // The test's own handle has to go first, or free() would find sub.bin held by it.
  plat::close_file(held);
  EXPECT_TRUE(free({"data.bin", "sub.bin"}));

  // Looked at first and opened afterwards: a file taken meanwhile is refused
  // by the opening alone, with nothing left open.
  Image looked = open_image(two);
  ASSERT_TRUE(looked.problem.ok());
  // A look keeps no file open, so data.bin can be taken between the look and the opening.
  held = plat::open_exclusive(path("data.bin"), plat::Access::Read);
  ASSERT_NE(held, plat::kNoFile);
  // The opening answers false and puts the reason into the image it was given.
  EXPECT_FALSE(open_files(looked, plat::Access::ReadWrite, plat::Hint::None));
  EXPECT_EQ(looked.problem.kind, ProblemKind::CantOpen);
  EXPECT_EQ(looked.problem.where, Where::SheetFile);
  EXPECT_EQ(looked.problem.file, path("data.bin"));
  plat::close_file(held);
  EXPECT_TRUE(free({"data.bin", "sub.bin"}));
  // The refusal is wiped by hand before the second try, which works from the files and extents
  // that the look found.
  looked.problem = {};
  ASSERT_TRUE(open_files(looked, plat::Access::ReadWrite, plat::Hint::None));
  EXPECT_NE(looked.handles[0], plat::kNoFile);
  EXPECT_EQ(looked.handles[1], plat::kNoFile) << "an audio file holds no codes";
  EXPECT_FALSE(free({"data.bin"}));
  looked.close();
  EXPECT_TRUE(free({"data.bin", "sub.bin"}));
}

}  // namespace
}  // namespace disc
