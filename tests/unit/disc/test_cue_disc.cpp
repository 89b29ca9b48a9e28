// A disc loaded from its sheet: which files hold its bytes, each once and in the
// order the sheet first names them, and those bytes as one handle.
#include "cue_disc.h"
#include "sheet_wording.h"
#include "temp_folder.h"
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace cue {
namespace {

// Each test gets a folder of its own from the base class: make() writes a file there and gives
// back its path, path() names one without writing it, and dir_ is the folder itself.
class DiscFiles : public platform_test::TempFolderTest {
 protected:
  DiscFiles() : TempFolderTest("cue-disc-test-") {}
};

// One repeated byte per file lets a comparison show which file each part of the disc came from.
// The length is a whole number of 2352-byte sectors, so sectors(4, 'd') is 9408 bytes.
std::string sectors(std::size_t n, char fill) { return std::string(n * 2352, fill); }

// Reads everything behind the handle in one call, sized by file_size, so a handle that spans
// several files has to deliver across their boundaries. The count is checked with EXPECT because
// ASSERT cannot be used in a function that returns a value. The handle stays open and the caller
// closes it.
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
  // The second FILE names the first file by another spelling, and its INDEX at frame 2 falls
  // inside the four sectors of that file. The WAVE file stands between two BINARY ones, so leaving
  // it out must not disturb the order of the rest.
  const std::string sheet = make("three files.cue",
                                 "FILE \"data track.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                                 "FILE \"./data track.bin\" BINARY\n TRACK 02 MODE2/2352\n  INDEX 01 00:00:02\n"
                                 "FILE \"audio 1.bin\" BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n"
                                 "FILE \"intro.wav\" WAVE\n TRACK 04 AUDIO\n  INDEX 01 00:00:00\n"
                                 "FILE \"audio 2.bin\" BINARY\n TRACK 05 AUDIO\n  INDEX 01 00:00:00\n");
  const Disc disc = load_disc(sheet);
  ASSERT_EQ(disc.error, DiscError::None) << disc.detail << disc.reason;
  EXPECT_EQ(disc.home, (std::vector<std::size_t>{0, 0, 2, 3, 4}));
  // Index 1 drops out as a repeat of 0, and index 3 because it is not BINARY.
  EXPECT_EQ(byte_files(disc), (std::vector<std::size_t>{0, 2, 4}));
  ASSERT_NE(first_foreign_file(disc.sheet), nullptr);
  EXPECT_EQ(first_foreign_file(disc.sheet)->line, 10);

  plat::SpanOpen bytes = open_disc_bytes(disc, plat::Access::ReadWrite);
  ASSERT_NE(bytes.handle, plat::kNoFile) << bytes.path << ": " << bytes.reason;
  // Nine sectors, 21168 bytes, in the order 4 + 2 + 3.
  EXPECT_EQ(read_all(bytes.handle), data + audio1 + audio2);
  // A write across the boundary of the first two files goes into both.
  ASSERT_TRUE(plat::write_at(bytes.handle, data.size() - 2, "ABCD", 4));
  // Closed before the check below, which reads the file on its own through a separate stream.
  ASSERT_TRUE(plat::close_file(bytes.handle));
  {
    // The write began at 9408 - 2 = 9406, so "AB" fell to the end of the first file and "CD" to
    // the start of this one. The '1' after them shows that nothing beyond the four bytes was
    // changed.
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
  // Removed only after the sheet has loaded without error, so the failure has to come from opening
  // the bytes and not from load_disc.
  fs::remove(dir_ / "b c.bin");
  const plat::SpanOpen bytes = open_disc_bytes(disc, plat::Access::ReadWrite);
  EXPECT_EQ(bytes.handle, plat::kNoFile);
  // Counted from zero: the second file is the one that failed, and its path and the reason come
  // with it.
  EXPECT_EQ(bytes.failed, 1u);
  EXPECT_EQ(bytes.path, (dir_ / "b c.bin").string());
  EXPECT_FALSE(bytes.reason.empty());
  // The first file had no fault of its own. A failed open must not leave it held, or this
  // exclusive open would be refused.
  plat::FileHandle a = plat::open_exclusive(disc.files[0], plat::Access::ReadWrite);
  EXPECT_NE(a, plat::kNoFile) << "the first file is closed again";
  plat::close_file(a);
}

// The sheet's own text: its lines, the faults found only with the files in hand,
// and its code page.
TEST_F(DiscFiles, FileNamedAgainAfterAnotherOrTheSheetItselfIsRefusedWithItsLine) {
  // Four sectors leave room for the INDEX times 2 and 3 used below, and two sectors in b.bin for
  // time 1. The cases can then fail only over how the files are named.
  make("a.bin", sectors(4, 'a'));
  make("b.bin", sectors(2, 'b'));
  // Needed for "sub/../a.bin" to resolve on systems that look up each folder on the way.
  fs::create_directory(dir_ / "sub");
  std::error_code ec;
  // The error_code overload does not throw when the system refuses the link. Its outcome is saved
  // before the symlink call below reuses ec.
  fs::create_hard_link(dir_ / "a.bin", dir_ / "hard a.bin", ec);
  const bool hard = !ec;
  fs::create_symlink("a.bin", dir_ / "soft a.bin", ec);
  const bool soft = !ec;
  const std::string a = "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n";
  auto file = [](const std::string& name, int track, const std::string& at = "00:00:00") {
    return "FILE \"" + name + "\" BINARY\nTRACK 0" + std::to_string(track) + " MODE1/2352\nINDEX 01 " + at + "\n";
  };
  struct Case {
    std::string sheet;
    bool usable;          // false: the system here cannot make the link
    const char* problem;  // "" when the sheet is taken
  };
  const std::string again = " is the file of line 1 again, after another file: a file's tracks are named together";
  // A repeat is refused only when another file stands between, whichever spelling or link leads
  // back to a.bin. The sixth case names b.bin twice in a row, which is allowed, so the fault there
  // is the later a.bin.
  const Case cases[] = {
      {a + file("b.bin", 2) + file("a.bin", 3, "00:00:02"), true, "a.bin"},
      {a + file("b.bin", 2) + file("./a.bin", 3, "00:00:02"), true, "./a.bin"},
      {a + file("b.bin", 2) + file("sub/../a.bin", 3, "00:00:02"), true, "sub/../a.bin"},
      {a + file("b.bin", 2) + file("hard a.bin", 3, "00:00:02"), hard, "hard a.bin"},
      {a + file("b.bin", 2) + file("soft a.bin", 3, "00:00:02"), soft, "soft a.bin"},
      {a + file("b.bin", 2) + file("b.bin", 3, "00:00:01") + file("a.bin", 4, "00:00:02"), true, "a.bin"},
      // Named again in a row, by any name, it is still one file.
      {a + file("./a.bin", 2, "00:00:02") + file("b.bin", 3), true, ""},
      {a + file("sub/../a.bin", 2, "00:00:02") + file("hard a.bin", 3, "00:00:03") + file("b.bin", 4), hard, ""},
  };
  for (const Case& c : cases) {
    if (!c.usable) continue;
    SCOPED_TRACE(c.sheet);
    const std::string sheet = make("d.cue", c.sheet);
    const Disc disc = load_disc(sheet);
    if (*c.problem == '\0') {
      EXPECT_EQ(disc.error, DiscError::None) << disc.detail;
      // Three or four FILE lines, yet only a.bin and b.bin as files.
      EXPECT_EQ(byte_files(disc).size(), 2u);
      continue;
    }
    ASSERT_EQ(disc.error, DiscError::BadSheet);
    EXPECT_EQ(disc.problem.fault, SheetFault::FileNamedAgain);
    const auto last_file = static_cast<std::ptrdiff_t>(c.sheet.rfind("FILE"));
    EXPECT_EQ(disc.line, std::count(c.sheet.begin(), c.sheet.begin() + last_file, '\n') + 1) << "the last FILE line";
    EXPECT_EQ(disc.detail, c.problem + again);
    // The fault lies in how the sheet is written, so the sheet is the file named, not a.bin.
    EXPECT_EQ(disc.file, sheet);
  }

  const std::string self = path("self.cue");
  for (const std::string& name : {std::string("self.cue"), std::string("./self.cue"), std::string("hard self.cue"),
                                  std::string("soft self.cue")}) {
    SCOPED_TRACE(name);
    const std::string text = a + file(name, 2, "00:00:02");
    // Written afresh each round, since the clean-up may have removed it, and before the links,
    // because a hard link needs a file to point at.
    make("self.cue", text);
    if (name == "hard self.cue") {
      fs::create_hard_link(dir_ / "self.cue", dir_ / name, ec);
      if (ec) continue;
    }
    if (name == "soft self.cue") {
      fs::create_symlink("self.cue", dir_ / name, ec);
      if (ec) continue;
    }
    const Disc disc = load_disc(self);
    ASSERT_EQ(disc.error, DiscError::BadSheet);
    EXPECT_EQ(disc.problem.fault, SheetFault::FileIsSheet);
    EXPECT_EQ(disc.line, 4);
    EXPECT_EQ(disc.detail, "FILE " + name + " is this cue sheet itself");
    // For the first two names this removes the sheet itself, for the others just the link.
    fs::remove(dir_ / name, ec);
  }
}

TEST_F(DiscFiles, LayoutFaultsAndUtf16NameTheLine) {
  make("d.bin", sectors(3, 'd'));
  struct Case {
    std::string text;
    int line;
    const char* detail;
  };
  // The file holds three sectors, so a start at 4 is past its end, while two starts at 1 collide.
  // The UTF-16 text needs its length spelled out, 2 bytes of mark and 10 characters of 2 bytes,
  // because a plain literal would end at the first zero byte.
  const Case cases[] = {
      {"FILE d.bin BINARY\r\nTRACK 01 MODE1/2352\r\nINDEX 01 00:00:00\r\nTRACK 02 AUDIO\r\nINDEX 01 00:00:04\r\n", 5,
       "track 2 starts past the end of d.bin"},
      {"FILE d.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:01\nTRACK 02 AUDIO\nINDEX 01 00:00:01\n", 5,
       "track 2 starts at the same sector as track 1"},
      {std::string("\xFF\xFE"
                   "F\0I\0L\0E\0 \0d\0.\0b\0i\0n\0",
                   22),
       1, "the cue sheet is UTF-16 text; save it as UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Disc disc = load_disc(make("d.cue", c.text));
    ASSERT_EQ(disc.error, DiscError::BadSheet);
    EXPECT_EQ(disc.line, c.line);
    // The line and the wording are kept both on the disc and in its problem, and the two must
    // agree.
    EXPECT_EQ(disc.problem.line, c.line);
    EXPECT_EQ(disc.detail, c.detail);
    EXPECT_EQ(disc.detail, problem_text(disc.problem));
  }
}

// Tools on Windows save sheets in the ANSI code page: a sheet that is not UTF-8
// is read in it (code page 1250 off Windows), and its file is found.
TEST_F(DiscFiles, SheetNotInUtf8IsReadInTheAnsiCodePage) {
  // Not UTF-8: EA opens a three-byte sequence and 9C continues it, but E6 cannot be its third
  // byte.
  const std::string cp1250_name = "Cz\xEA\x9C\xE6.bin";  // "Część.bin" in code page 1250
  const std::string name = plat::ansi_to_utf8(cp1250_name);
#ifdef _WIN32
  // On Windows the result depends on the code page of the machine, so a spelling is checked for
  // two known pages. Under another page the test still runs, with whatever name the conversion
  // gives.
  if (GetACP() == 1250) EXPECT_EQ(name, "Część.bin");
  if (GetACP() == 1252) EXPECT_EQ(name, "Czêœæ.bin");
#else
  ASSERT_EQ(name, "Część.bin");
#endif
  ASSERT_TRUE(plat::is_utf8(name));
  // The file on disk bears the converted name, so the sheet loads only if its raw bytes go through
  // the same conversion.
  make(name, sectors(2, 'c'));
  // The second round puts more bytes of that kind in a REM line ahead of the FILE.
  for (const std::string& head : {std::string(), std::string("REM \xB9\xE6\n")}) {
    const Disc disc = load_disc(
        make("d.cue", head + "FILE \"" + cp1250_name + "\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"));
    ASSERT_EQ(disc.error, DiscError::None) << disc.file << ": " << disc.detail << disc.reason;
    EXPECT_EQ(disc.sheet.files[0].name, name);
    EXPECT_EQ(disc.files[0], path(name));
  }
  // Valid UTF-8, with a byte-order mark or without, stays UTF-8.
  make("Część.bin", sectors(1, 'u'));
  for (const std::string& bom : {std::string(), std::string("\xEF\xBB\xBF")}) {
    const Disc disc =
        load_disc(make("u.cue", bom + "FILE \"Część.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"));
    ASSERT_EQ(disc.error, DiscError::None) << disc.file << ": " << disc.detail << disc.reason;
    // The mark must not stick to the first word, or FILE would not be recognised.
    EXPECT_EQ(disc.sheet.files[0].name, "Część.bin");
  }
}

}  // namespace
}  // namespace cue
