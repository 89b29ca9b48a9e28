// Files going wrong under the window: a read-only image, an image held by
// another program, a full disk during Regenerate, an image deleted or cut after
// the scan, folders and empty files, and names in many scripts. Every case ends
// with the program's own message and the image as it was, or changed exactly as
// far as the rebuild got.

#include "harness.h"

#include <commdlg.h>
#include <dlgs.h>

#include <memory>

#include "scan_window.h"
#include "sector_list.h"

using namespace gui;

namespace {

const std::wstring kOpenError = L"Error: Error opening file. (stop icon)";
const std::wstring kUnsupported = L"Error: This isn't a supported image format, I can't proceed.";
const std::wstring kFound = L"Mode 1 sector found";
const std::wstring kRegenerated = L"EDC/ECC succesfully regenerated";
const std::wstring kOutside = L"Sector outside the image, not regenerated";
const std::wstring kWriteError = L"Write error, sector not regenerated";

// Twenty Mode 1 sectors, 151 and 153 with changed data: a fast scan lists both.
std::vector<std::uint8_t> two_bad_sectors() {
  return make_image(20, [](std::int64_t n) { return n == 151 || n == 153 ? Sector::Mode1BadData : Sector::Mode1; });
}

std::vector<std::uint8_t> regenerated(std::vector<std::uint8_t> image, std::initializer_list<std::int64_t> sectors) {
  for (std::int64_t n : sectors) {
    std::uint8_t* s = image.data() + (n - 150) * recoda::RAW_SECTOR_SIZE;
    recoda::regenerate_sector(s, recoda::classify_sector(s));
  }
  return image;
}

std::wstring line_of(const Seen& box) {
  return box.caption + L": " + box.text + (box.icon == BoxIcon::Stop ? L" (stop icon)" : L"");
}

// Rows as the scan leaves them for two_bad_sectors, all checked.
std::vector<Row> found_rows() {
  return {{L"151", kFound, true, ROW_IMAGE_FOUND, false}, {L"153", kFound, true, ROW_IMAGE_FOUND, false}};
}

std::vector<std::uint8_t> head(std::vector<std::uint8_t> bytes, size_t count) {
  bytes.resize(count);
  return bytes;
}

// True when a writer could open the file, as Regenerate does.
bool writable(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

class Faults : public RecodaTest {
 protected:
  // Runs `action` with `count` boxes answered OK; what they showed, one line each.
  // With `chosen`, the action opens the open dialog first, which picks that file.
  std::vector<std::wstring> boxes_from(int count, const std::function<void()>& action,
                                       const std::wstring& chosen = L"") {
    take_seen();
    if (!chosen.empty()) expect_dialog(choose_file(chosen));
    for (int i = 0; i < count; ++i) expect_dialog(press(IDOK));
    action();
    std::vector<Seen> seen = take_seen();
    if (!chosen.empty() && !seen.empty()) seen.erase(seen.begin());
    std::vector<std::wstring> lines;
    for (const Seen& box : seen) lines.push_back(line_of(box));
    return lines;
  }

  void scan_to_end() {
    click(item(IDC_SCAN));
    ASSERT_TRUE(pump_until([] { return !recoda::scan_thread_running; }, 60000));
  }

  // Scans the image in the path box and checks every row found.
  void scan_and_check_all() {
    scan_to_end();
    int rows = static_cast<int>(rows_of(list()).size());
    for (int r = 0; r < rows; ++r) set_checked(list(), r, true);
  }

  void type_path(const std::wstring& path) { SetWindowTextW(item(IDC_IMAGE_PATH), path.c_str()); }
};

TEST_F(Faults, ReadOnlyImageIsScannedButRegenerateReportsItUntouched) {
  // The read-only attribute, as a Windows user sets it. Wine running as root lets
  // a writer open such a file all the same; there a read-only mount stands in.
  const std::wstring folder = scratch_folder();
  const std::wstring source = folder + L"źródło";
  CreateDirectoryW(source.c_str(), nullptr);
  std::wstring image = source + L"\\tylko do odczytu.bin";
  const auto original = two_bad_sectors();
  write_file(image, original);
  ASSERT_TRUE(SetFileAttributesW(image.c_str(), FILE_ATTRIBUTE_READONLY));
  std::unique_ptr<LinuxMount> view;
  if (writable(image)) {
    SetFileAttributesW(image.c_str(), FILE_ATTRIBUTE_NORMAL);
    view = std::make_unique<LinuxMount>(folder + L"widok", LinuxMount::kReadOnlyView, source);
    if (!view->mounted()) GTEST_SKIP() << "the read-only attribute does not hold here and " << view->why();
    image = folder + L"widok\\tylko do odczytu.bin";
    ASSERT_FALSE(writable(image));
  }
  EXPECT_TRUE(boxes_from(0, [&] { drop_files(window, {image}); }).empty());
  EXPECT_EQ(recoda::window_state().image_mode, 1);
  EXPECT_TRUE(boxes_from(0, [&] { scan_and_check_all(); }).empty());
  EXPECT_EQ(rows_of(list()), found_rows());
  // Autodetect only reads, so only the rebuild's own open fails.
  EXPECT_EQ(boxes_from(1, [&] { click(item(IDC_REGENERATE)); }), std::vector<std::wstring>{kOpenError});
  EXPECT_EQ(rows_of(list()), found_rows());
  EXPECT_EQ(read_file(image), original);
  if (!view) SetFileAttributesW(image.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Faults, ImageHeldByAnotherProgramIsReportedByEveryCommandAndLeftAlone) {
  const std::wstring image = scratch_folder() + L"zajęty.bin";
  const auto original = two_bad_sectors();
  write_file(image, original);
  drop_files(window, {image});
  scan_and_check_all();
  ASSERT_EQ(rows_of(list()), found_rows());
  HANDLE holder = CreateFileW(image.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  struct Case {
    const char* what;
    std::function<void()> action;
    int boxes;  // Scan and Regenerate run Autodetect first, which reports it too
    std::wstring chosen;
  } cases[] = {
      {"drop", [&] { drop_files(window, {image}); }, 1, L""},
      {"Browse", [&] { click(item(IDC_BROWSE)); }, 1, image},
      {"Autodetect", [&] { click(item(IDC_AUTODETECT)); }, 1, L""},
      {"Scan", [&] { click(item(IDC_SCAN)); }, 2, L""},
      {"Regenerate", [&] { click(item(IDC_REGENERATE)); }, 2, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(boxes_from(c.boxes, c.action, c.chosen), std::vector<std::wstring>(c.boxes, kOpenError));
    EXPECT_EQ(window_text(item(IDC_IMAGE_PATH)), image);
    EXPECT_EQ(rows_of(list()), found_rows());
    EXPECT_EQ(recoda::window_state().image_mode, 1);
    EXPECT_FALSE(recoda::scan_thread_running);
  }
  CloseHandle(holder);
  EXPECT_EQ(read_file(image), original);
}

TEST_F(Faults, FullDiskDuringRegenerateFailsOnlyTheSectorThatNeedsRoom) {
  const std::wstring mount_point = scratch_folder() + L"mały dysk";
  LinuxMount disk(mount_point, LinuxMount::kSmallDisk);
  if (!disk.mounted()) GTEST_SKIP() << "no small disk: " << disk.why();
  // A rebuild writes whole sectors in place, so it needs new room only in a
  // sparse image: there sector 153 begins in a written page and ends in a hole,
  // which the full disk cannot give a page.
  const std::wstring image = mount_point + L"\\obraz.bin";
  const auto full = two_bad_sectors();
  std::vector<std::uint8_t> before(full.begin(), full.begin() + 8192);
  write_file(image, before);
  before.resize(full.size(), 0);
  ASSERT_NO_FATAL_FAILURE(lengthen_with_hole(image, static_cast<std::int64_t>(full.size())));
  ASSERT_NO_FATAL_FAILURE(fill_disk(mount_point + L"\\wypełnienie"));

  drop_files(window, {image});
  scan_and_check_all();
  ASSERT_EQ(rows_of(list()), found_rows());
  // A row after the failing one, in a page the image has.
  recoda::sector_list_add(list(), 152, L"Sector added by user");
  set_checked(list(), 2, true);
  EXPECT_TRUE(boxes_from(0, [&] { click(item(IDC_REGENERATE)); }).empty());
  EXPECT_EQ(rows_of(list()), (std::vector<Row>{
                                 {L"151", kRegenerated, true, ROW_IMAGE_REGENERATED, false},
                                 {L"153", kWriteError, true, ROW_IMAGE_FAILED, false},
                                 {L"152", kRegenerated, true, ROW_IMAGE_REGENERATED, false},
                             }));
  screenshot(window, "main_rows_write_error");
  // Sector 153's part in the written page holds header and data, which the
  // rebuild does not change, so whatever of it got written leaves it as it was.
  EXPECT_EQ(read_file(image), regenerated(before, {151}));
}

TEST_F(Faults, ImageDeletedOrCutAfterTheScanIsNeitherCreatedNorGrown) {
  const std::wstring folder = scratch_folder();
  const std::wstring image = folder + L"obraz.bin";
  const auto original = two_bad_sectors();
  const size_t cut = 2 * recoda::RAW_SECTOR_SIZE + 1000;  // part of sector 152 is left
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::wstring> boxes;
    std::vector<std::wstring> infos;           // of rows 151, 153, 152 afterwards
    std::vector<int> images;
    bool exists_after;
    std::vector<std::uint8_t> bytes_after;
  } cases[] = {
      {"deleted",
       [&] { DeleteFileW(image.c_str()); },
       {kOpenError, kOpenError},
       {kFound, kFound, L"Sector added by user"},
       {ROW_IMAGE_FOUND, ROW_IMAGE_FOUND, ROW_IMAGE_FOUND},
       false,
       {}},
      {"cut inside sector 152",
       [&] { write_file(image, {original.begin(), original.begin() + cut}); },
       {},
       {kRegenerated, kOutside, kOutside},
       {ROW_IMAGE_REGENERATED, ROW_IMAGE_FAILED, ROW_IMAGE_FAILED},
       true,
       head(regenerated(original, {151}), cut)},
      {"emptied",
       [&] { write_file(image, {}); },
       {},
       {kOutside, kOutside, kOutside},
       {ROW_IMAGE_FAILED, ROW_IMAGE_FAILED, ROW_IMAGE_FAILED},
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(image, original);
    drop_files(window, {image});
    scan_and_check_all();
    ASSERT_EQ(rows_of(list()), found_rows());
    recoda::sector_list_add(list(), 152, L"Sector added by user");
    set_checked(list(), 2, true);
    c.change();
    EXPECT_EQ(boxes_from(static_cast<int>(c.boxes.size()), [&] { click(item(IDC_REGENERATE)); }), c.boxes);
    std::vector<Row> want;
    const wchar_t* numbers[] = {L"151", L"153", L"152"};
    for (int r = 0; r < 3; ++r) want.push_back({numbers[r], c.infos[r], true, c.images[r], false});
    EXPECT_EQ(rows_of(list()), want);
    EXPECT_EQ(exists(image), c.exists_after);
    EXPECT_EQ(read_file(image), c.bytes_after);
  }
}

TEST_F(Faults, FoldersAndEmptyFilesAreRefusedAndTheListKept) {
  const std::wstring folder = scratch_folder();
  const std::wstring sub = folder + L"obraz.bin";  // a folder with an image's name
  CreateDirectoryW(sub.c_str(), nullptr);
  const std::wstring empty = folder + L"pusty.bin";
  write_file(empty, {});
  enum class Way { Drop, Browse, Type };
  enum class Command { None, Scan, Regenerate };
  struct Case {
    const char* what;
    std::wstring path;
    Way way;
    Command command;
    std::vector<std::wstring> boxes;
    std::vector<std::wstring> infos;  // of the two rows afterwards
  } cases[] = {
      {"folder dropped", sub, Way::Drop, Command::None, {kOpenError}, {kFound, kFound}},
      {"folder typed, Scan", sub, Way::Type, Command::Scan, {kOpenError, kOpenError}, {kFound, kFound}},
      {"folder typed, Regenerate", sub, Way::Type, Command::Regenerate, {kOpenError, kOpenError}, {kFound, kFound}},
      {"empty dropped", empty, Way::Drop, Command::None, {}, {kFound, kFound}},
      {"empty chosen, Scan", empty, Way::Browse, Command::Scan, {kUnsupported}, {kFound, kFound}},
      {"empty typed, Scan", empty, Way::Type, Command::Scan, {kUnsupported}, {kFound, kFound}},
      // The rebuild makes no format check: the empty file has no sector to rewrite.
      {"empty typed, Regenerate", empty, Way::Type, Command::Regenerate, {}, {kOutside, kOutside}},
  };
  const std::wstring good = folder + L"dobry.bin";
  write_file(good, two_bad_sectors());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drop_files(window, {good});
    scan_and_check_all();
    ASSERT_EQ(rows_of(list()), found_rows());
    auto act = [&] {
      if (c.way == Way::Drop) drop_files(window, {c.path});
      if (c.way == Way::Browse) click(item(IDC_BROWSE));
      if (c.way == Way::Type) type_path(c.path);
      if (c.command == Command::Scan) click(item(IDC_SCAN));
      if (c.command == Command::Regenerate) click(item(IDC_REGENERATE));
    };
    EXPECT_EQ(boxes_from(static_cast<int>(c.boxes.size()), act, c.way == Way::Browse ? c.path : L""), c.boxes);
    EXPECT_EQ(window_text(item(IDC_IMAGE_PATH)), c.path);
    EXPECT_FALSE(recoda::scan_thread_running);
    auto rows = rows_of(list());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].info, c.infos[0]);
    EXPECT_EQ(rows[1].info, c.infos[1]);
  }
  EXPECT_EQ(read_file(empty), std::vector<std::uint8_t>{});
  EXPECT_EQ(GetFileAttributesW(sub.c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(Faults, NamesInManyScriptsWorkThroughBrowseDropsScanAndRegenerate) {
  const wchar_t* names[] = {L"obraz łączę żółć ĄĘŚ", L"Ελληνικά Кириллица", L"日本語 한국어 עברית", L"gra 🎮 𝄞"};
  const auto original = two_bad_sectors();
  for (const wchar_t* name : names) {
    for (bool browse : {true, false}) {
      SCOPED_TRACE(testing::Message() << (browse ? "Browse " : "drop ") << testing::PrintToString(std::wstring(name)));
      const std::wstring folder = scratch_folder() + name + L"\\";
      CreateDirectoryW(folder.c_str(), nullptr);
      const std::wstring image = folder + name + L".bin";
      write_file(image, original);
      take_seen();
      if (browse) {
        expect_dialog(choose_file(image));
        click(item(IDC_BROWSE));
      } else {
        drop_files(window, {image});
      }
      EXPECT_EQ(take_seen().size(), browse ? 1u : 0u) << "only the open dialog";
      EXPECT_EQ(window_text(item(IDC_IMAGE_PATH)), image);
      EXPECT_EQ(recoda::window_state().image_size, original.size());
      EXPECT_EQ(recoda::window_state().image_mode, 1);
      std::wstring stored;
      ASSERT_TRUE(read_registry_string(L"ImagePath", stored));
      EXPECT_EQ(stored, folder);
      scan_and_check_all();
      EXPECT_EQ(rows_of(list()), found_rows());
      EXPECT_TRUE(boxes_from(0, [&] { click(item(IDC_REGENERATE)); }).empty());
      EXPECT_EQ(rows_of(list()), (std::vector<Row>{{L"151", kRegenerated, true, ROW_IMAGE_REGENERATED, false},
                                                   {L"153", kRegenerated, true, ROW_IMAGE_REGENERATED, false}}));
      EXPECT_EQ(read_file(image), regenerated(original, {151, 153}));
      SetCurrentDirectoryW(start_directory.c_str());  // Browse moved it into the folder
    }
  }
}

// A path longer than the system's old limit of 260 characters, beside a file
// whose name is that path cut at 259: every command works on the file named in
// full, never on the cut one.
TEST_F(Faults, PathsPastTwoHundredSixtyCharactersAreUsedWhole) {
  std::wstring folder = scratch_folder();
  while (folder.size() < 259 - 8 - 40) {
    folder += std::wstring(40, L'd') + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
  }
  folder += std::wstring(259 - 8 - folder.size(), L'e') + L"\\";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring cut = folder + L"img.bin";
  const std::wstring whole = cut + L".new";
  ASSERT_EQ(cut.size(), 259u);
  ASSERT_EQ(whole.size(), 263u);
  const auto cut_bytes = make_image(20, [](std::int64_t n) { return n == 152 ? Sector::Mode1BadData : Sector::Mode1; });
  const auto whole_bytes = two_bad_sectors();
  write_file(cut, cut_bytes);
  write_file(whole, whole_bytes);

  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how == 0 ? "typed" : how == 1 ? "dropped" : "browsed");
    write_file(whole, whole_bytes);
    if (how == 0) type_path(whole);
    if (how == 1) drop_files(window, {whole});
    if (how == 2) {
      EXPECT_TRUE(boxes_from(0, [&] { click(item(IDC_BROWSE)); }, whole).empty());
    }
    EXPECT_EQ(window_text(item(IDC_IMAGE_PATH)), whole);
    scan_and_check_all();
    EXPECT_EQ(rows_of(list()), found_rows());
    EXPECT_TRUE(boxes_from(0, [&] { click(item(IDC_REGENERATE)); }).empty());
    EXPECT_EQ(read_file(whole), regenerated(whole_bytes, {151, 153}));
    EXPECT_EQ(read_file(cut), cut_bytes) << "the file with the cut name is left alone";
    if (how > 0) {
      std::wstring stored;
      ASSERT_TRUE(read_registry_string(L"ImagePath", stored));
      EXPECT_EQ(stored, folder);
    }
    SetCurrentDirectoryW(start_directory.c_str());
  }
}
