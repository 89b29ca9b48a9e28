// Loading patches into the window and applying them: the panel's lines, the
// file dialogs, every refusal and question, the success box, the reset, the
// undo, and what the window does with commands that arrive during an apply.
#include "file_io.h"
#include "fixture.h"
#include "uStd.h"

namespace gui {
namespace {

// Loads patches of the three formats into the real window and checks the panel, the boxes and the
// image bytes after Apply. The fixture writes a new patterned image for each test; a test drops or
// chooses the files, plans its replies and clicks Apply, which returns when the whole run is over.
// What must hold in the middle of a run is therefore checked in on_box or by messages posted
// beforehand. Once a run has got past opening both files, the window is emptied whatever the
// outcome, so image and patch have to be given again before the next Apply.
constexpr std::size_t kImageSize = 40960;
// Start of the 1024 bytes that 2.0 and 3.0 patches are compared with. They end before 38688, clear
// of the records at 5000 and 40000, so a patched image still passes the check when it is undone.
constexpr std::int64_t kBlockAt = 37664;
const std::string kDone = "Zapisywanie łatki skończone!!!                   ";
const std::string kPatchingCaption = "Łatanie Obrazu CD\\DVD trwa!     ...";
// Differs from the caption at program start, which reads v3.0PL. The tests use this to tell a
// window that was reset from one that was left alone.
const std::string kResetCaption = "::[: Mendora v3.0 :]::";

// The image must reach at least 1024 bytes past `at`; there is no check.
Bytes Block(const Bytes& image, std::int64_t at) {
  return Bytes(image.begin() + at, image.begin() + at + 1024);
}

// Takes the image by value, so the caller's original stays as it was. Records must lie inside the
// image, since nothing is grown here; the furthest one used ends at 40001 of 40960.
Bytes Patched(Bytes image, const std::vector<Record>& records) {
  for (const Record& r : records) std::copy(r.data.begin(), r.data.end(), image.begin() + r.offset);
  return image;
}

// The records every apply here writes; none touches the compared block.
const std::vector<Record> kRecords = {
    {100, {0xA1, 0xA2, 0xA3}, {0, 0, 0}},
    {40000, {0xB1}, {0}},
    {5000, {0xC1, 0xC2}, {0, 0}},
};

// The same records with the image's own bytes as undo data.
std::vector<Record> WithUndo(const Bytes& image) {
  // Must be given the image before patching. For the record at 100 the undo bytes become 201, 208
  // and 215, the pattern (i * 7 + 3) mod 251 at 100 to 102, as many as the record has data.
  std::vector<Record> out = kRecords;
  for (Record& r : out) r.undo.assign(image.begin() + r.offset, image.begin() + r.offset + r.data.size());
  return out;
}

// Same caption as Warning, so the two give equal strings; the tests tell a question from a warning
// by its buttons, Tak and Nie instead of OK.
std::string Question(const std::string& text) { return "Ostrzeżenie: " + text; }
std::string Warning(const std::string& text) { return "Ostrzeżenie: " + text; }
std::string Error(const std::string& text) { return "Error: " + text; }
std::string Info(const std::string& text) { return "Informacje: " + text; }

// The image bytes as the running apply sees them (the file is held exclusively).
Bytes ImageNow(std::int64_t at, std::size_t n) {
  // Goes through the program's own handle, so it works only while an apply has the image open. The
  // buffer starts as zeros and the result of the read is not looked at: a failed read shows up as
  // a mismatch, because the original bytes compared are not zero.
  Bytes b(n);
  plat::read_at(uStd::ImageHandle, at, b.data(), n);
  return b;
}

class PatchingTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    original_ = ImageBytes(kImageSize);
    image_ = File("obraz płyty.bin", original_);
  }

  // The same drop as LoadByDrop; the two names only tell what the test means. The window sorts
  // files by name and not by content: a .bin holding a valid patch still goes to the image field.
  void ChooseImage(const std::string& path) { Drop(MainWindow(), {path}); }
  void LoadByDrop(const std::string& path) { Drop(MainWindow(), {path}); }
  void Apply() { Click(Main().btnApply.Handle()); }
  Bytes ImageOnDisk() { return ReadFile(image_); }
  // Holds after a success, a declined question and an engine error alike, but not when a file
  // could not be opened, as that keeps the fields. The image must also be closed by then.
  void ExpectEmptyAfterApply() {
    EXPECT_TRUE(Empty());
    EXPECT_EQ(Caption(), kResetCaption);
    EXPECT_EQ(uMain::Busy, 0);
    EXPECT_EQ(app::ScreenCursor(), app::crDefault);
    EXPECT_TRUE(Free(image_));
  }

  Bytes original_;
  std::string image_;
};

}  // namespace

TEST_F(PatchingTest, LoadedPatchesAreListedInThePanel) {
  // The patch data shown counts the record headers too: 5 bytes for each record in 1.0 and 2.0, so
  // 2 * 5 + 4 data bytes give 14.
  const std::string v1 = File("demo10.veq", Veq1("Demo 1.0", {{100, {1, 2, 3}, {}}, {200, {4}, {}}}));
  const std::string v2 =
      File("demo20.veq", Veq2(kImageSize, Block(original_, kBlockAt), {{100, {1, 2, 3}, {}}, {200, {4}, {}}},
                              std::string("Hello\r\nWorld")));
  // Text in a patch is in the Windows-1250 code page, where A3 is Ł; the panel is read back as
  // UTF-8. The literal is split because the a after it would be taken as another hex digit. A 3.0
  // record has 9 bytes of header, and undo data counts as well: 2 * 9 + 4 + 4 = 26.
  const std::string v3 = File("łatka30.veq", Veq3(0, 1, 1, Block(original_, kBlockAt),
                                                  {{100, {1, 2, 3}, {9, 9, 9}}, {200, {4}, {8}}},
                                                  std::string("\xA3" "atka 3.0!"), "\xA3" "atka do gry"));
  // The capital extension must be recognised as a patch too. With type 1 and both flags 0 it gives
  // the other wording of the panel, where even some labels change, such as Cofnąć Zapis for Undo
  // Data.
  const std::string v3gi = File("gi30.VEQ", Veq3(1, 0, 0, {}, {{100, {1, 2, 3, 4}, {}}}, std::nullopt));
  struct Case {
    std::string path;
    std::vector<std::string> lines;
    bool undo;
  };
  const Case cases[] = {
      {v1,
       {"Ścieżka Pliku  : " + v1, "Rozmiar Pliku  : 70 Bytes", "Enc. Metoda    : 0 (VEQ1.0)",
        "Opis           : Demo 1.0", "VEQ Patchdata  : 14 Bytes"},
       false},
      {v2,
       {"Ścieżka Pliku  : " + v2, "Rozmiar Pliku  : 1148 Bytes", "Enc. Metoda    : 1 (VEQ2.0)",
        "Opis           : Demo 2.0", "VEQ Rozmiar    : 14 Bytes", "File_ID.diz    : Tak, pokaż   ...", "", "Hello",
        "World"},
       false},
      {v3gi,
       {"Ścieżka Pliku  : " + v3gi, "Rozmiar Pliku  : 73 Bytes", "Enc. Metoda    : 2 (VEQ3.0)",
        "Cofnąć Zapis   : Nie ", "Sprawdź Blok   : Wyłączony ", "Typ Obrazu     : GI Obraz ", "Opis           : ",
        "VEQ Rozmiar    : 13 Bytes", "Plik_ID.diz    : Nie "},
       false},
      {v3,
       {"Ścieżka Pliku  : " + v3, "Rozmiar Pliku  : 1156 Bytes", "Enc. Metoda    : 2 (VEQ3.0)",
        "Undo Data      : Obecny  ", "Sprawdź Blok   : Włączony", "Typ Obrazu     : Normalny     ",
        "Opis           : Łatka do gry", "VEQ Rozmiar    : 26 Bytes", "File_ID.diz    : Tak, pokaż   ...", "",
        "Łatka 3.0!"},
       true},
  };
  // Chosen before any patch, so that each load below can be seen to leave the field alone.
  ChooseImage(image_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LoadByDrop(c.path);
    EXPECT_EQ(PatchField(), c.path);
    // The whole panel is compared, blanks at the line ends included, so lines left from the patch
    // before would fail the case.
    EXPECT_EQ(Panel(), c.lines);
    EXPECT_EQ(UndoEnabled(), c.undo);
    EXPECT_EQ(ImageField(), image_) << "loading leaves the image alone";
  }
  EXPECT_TRUE(boxes().seen.empty());
  EXPECT_EQ(Caption(), "::[: Mendora v3.0PL :]::");
  screenshot(MainWindow(), "mendora3_main_patch30");
}

TEST_F(PatchingTest, FileDialogsFillTheFieldsAndKeepTheLastConfirmedFilter) {
  const std::string patch = File("wybrana.veq", Veq1("Demo", kRecords));
  const std::vector<std::string> image_filters = {"Obraz    ", "All Files (*.*)"};
  const std::vector<std::string> patch_filters = {"VEQ-Pliki (*.veq)", "All Files (*.*)"};

  boxes().PlanFile({image_, -1});
  Click(Main().btnImage.Handle());
  EXPECT_EQ(ImageField(), image_);
  EXPECT_TRUE(Panel().empty()) << "choosing an image opens nothing";

  boxes().PlanFile({std::nullopt, 1});  // switched to all files, then cancelled
  Click(Main().btnImage.Handle());
  EXPECT_EQ(ImageField(), image_);

  // The first confirmation under the second filter. From here on both dialogs are expected to open
  // with it, as they share one remembered choice.
  boxes().PlanFile({patch, 1});  // confirmed under all files
  Click(Main().btnVEQ.Handle());
  EXPECT_EQ(PatchField(), patch);
  EXPECT_EQ(Panel().front(), "Ścieżka Pliku  : " + patch);

  // Opened and cancelled just to record which filter each dialog preselects.
  boxes().PlanFile({std::nullopt, -1});
  Click(Main().btnImage.Handle());
  boxes().PlanFile({std::nullopt, -1});
  Click(Main().btnVEQ.Handle());

  const auto& d = boxes().dialogs;
  ASSERT_EQ(d.size(), 5u);
  // Shows the rule in order: the cancelled switch in the second dialog leaves the third at 0,
  // while the confirmed one in the third puts both later dialogs at 1.
  const std::pair<const char*, int> expected[] = {
      {"Open CD-Image...", 0}, {"Open CD-Image...", 0}, {"Open VEQ-File", 0},
      {"Open CD-Image...", 1}, {"Open VEQ-File", 1}};
  for (std::size_t i = 0; i < d.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d[i].title, expected[i].first);
    EXPECT_EQ(d[i].filters, d[i].title == "Open VEQ-File" ? patch_filters : image_filters);
    EXPECT_EQ(d[i].filter, expected[i].second);
  }
  EXPECT_TRUE(boxes().seen.empty());
}

TEST_F(PatchingTest, FailedLoadsReportAndClearOrKeepAsTheCaseWants) {
  // Carries undo data, so a load that fails afterwards has an enabled undo box to switch off.
  const std::string good = File("dobra.veq", Veq3(0, 0, 1, {}, WithUndo(original_), std::nullopt));
  const std::string missing = Dir() + "\\brak.veq";
  // The signature is matched with its case: small letters make the file no patch at all, although
  // its method byte would be a known one.
  const std::string not_veq = File("inna.veq", {'v', 'e', 'q', 0, 0, 2, 0, 0});
  const std::string method3 = File("nowsza.veq", {'V', 'E', 'Q', 0, 0, 3, 0, 0});
  // Ends right before the method byte. That counts as an unknown method, not as a wrong signature,
  // and so keeps the loaded patch.
  const std::string no_method = File("krotka.veq", {'V', 'E', 'Q', 0, 0});
  auto unknown = [](const std::string& path) {
    return "This veq patch has a unknown encoding method\r(" + path +
           ")\r\rCheck our website to get the recent version of mendora";
  };
  struct Case {
    std::string path;
    std::string box;
    Icon icon;
    bool keeps_patch;
  };
  const Case cases[] = {
      {missing, Error("Can't open veq (" + missing + ")"), Icon::Error, false},
      {not_veq, Warning("This file is no valid veq file (" + not_veq + ")"), Icon::Warning, false},
      {method3, Warning(unknown(method3)), Icon::Warning, true},
      {no_method, Warning(unknown(no_method)), Icon::Warning, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    boxes().seen.clear();
    // Loaded again for each case, since the one before may have cleared the patch and has disabled
    // undo.
    LoadByDrop(good);
    ASSERT_TRUE(UndoEnabled());
    std::vector<std::string> lines = Panel();
    LoadByDrop(c.path);
    ASSERT_EQ(boxes().Texts(), std::vector<std::string>{c.box});
    EXPECT_EQ(boxes().seen[0].icon, c.icon);
    EXPECT_EQ(boxes().seen[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(PatchField(), c.keeps_patch ? good : "");
    EXPECT_EQ(Panel(), c.keeps_patch ? lines : std::vector<std::string>{});
    // Undo goes off even where the old patch stays, which is what the last part of this test
    // relies on.
    EXPECT_FALSE(UndoEnabled());
    EXPECT_TRUE(Free(c.path) || c.path == missing) << "the loader leaves no file open";
  }

  // After an unknown method the previous patch is applied, never undone,
  // even with the (now disabled) undo box ticked.
  LoadByDrop(good);
  SendMessageW(Main().cbUndo.Handle(), BM_CLICK, 0, 0);
  ASSERT_TRUE(UndoTicked());
  LoadByDrop(method3);
  EXPECT_TRUE(UndoTicked());
  EXPECT_FALSE(UndoEnabled());
  ChooseImage(image_);
  boxes().seen.clear();
  Apply();
  EXPECT_EQ(boxes().Texts(), std::vector<std::string>{Info(kDone)});
  // Undoing would have written the image's own bytes and changed nothing, so the patched bytes
  // prove which way the records were applied.
  EXPECT_EQ(ImageOnDisk(), Patched(original_, kRecords));
}

TEST_F(PatchingTest, RefusalsBeforeWritingChangeNothing) {
  const std::string patch = File("dobra.veq", Veq1("Demo", kRecords));
  // A valid patch under an image's extension, so that one file can stand in both fields.
  const std::string same = File("ta sama.bin", Veq1("Demo", kRecords));
  const std::string gone = File("zniknie.veq", Veq1("Demo", kRecords));
  // An image held by another opener cannot be opened.
  const std::string held = File("otwarty gdzie indziej.iso", original_);
  // Share mode 0: as long as this handle is open, other attempts to open the file fail.
  HANDLE holder = CreateFileW(Wide(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const std::string missing = Dir() + "\\brak.iso";
  const std::string folder = Dir() + "\\katalog.bin";
  CreateDirectoryW(Wide(folder).c_str(), nullptr);
  const std::string held_patch = File("otwarta gdzie indziej.veq", Veq1("Demo", kRecords));
  // Opened inside one of the cases and kept until the end, because the file must be free while it
  // is loaded and held when Apply comes.
  HANDLE patch_holder = INVALID_HANDLE_VALUE;

  // The image field is tested first.
  Apply();
  ChooseImage(image_);
  Apply();
  EXPECT_EQ(boxes().Texts(), (std::vector<std::string>{Warning("musisz wybrać plik obrazu do załatania "),
                                                      Warning("musisz wybrać plik VEQ łatki        ")}));

  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string image;
    std::string box;
  };
  const Case cases[] = {
      {"missing image", [&] { LoadByDrop(patch); }, missing,
       Error("Can't open the specified image file ...\r(" + missing + ")")},
      {"image open elsewhere", [&] { LoadByDrop(patch); }, held,
       Error("Can't open the specified image file ...\r(" + held + ")")},
      {"folder as image", [&] { LoadByDrop(patch); }, folder,
       Error("Can't open the specified image file ...\r(" + folder + ")")},
      {"patch opened elsewhere after loading",
       [&] {
         LoadByDrop(held_patch);
         // Only after the load, which would otherwise be refused itself and leave no patch to
         // apply.
         patch_holder = CreateFileW(Wide(held_patch).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         ASSERT_NE(patch_holder, INVALID_HANDLE_VALUE);
       },
       image_, Error("Can't open the specified veq file ...\r(" + held_patch + ")")},
      {"image and patch the same file",
       [&] {
         // Needs the dialog, as a dropped .bin would land in the image field. The apply opens the
         // image first and exclusively, so the second opening of the same file fails and the box
         // names the patch.
         boxes().PlanFile({same, 1});
         Click(Main().btnVEQ.Handle());
       },
       same, Error("Can't open the specified veq file ...\r(" + same + ")")},
      {"patch deleted after loading",
       [&] {
         LoadByDrop(gone);
         DeleteFileW(Wide(gone).c_str());
       },
       image_, Error("Can't open the specified veq file ...\r(" + gone + ")")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    ChooseImage(c.image);
    // Taken after both files are in place. A refusal at this stage must leave the fields and the
    // panel exactly so, to let the user mend one of them and try again.
    std::string patch_field = PatchField();
    std::vector<std::string> lines = Panel();
    boxes().seen.clear();
    Apply();
    ASSERT_EQ(boxes().Texts(), std::vector<std::string>{c.box});
    EXPECT_EQ(boxes().seen[0].icon, Icon::Error);
    EXPECT_EQ(ImageField(), c.image);
    EXPECT_EQ(PatchField(), patch_field);
    EXPECT_EQ(Panel(), lines);
    // Still the starting caption: neither the patching caption nor the reset one may remain after
    // a refusal to open.
    EXPECT_EQ(Caption(), "::[: Mendora v3.0PL :]::");
    EXPECT_EQ(uMain::Busy, 0);
    EXPECT_EQ(app::ScreenCursor(), app::crDefault);
    // The first three images are missing, held or a folder and can't be opened by the test either,
    // so the check counts for the remaining cases.
    EXPECT_TRUE(c.image == missing || c.image == held || c.image == folder || Free(c.image))
        << "the image is closed again";
  }
  CloseHandle(holder);
  CloseHandle(patch_holder);
  EXPECT_EQ(ImageOnDisk(), original_);
}

TEST_F(PatchingTest, Version1AppliesWithoutQuestionsThenTheWindowEmpties) {
  ChooseImage(image_);
  LoadByDrop(File("demo10.veq", Veq1("Demo 1.0", kRecords)));
  // Without this flag the test would pass over the checks in on_box if no box came up.
  bool checked = false;
  boxes().on_box = [&](const SeenBox&) {
    // The success box comes before the reset.
    checked = true;
    EXPECT_EQ(Caption(), kPatchingCaption);
    EXPECT_EQ(ImageField(), image_);
    EXPECT_FALSE(PatchField().empty());
    EXPECT_FALSE(Panel().empty());
    // The run already counts as finished here, although the caption still says patching; the
    // caption and the fields change after the box is answered.
    EXPECT_EQ(uMain::Busy, 0);
    EXPECT_EQ(app::ScreenCursor(), app::crDefault);
    EXPECT_TRUE(Free(image_)) << "both files are closed before the box";
  };
  Apply();
  EXPECT_TRUE(checked);
  ASSERT_EQ(boxes().Texts(), std::vector<std::string>{Info(kDone)});
  EXPECT_EQ(boxes().seen[0].icon, Icon::Information);
  EXPECT_EQ(boxes().seen[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(ImageOnDisk(), Patched(original_, kRecords));
  ExpectEmptyAfterApply();

  // The next box is a refusal in an emptied window, where the checks for the success box would
  // fail.
  boxes().on_box = nullptr;
  boxes().seen.clear();
  Apply();
  // The image field is tested before the patch field, so with both empty this is the one box
  // shown.
  EXPECT_EQ(boxes().Texts(), std::vector<std::string>{Warning("musisz wybrać plik obrazu do załatania ")});
}

TEST_F(PatchingTest, Version2QuestionsDecideWhetherAnythingIsWritten) {
  const std::string size_q = Question("The size of the image file is incorrect, continue ?");
  const std::string block_q = Question("Binblock/Patchvalidation failed. Continue ?");
  // The replies are used up in the order of the boxes, size before block. Escape and the title
  // bar's close button count as Nie, and the success box gets OK even when no reply is planned.
  struct Case {
    const char* what;
    bool size_ok, block_ok;
    std::vector<Reply> replies;
    std::vector<std::string> boxes;
    bool written;
  };
  const Case cases[] = {
      {"matching image", true, true, {}, {Info(kDone)}, true},
      {"wrong size, Nie", false, true, {Reply::No}, {size_q}, false},
      {"wrong size, Escape", false, true, {Reply::Escape}, {size_q}, false},
      {"wrong size Tak, wrong block Nie", false, false, {Reply::Yes, Reply::No}, {size_q, block_q}, false},
      {"wrong size Tak, wrong block Tak", false, false, {Reply::Yes, Reply::Yes, Reply::Ok},
       {size_q, block_q, Info(kDone)}, true},
      {"wrong block closed by its title bar", true, false, {Reply::CloseButton}, {block_q}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An earlier case may have written its records into the image.
    WriteFile(image_, original_);
    Bytes block = Block(original_, kBlockAt);
    // Changes the last of the 1024 bytes, so a comparison that stopped short of the end would miss
    // it.
    if (!c.block_ok) block[1023] ^= 0xFF;
    // The wrong size is one byte too large, 40961 against 40960, so the sizes have to match
    // exactly.
    LoadByDrop(File("demo20.veq", Veq2(c.size_ok ? kImageSize : kImageSize + 1, block, kRecords, std::nullopt)));
    ChooseImage(image_);
    boxes().seen.clear();
    for (Reply r : c.replies) boxes().Plan(r);
    boxes().on_box = [&](const SeenBox& box) {
      // The success box passes through here as well, and by then Busy and the cursor are back to
      // normal.
      if (box.caption != "Ostrzeżenie") return;
      EXPECT_EQ(box.icon, Icon::Warning);
      EXPECT_EQ(box.buttons, (std::vector<std::string>{"Tak", "Nie"}));
      EXPECT_EQ(box.default_button, "Tak");
      // The apply is still under way while it asks, so commands arriving now meet a busy window.
      EXPECT_EQ(uMain::Busy, 1);
      EXPECT_EQ(app::ScreenCursor(), app::crHourGlass);
      EXPECT_EQ(Caption(), kPatchingCaption);
    };
    Apply();
    EXPECT_EQ(boxes().Texts(), c.boxes);
    // In the cases answered Nie this also shows that the questions come before the first write.
    EXPECT_EQ(ImageOnDisk(), c.written ? Patched(original_, kRecords) : original_);
    ExpectEmptyAfterApply();
  }
}

TEST_F(PatchingTest, Version3BlockCheckAndUndoRestoreTheImage) {
  const std::string block_q = Question("Binblock/Patchvalidation failed. Continue ?");
  Bytes wrong_block = Block(original_, kBlockAt);
  // The first byte this time, the other end of the compared block.
  wrong_block[0] ^= 0x55;
  const std::string with_undo = File("cofalna.veq", Veq3(0, 1, 1, Block(original_, kBlockAt), WithUndo(original_),
                                                         std::string("Opis")));
  const std::string wrong = File("zla.veq", Veq3(0, 1, 1, wrong_block, WithUndo(original_), std::nullopt));
  // Carries the same wrong block but with the check flag at 0, so it is the flag that decides
  // whether the question comes.
  const std::string unchecked = File("bez bloku.veq", Veq3(0, 0, 0, wrong_block, kRecords, std::nullopt));

  boxes().Plan(Reply::No);
  LoadByDrop(wrong);
  ChooseImage(image_);
  Apply();
  EXPECT_EQ(boxes().Texts(), std::vector<std::string>{block_q});
  EXPECT_EQ(ImageOnDisk(), original_);
  ExpectEmptyAfterApply();

  boxes().seen.clear();
  LoadByDrop(unchecked);
  ChooseImage(image_);
  Apply();
  EXPECT_EQ(boxes().Texts(), std::vector<std::string>{Info(kDone)}) << "no block check, no question";
  EXPECT_EQ(ImageOnDisk(), Patched(original_, kRecords));

  // Apply with undo data, then undo: the image is as it was.
  WriteFile(image_, original_);
  boxes().seen.clear();
  LoadByDrop(with_undo);
  ChooseImage(image_);
  Apply();
  EXPECT_EQ(ImageOnDisk(), Patched(original_, kRecords));
  // The apply has emptied the window, so both files are given again before undoing.
  LoadByDrop(with_undo);
  ChooseImage(image_);
  ASSERT_TRUE(UndoEnabled());
  // Ticks undo for the next run, which then writes the records' undo bytes in place of their data.
  SendMessageW(Main().cbUndo.Handle(), BM_CLICK, 0, 0);
  Apply();
  EXPECT_EQ(boxes().Texts(), (std::vector<std::string>{Info(kDone), Info(kDone)}));
  EXPECT_EQ(ImageOnDisk(), original_);
  ExpectEmptyAfterApply();
}

TEST_F(PatchingTest, TickedUndoBoxOfAnEarlierPatchNeverUndoesAPatchWithoutUndoData) {
  LoadByDrop(File("cofalna.veq", Veq3(0, 0, 1, {}, WithUndo(original_), std::nullopt)));
  // The tick is made while the first patch has the box enabled; it survives the next load, which
  // merely disables the box.
  SendMessageW(Main().cbUndo.Handle(), BM_CLICK, 0, 0);
  LoadByDrop(File("bez cofania.veq", Veq3(0, 0, 0, {}, kRecords, std::nullopt)));
  EXPECT_TRUE(UndoTicked());
  EXPECT_FALSE(UndoEnabled());
  ChooseImage(image_);
  Apply();
  // The patch has no undo bytes to write, so a stale tick must have no effect on the direction.
  EXPECT_EQ(ImageOnDisk(), Patched(original_, kRecords));
  ExpectEmptyAfterApply();
}

TEST_F(PatchingTest, PatchFileChangedSinceLoadingIsRefused) {
  const std::string changed = Warning("The veq file has changed since it was loaded. Load it again.");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    // Takes the path because the unknown-method box names the file, while the box for a changed
    // file does not.
    std::function<std::string(const std::string&)> box;
  };
  const Case cases[] = {
      {"a byte longer",
       [](const std::string& p) {
         Bytes b = ReadFile(p);
         b.push_back(0);
         WriteFile(p, b);
       },
       [&](const std::string&) { return changed; }},
      {"same size, written later",
       [](const std::string& p) {
         // The right to write attributes is enough for setting the time, so the content and the
         // size stay as they are.
         HANDLE h = CreateFileW(Wide(p).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         FILETIME t{};
         GetFileTime(h, nullptr, nullptr, &t);
         // One step of the high half is 2^32 units of 100 ns, about seven minutes, so the new time
         // differs clearly from the one noted at loading.
         t.dwHighDateTime += 1;
         SetFileTime(h, nullptr, nullptr, &t);
         CloseHandle(h);
       },
       [&](const std::string&) { return changed; }},
      {"a byte shorter",
       [](const std::string& p) {
         Bytes b = ReadFile(p);
         b.pop_back();
         WriteFile(p, b);
       },
       [&](const std::string&) { return changed; }},
      {"cut to nothing", [](const std::string& p) { WriteFile(p, {}); },
       [](const std::string& p) {
         // The method is read again at Apply and judged before the comparison with the loaded
         // state: an emptied file has no method byte and gets this box, not the one about a
         // change.
         return Warning("This veq patch has a unknown encoding method\r(" + p +
                        ")\r\rCheck our website to get the recent version of mendora");
       }},
      {"replaced by an unknown method",
       [](const std::string& p) { WriteFile(p, {'V', 'E', 'Q', 0, 0, 7, 0, 0}); },
       [](const std::string& p) {
         // Size and content both differ here, yet the unknown method 7 is what gets reported.
         return Warning("This veq patch has a unknown encoding method\r(" + p +
                        ")\r\rCheck our website to get the recent version of mendora");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string patch = File("zmieniona.veq", Veq3(0, 0, 0, {}, kRecords, std::nullopt));
    LoadByDrop(patch);
    ChooseImage(image_);
    // Between loading and applying, so that the window still shows the patch as it was.
    c.change(patch);
    boxes().seen.clear();
    Apply();
    EXPECT_EQ(boxes().Texts(), std::vector<std::string>{c.box(patch)});
    EXPECT_EQ(ImageOnDisk(), original_);
    // Unlike a patch that can't be opened, a changed one empties the window, so the user has to
    // load it again.
    ExpectEmptyAfterApply();
  }
}

TEST_F(PatchingTest, EngineFailureShowsOnlyTheEnginesBox) {
  struct Case {
    const char* what;
    Bytes patch;
    std::string box;
  };
  std::vector<Record> negative = kRecords;
  // Put last, after three good records. The image must still come out unchanged, so the records
  // have to be checked as a whole before the first one is written.
  negative.push_back({-5, {1, 2}, {}});
  Bytes cut = Veq1("Demo", kRecords);
  // Takes the second data byte of the last record, whose header still promises two.
  cut.pop_back();
  const Case cases[] = {
      {"3.0 record with a negative offset", Veq3(0, 0, 0, {}, negative, std::nullopt),
       Error("This patch attemps to write in an area outside of this image. This operation has been cancelled.")},
      {"1.0 patch cut inside its last record", cut,
       Error("This patch is damaged: its records do not fill its patch data. This operation has been cancelled.")},
      {"2.0 patch without records",
       Veq2(kImageSize, Block(original_, kBlockAt), {}, std::nullopt),
       Error("This patch contains no bytes of patch-data. This operation has been cancelled.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadByDrop(File("zepsuta.veq", c.patch));
    ChooseImage(image_);
    boxes().seen.clear();
    Apply();
    // One box in the list: neither a success box nor a second error may follow the engine's own.
    ASSERT_EQ(boxes().Texts(), std::vector<std::string>{c.box});
    EXPECT_EQ(boxes().seen[0].icon, Icon::Error);
    EXPECT_EQ(ImageOnDisk(), original_);
    ExpectEmptyAfterApply();
  }
}

TEST_F(PatchingTest, CommandsDuringAnApplyAreRefusedOrHoldTheWriting) {
  const std::string other_patch = File("inna.veq", Veq1("Inna", {{7, {7}, {}}}));
  const std::string other_image = File("inny obraz.iso", original_);
  const std::string refused_apply = Warning("Still patching image, you can't apply again now!");
  const std::string refused_quit = Warning("Still patching image, you can't quit now!");
  const std::string refused_load = Warning("Still patching image, you can't load a patch now!");
  const std::string registered = Info("Program Mendora 3.0PL obsługuje pliki *.VEQ ");
  // The handle of the posted drop, kept so the test can ask afterwards whether the window released
  // it.
  HGLOBAL drop = nullptr;
  bool about_seen = false;
  // Closes the About box from inside its own loop, once it is up.
  std::function<void()> close_about = [&] {
    // The box may not be up at the first call, so this queues itself again every 10 ms until it
    // is.
    if (!uAbout::frmAbout->Visible()) return run_later(10, close_about);
    about_seen = true;
    EXPECT_EQ(uMain::Busy, 1);
    // Read while the About box is up: bytes 100 to 102 are still the original ones, so the modal
    // box holds the writing back.
    EXPECT_EQ(ImageNow(kRecords[0].offset, 3), Bytes(original_.begin() + 100, original_.begin() + 103));
    Click(uAbout::frmAbout->Handle(), 5, 5);
  };
  struct Case {
    const char* what;
    std::function<void()> during;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"Apply", [&] { PostClick(Main().btnApply.Handle()); }, {refused_apply, Info(kDone)}},
      {"Close", [&] { PostClick(Main().btnClose.Handle()); }, {refused_quit, Info(kDone)}},
      {"patch button", [&] { PostClick(Main().btnVEQ.Handle()); }, {refused_load, Info(kDone)}},
      {"dropped patch",
       [&] {
         drop = MakeDrop({other_patch});
         PostMessageW(MainWindow(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
       },
       {refused_load, Info(kDone)}},
      {"dropped image", [&] {
         // Accepted in the middle of the run: the field changes to the new image, but the records
         // still go to the image the apply had opened.
         drop = MakeDrop({other_image});
         PostMessageW(MainWindow(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
       },
       {Info(kDone)}},
      {"registration", [&] { PostMessageW(MainWindow(), WM_SYSCOMMAND, 0xF200, 0); }, {registered, Info(kDone)}},
      {"About",
       [&] {
         PostClick(Main().btnAbout.Handle());
         // The posted click and this poll both wait until the apply handles messages; the box then
         // runs its own loop, in which the poll finds and closes it.
         run_later(10, close_about);
       },
       {Info(kDone)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(image_, original_);
    LoadByDrop(File("dluga.veq", Veq3(0, 0, 0, {}, kRecords, std::nullopt)));
    ChooseImage(image_);
    boxes().seen.clear();
    // Cleared so that the release check below applies just to the two cases that post a drop.
    drop = nullptr;
    boxes().on_box = [&](const SeenBox& box) {
      // The image is closed and Busy is back to 0 when the success box comes, so the checks
      // further down can't be made for it.
      if (box.text == kDone) {
        EXPECT_EQ(ImageField(), c.what == std::string("dropped image") ? other_image : image_);
        return;
      }
      // The writing waits while the box is up: nothing is written yet.
      EXPECT_EQ(uMain::Busy, 1);
      EXPECT_EQ(ImageNow(kRecords[0].offset, 3), Bytes(original_.begin() + 100, original_.begin() + 103));
    };
    // Posted before the click on Apply. That click is sent and so runs ahead of the queue; the
    // posted command waits there until the apply handles messages.
    c.during();
    Apply();
    EXPECT_EQ(boxes().Texts(), c.boxes);
    ASSERT_TRUE(IsWindow(MainWindow()));
    EXPECT_EQ(ImageOnDisk(), Patched(original_, kRecords)) << "the apply went on to its end";
    ExpectEmptyAfterApply();
    if (drop) {
      // The window owns a dropped handle once it gets the message and must free it even when it
      // refuses the patch.
      EXPECT_TRUE(drop_released(drop));
    }
    // The refused patch button must stop before its file dialog opens.
    EXPECT_TRUE(boxes().dialogs.empty());
  }
  // The About case leaves no entry among the boxes, so this flag is the proof that its box came up
  // during an apply.
  EXPECT_TRUE(about_seen);
}

// The window's own ways of closing are put off until the apply is over, whereas the Close button
// is refused with a warning.
TEST_F(PatchingTest, ClosingTheWindowDuringAnApplyClosesItAfterTheApply) {
  struct Case {
    const char* what;
    UINT message;
    WPARAM wp;
    LPARAM lp;
  };
  const Case cases[] = {
      {"title bar close button", WM_SYSCOMMAND, SC_CLOSE, 0},
      {"close message", WM_CLOSE, 0, 0},
      {"Alt+F4", WM_SYSKEYDOWN, VK_F4, 0x203E0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before has destroyed the window, so the program is started again for the next one.
    if (!uMain::frmMain->Handle()) Start(L"mendora3.exe");
    WriteFile(image_, original_);
    LoadByDrop(File("dluga.veq", Veq3(0, 0, 0, {}, kRecords, std::nullopt)));
    ChooseImage(image_);
    // Kept because the form has no window after the apply, and IsWindow needs the old handle to
    // show that it is gone.
    HWND w = MainWindow();
    bool open_during_box = false;
    boxes().on_box = [&](const SeenBox&) { open_during_box = IsWindowVisible(w) != FALSE; };
    // Queued ahead of the sent click on Apply, so the request to close is met while the apply runs
    // and has to be remembered until its end.
    PostMessageW(w, c.message, c.wp, c.lp);
    Apply();
    EXPECT_EQ(boxes().Texts(), std::vector<std::string>{Info(kDone)});
    EXPECT_TRUE(open_during_box) << "the success box comes first";
    EXPECT_FALSE(IsWindow(w));
    EXPECT_TRUE(app::Instance().Terminated());
    // The request to close must not cut the writing short: the records are there in full.
    EXPECT_EQ(ImageOnDisk(), Patched(original_, kRecords));
    EXPECT_TRUE(Free(image_));
  }
}

}  // namespace gui
