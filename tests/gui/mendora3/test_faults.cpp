// Files going wrong under the window, where the patching tests do not reach: a
// patch held by another program, folders and empty files however they come in,
// a read-only image, an empty image, a full disk during the apply, and names in
// many scripts.
#include "fixture.h"

#include <memory>

namespace gui {
namespace {

const std::string kDone = "Informacje: Zapisywanie łatki skończone!!!                   ";

std::string CantOpenVeq(const std::string& path) { return "Error: Can't open veq (" + path + ")"; }
std::string NotVeq(const std::string& path) { return "Ostrzeżenie: This file is no valid veq file (" + path + ")"; }

const std::vector<Record> kRecords = {{100, {0xA1, 0xA2, 0xA3}, {}}, {5000, {0xC1}, {}}};

// `image` with the records written, grown where a record lies past its end.
Bytes Patched(Bytes image, const std::vector<Record>& records) {
  for (const Record& r : records) {
    const std::size_t end = static_cast<std::size_t>(r.offset) + r.data.size();
    if (image.size() < end) image.resize(end, 0);
    std::copy(r.data.begin(), r.data.end(), image.begin() + r.offset);
  }
  return image;
}

class FaultsTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    original_ = ImageBytes(8192);
    image_ = File("obraz.bin", original_);
    patch_ = File("łatka.veq", Veq1("Demo", kRecords));
  }
  void Apply() { Click(Main().btnApply.Handle()); }

  enum class Way { Dialogs, Drops, CommandLine };
  // Gives the window the image and the patch the way a user would.
  void Choose(Way way, const std::string& image, const std::string& patch) {
    switch (way) {
      case Way::Dialogs:
        boxes().PlanFile({image, -1});
        Click(Main().btnImage.Handle());
        boxes().PlanFile({patch, -1});
        Click(Main().btnVEQ.Handle());
        break;
      case Way::Drops:
        Drop(MainWindow(), {image});
        Drop(MainWindow(), {patch});
        break;
      case Way::CommandLine:
        Start(L"mendora3.exe \"" + Wide(patch) + L"\"");
        Drop(MainWindow(), {image});
        break;
    }
  }

  Bytes original_;
  std::string image_;
  std::string patch_;
};

// True when a writer could open the file, as the program's apply does.
bool Writable(const std::string& path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

TEST_F(FaultsTest, UnreadablePatchesAreRefusedHoweverTheyComeIn) {
  const std::string held = File("zajęta.veq", Veq1("Demo", kRecords));
  HANDLE holder = CreateFileW(Wide(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const std::string folder = Dir() + "\\katalog.veq";
  CreateDirectoryW(Wide(folder).c_str(), nullptr);
  const std::string empty = File("pusta.veq", {});
  enum class Way { Drop, Dialog, CommandLine };
  struct Case {
    const char* what;
    std::string path;
    Way way;
    std::string box;
  };
  // A folder typed into the open dialog opens the folder, so it comes only by drop and command line.
  const Case cases[] = {
      {"held, dropped", held, Way::Drop, CantOpenVeq(held)},
      {"held, chosen", held, Way::Dialog, CantOpenVeq(held)},
      {"held, on the command line", held, Way::CommandLine, CantOpenVeq(held)},
      {"folder, dropped", folder, Way::Drop, CantOpenVeq(folder)},
      {"folder, on the command line", folder, Way::CommandLine, CantOpenVeq(folder)},
      {"empty, dropped", empty, Way::Drop, NotVeq(empty)},
      {"empty, chosen", empty, Way::Dialog, NotVeq(empty)},
      {"empty, on the command line", empty, Way::CommandLine, NotVeq(empty)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.way == Way::CommandLine) {
      Start(L"mendora3.exe \"" + Wide(c.path) + L"\"");
    } else {
      Drop(MainWindow(), {patch_});
      ASSERT_EQ(PatchField(), patch_) << "the window still loads patches";
      boxes().seen.clear();
      if (c.way == Way::Drop) {
        Drop(MainWindow(), {c.path});
      } else {
        boxes().PlanFile({c.path, -1});
        Click(Main().btnVEQ.Handle());
      }
    }
    EXPECT_EQ(boxes().Texts(), std::vector<std::string>{c.box});
    EXPECT_EQ(PatchField(), "");
    EXPECT_TRUE(Panel().empty());
    EXPECT_FALSE(UndoEnabled());
  }
  CloseHandle(holder);
  EXPECT_EQ(ReadFile(held), Veq1("Demo", kRecords));
}

TEST_F(FaultsTest, EmptyImageGrowsOnlyWhenNoCheckRefusesIt) {
  const std::string size_q = "Ostrzeżenie: The size of the image file is incorrect, continue ?";
  const std::string block_q = "Ostrzeżenie: Binblock/Patchvalidation failed. Continue ?";
  struct Case {
    const char* what;
    Bytes patch;
    std::vector<std::string> boxes;
    Bytes image;  // afterwards
  };
  const Case cases[] = {
      {"1.0, no checks", Veq1("Demo", kRecords), {kDone}, Patched({}, kRecords)},
      {"2.0, size answered Nie", Veq2(8192, Bytes(1024, 1), kRecords, std::nullopt), {size_q}, {}},
      {"3.0, block answered Nie", Veq3(0, 1, 0, Bytes(1024, 1), kRecords, std::nullopt), {block_q}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string empty = File("pusty obraz.iso", {});
    Drop(MainWindow(), {File("łatka.veq", c.patch)});
    Drop(MainWindow(), {empty});
    boxes().seen.clear();
    Apply();
    EXPECT_EQ(boxes().Texts(), c.boxes);
    EXPECT_EQ(ReadFile(empty), c.image);
    EXPECT_TRUE(Empty());
    EXPECT_TRUE(Free(empty));
  }
}

TEST_F(FaultsTest, ReadOnlyImageIsRefusedUntouchedAndReadOnlyPatchApplies) {
  // The read-only attribute, as a Windows user sets it. Wine running as root lets
  // a writer open such a file all the same (as Linux ignores file modes for root);
  // there a read-only mount stands in.
  const std::string source = Dir() + "\\źródło";
  CreateDirectoryW(Wide(source).c_str(), nullptr);
  std::string image = source + "\\tylko do odczytu.bin";
  WriteFile(image, original_);
  ASSERT_TRUE(SetFileAttributesW(Wide(image).c_str(), FILE_ATTRIBUTE_READONLY));
  std::unique_ptr<LinuxMount> view;
  if (Writable(image)) {
    SetFileAttributesW(Wide(image).c_str(), FILE_ATTRIBUTE_NORMAL);
    view = std::make_unique<LinuxMount>(Wide(Dir() + "\\widok"), LinuxMount::kReadOnlyView, Wide(source));
    if (!view->mounted()) GTEST_SKIP() << "the read-only attribute does not hold here and " << view->why();
    image = Dir() + "\\widok\\tylko do odczytu.bin";
    ASSERT_FALSE(Writable(image));
  }
  Drop(MainWindow(), {patch_});
  Drop(MainWindow(), {image});
  Apply();
  EXPECT_EQ(boxes().Texts(),
            std::vector<std::string>{"Error: Can't open the specified image file ...\r(" + image + ")"});
  EXPECT_EQ(ImageField(), image) << "a refusal before writing keeps the window as it was";
  EXPECT_EQ(PatchField(), patch_);
  EXPECT_EQ(ReadFile(image), original_);
  EXPECT_TRUE(Free(image));

  // A read-only patch, as on a CD, is only ever read.
  ASSERT_TRUE(SetFileAttributesW(Wide(patch_).c_str(), FILE_ATTRIBUTE_READONLY));
  Drop(MainWindow(), {image_});
  boxes().seen.clear();
  Apply();
  EXPECT_EQ(boxes().Texts(), std::vector<std::string>{kDone});
  EXPECT_EQ(ReadFile(image_), Patched(original_, kRecords));
  SetFileAttributesW(Wide(patch_).c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!view) SetFileAttributesW(Wide(image).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FaultsTest, FullDiskDuringApplyShowsTheWriteErrorAndKeepsWhatWasWritten) {
  const std::string mount_point = Dir() + "\\mały dysk";
  LinuxMount disk(Wide(mount_point), LinuxMount::kSmallDisk);
  if (!disk.mounted()) GTEST_SKIP() << "no small disk: " << disk.why();
  const std::string image = mount_point + "\\obraz.bin";
  const Bytes before = ImageBytes(60 * 1024);
  WriteFile(image, before);
  HANDLE filler = CreateFileW(Wide(mount_point + "\\wypełnienie").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(filler, INVALID_HANDLE_VALUE);
  const Bytes page(4096, 0xFF);
  DWORD put = 0;
  while (::WriteFile(filler, page.data(), 4096, &put, nullptr) && put == 4096) {
  }
  CloseHandle(filler);
  // The first record lands in a page the image has; each far one needs a new page.
  std::vector<Record> records = {{10, {0xAA}, {}}};
  for (int i = 0; i < 4; ++i) records.push_back({(100 + 8 * i) * 1024, Bytes(255, 0xBB), {}});
  Drop(MainWindow(), {File("daleka.veq", Veq1("Demo", records))});
  Drop(MainWindow(), {image});
  Apply();
  ASSERT_EQ(boxes().seen.size(), 1u);
  EXPECT_EQ(boxes().seen[0].caption, "Error");
  EXPECT_EQ(boxes().seen[0].icon, Icon::Error);
  EXPECT_EQ(boxes().seen[0].text.rfind("Error writing to the image file.\r", 0), 0u) << boxes().seen[0].text;
  EXPECT_EQ(ReadFile(image), Patched(before, {records[0]}));
  EXPECT_TRUE(Empty());
  EXPECT_TRUE(Free(image));
}

TEST_F(FaultsTest, NamesInManyScriptsWorkThroughDialogsDropsAndTheCommandLine) {
  const char* names[] = {"obraz łączę żółć ĄĘŚ", "Ελληνικά Кириллица", "日本語 한국어 עברית", "gra 🎮 𝄞"};
  for (const char* name : names) {
    for (Way way : {Way::Dialogs, Way::Drops, Way::CommandLine}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(static_cast<int>(way)));
      const std::string image = File(std::string(name) + ".bin", original_);
      const std::string patch = File(std::string(name) + ".veq", Veq1("Demo", kRecords));
      Choose(way, image, patch);
      EXPECT_EQ(ImageField(), image);
      EXPECT_EQ(PatchField(), patch);
      ASSERT_FALSE(Panel().empty());
      EXPECT_EQ(Panel()[0], "Ścieżka Pliku  : " + patch);
      boxes().seen.clear();
      Apply();
      EXPECT_EQ(boxes().Texts(), std::vector<std::string>{kDone});
      EXPECT_EQ(ReadFile(image), Patched(original_, kRecords));
    }
  }
}

// Paths past the old 260-character limit are taken whole from drops and the
// command line, and the file they name is the one patched. (Wine's own open
// dialog fails on a typed name this long, so the dialogs are left out here.)
TEST_F(FaultsTest, PathsPastTwoHundredSixtyCharactersAreUsedWhole) {
  std::string folder = Dir();
  while (folder.size() < 300) {
    folder += "\\" + std::string(60, 'k');
    CreateDirectoryW(Wide(folder).c_str(), nullptr);
  }
  for (Way way : {Way::Drops, Way::CommandLine}) {
    SCOPED_TRACE(static_cast<int>(way));
    const std::string image = folder + "\\obraz.bin";
    const std::string patch = folder + "\\łatka.veq";
    WriteFile(image, original_);
    WriteFile(patch, Veq1("Demo", kRecords));
    ASSERT_GT(image.size(), 300u);
    Choose(way, image, patch);
    EXPECT_EQ(ImageField(), image);
    EXPECT_EQ(PatchField(), patch);
    ASSERT_FALSE(Panel().empty());
    EXPECT_EQ(Panel()[0], "Ścieżka Pliku  : " + patch);
    boxes().seen.clear();
    Apply();
    EXPECT_EQ(boxes().Texts(), std::vector<std::string>{kDone});
    EXPECT_EQ(ReadFile(image), Patched(original_, kRecords));
  }
  // The window shows a long name as it was given, "/" and ".." and all; only
  // the file functions get it resolved and in the extended form.
  const std::string given = folder + "/inny/../łatka.veq";
  Start(L"mendora3.exe \"" + Wide(given) + L"\"");
  EXPECT_TRUE(boxes().Texts().empty());
  EXPECT_EQ(PatchField(), given);
  ASSERT_FALSE(Panel().empty());
  EXPECT_EQ(Panel()[0], "Ścieżka Pliku  : " + given);
  const std::string missing = folder + "/inny/../brak.veq";
  Start(L"mendora3.exe \"" + Wide(missing) + L"\"");
  EXPECT_EQ(boxes().Texts(), std::vector<std::string>{CantOpenVeq(missing)});
}

}  // namespace gui
