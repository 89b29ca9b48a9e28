// A disc kept as a cue sheet and several .bin files, given in the image field:
// chosen under "All Files" or dropped, it is patched through its sheet, and a
// sheet or file that cannot be used gets its own box with nothing written.
#include "fixture.h"
#include "messages.h"

namespace gui {
namespace {

// Builds a three-file disc with its cue sheet and checks that a patch for the joined disc lands in
// the right files. The fixture keeps the joined bytes in joined_, cuts them into the .bin files
// and compares by joining the files again. Each case gives the sheet to the image field, loads a
// patch and clicks Apply, then looks at the box, the bytes on disk and whether the files were let
// go.
const std::string kDone = "Zapisywanie łatki skończone!!!                   ";
const std::vector<std::string> kNames = {"ścieżka 01 dane.bin", "ścieżka 02 audio.bin", "ścieżka 03 audio.bin"};
// In bytes 9408, 7056 and 4704, so the files start at 0, 9408 and 16464 of the joined disc, which
// is 21168 long.
const std::vector<std::size_t> kSizes = {4 * 2352, 3 * 2352, 2 * 2352};

std::string Sheet(const std::vector<std::string>& names, const char* third_type = "BINARY",
                  const char* second_track = "AUDIO") {
  return "FILE \"" + names[0] + "\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
         "FILE \"" + names[1] + "\" BINARY\r\n  TRACK 02 " + second_track + "\r\n    INDEX 01 00:00:00\r\n"
         "FILE \"" + names[2] + "\" " + third_type + "\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:00:00\r\n";
}

Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

class DiscTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    // The pattern repeats after 251 bytes and 9408 is no multiple of that, so the first two files
    // start differently (3 and 97) and swapped files would show.
    joined_ = ImageBytes(kSizes[0] + kSizes[1] + kSizes[2]);
    for (const std::string& name : kNames) paths_.push_back(Dir() + "\\" + name);
    WriteDisc();
    sheet_ = File("gra z płyty.cue", AsBytes(Sheet(kNames)));
  }

  // The disc's files as they were at the start.
  void WriteDisc() {
    std::size_t at = 0;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      WriteFile(paths_[i], Bytes(joined_.begin() + at, joined_.begin() + at + kSizes[i]));
      at += kSizes[i];
    }
  }

  // The files' bytes one after the other.
  Bytes DiscOnDisk() {
    Bytes all;
    for (const std::string& p : paths_) {
      const Bytes b = ReadFile(p);
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }
  bool AllFree() {
    for (const std::string& p : paths_)
      if (!Free(p)) return false;
    return Free(sheet_);
  }

  Bytes joined_;
  std::vector<std::string> paths_;
  std::string sheet_;
};

}  // namespace

TEST_F(DiscTest, SheetChosenOrDroppedIsPatchedThroughItsFiles) {
  // Signed, because a record's offset is signed and the braces below would reject an unsigned
  // value as narrowing.
  const std::int64_t first_end = static_cast<std::int64_t>(kSizes[0]);
  const std::int64_t end = static_cast<std::int64_t>(joined_.size());
  // One record from the data file into the first audio file, one past the disc's end.
  const std::vector<Record> records = {{first_end - 3, {1, 2, 3, 4, 5, 6}, {}}, {end - 2, {7, 8, 9, 10}, {}}};
  const std::string patch = File("łatka.veq", Veq1("Demo", records));
  Bytes expected = joined_;
  // The first record covers 9405 to 9410, three bytes on either side of the file border. The
  // second starts at 21166 and ends two bytes past the disc, so the copy below needs this room
  // first.
  expected.resize(joined_.size() + 2);
  for (const Record& r : records) std::copy(r.data.begin(), r.data.end(), expected.begin() + r.offset);
  const Bytes sheet = ReadFile(sheet_);

  struct Case {
    const char* how;
    std::function<void()> choose;
  };
  const Case cases[] = {
      {"chosen under All Files",
       [&] {
         boxes().PlanFile({sheet_, 1});
         Click(Main().btnImage.Handle());
       }},
      {"dropped", [&] { Drop(MainWindow(), {sheet_}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    boxes().seen.clear();
    // The case before left the disc patched and its last file two bytes longer.
    WriteDisc();
    c.choose();
    EXPECT_EQ(ImageField(), sheet_);
    Drop(MainWindow(), {patch});
    if (std::string(c.how) == "dropped") screenshot(MainWindow(), "mendora3_main_cue");
    Click(Main().btnApply.Handle());
    EXPECT_EQ(boxes().Texts(), std::vector<std::string>{"Informacje: " + kDone});
    EXPECT_EQ(DiscOnDisk(), expected);
    EXPECT_EQ(ReadFile(paths_[2]).size(), kSizes[2] + 2) << "the last file is lengthened";
    EXPECT_EQ(ReadFile(paths_[0]).size(), kSizes[0]);
    EXPECT_EQ(ReadFile(sheet_), sheet) << "the sheet is never written";
    EXPECT_TRUE(AllFree());
  }
}

// Both records, at 10 and 9000, fall into the first file, which exists in every case. Unchanged
// bytes therefore show that the whole sheet is judged before any writing.
TEST_F(DiscTest, SheetsThatCannotBeUsedShowTheirBoxAndWriteNothing) {
  const std::string patch = File("łatka.veq", Veq1("Demo", {{10, {1}, {}}, {9000, {2}, {}}}));
  const std::string missing = File("brak pliku.cue", AsBytes(Sheet({kNames[0], "zaginiony plik.bin", kNames[2]})));
  const std::string bad = File("zła.cue", AsBytes(Sheet(kNames, "BINARY", "NIEZNANY")));
  const std::string wave = File("dźwięk.cue", AsBytes(Sheet(kNames, "WAVE")));
  // The capital extension must still be taken as a cue sheet: the box expected is the one for an
  // unreadable sheet, not the one for an image that cannot be opened.
  const std::string absent = Dir() + "\\nie ma.CUE";
  struct Case {
    std::string sheet;
    std::string box;
    const char* shot;
  };
  const Case cases[] = {
      {missing, std::string(msg::kCueFileUnopenable) + "\r(" + Dir() + "\\zaginiony plik.bin)", "mendora3_cue_missing_file"},
      {bad, std::string(msg::kCueUnreadable) + "\r(" + bad + ", linia 5)", "mendora3_cue_bad_sheet"},
      {wave, std::string(msg::kCueForeignFile) + "\r(" + wave + ", linia 7)", nullptr},
      {absent, std::string(msg::kCueUnreadable) + "\r(" + absent + ")", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    boxes().seen.clear();
    Drop(MainWindow(), {c.sheet});
    EXPECT_EQ(ImageField(), c.sheet);
    Drop(MainWindow(), {patch});
    // Refers to this round's case, so it is taken off again right after the apply.
    boxes().on_box = [&](const SeenBox& box) {
      if (c.shot) {
        pump_for(100);  // the box draws its frame and button first
        screenshot(box.window, c.shot);
      }
      EXPECT_TRUE(AllFree()) << "nothing is held while the box is up";
    };
    Click(Main().btnApply.Handle());
    boxes().on_box = nullptr;
    ASSERT_EQ(boxes().Texts(), std::vector<std::string>{"Error: " + c.box});
    EXPECT_EQ(boxes().seen[0].icon, Icon::Error);
    // The disc is not written afresh between the cases, so this also guards the starting point of
    // the next one.
    EXPECT_EQ(DiscOnDisk(), joined_);
    EXPECT_TRUE(AllFree());
  }
}

}  // namespace gui
