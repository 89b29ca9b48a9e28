// Regenerate of rows that are not adjacent, against the engine's one-by-one
// rebuild; with a write failure on the way; the window closed in the middle of
// a Regenerate; and the image source each command builds.

#include "harness.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <algorithm>

#include "file_io.h"
#include "rewrite.h"
#include "scan.h"
#include "scan_window.h"
#include "seams.h"
#include "sector_list.h"
#include "text.h"

using namespace gui;

namespace {

const std::wstring kRegenerated = L"EDC/ECC succesfully regenerated";
const std::wstring kWriteError = L"Write error, sector not regenerated";

// Every other sector stale, in Mode 1 and Mode 2 Form 1.
Sector every_other_stale(std::int64_t n) {
  if (n % 2) return n % 10 == 3 ? Sector::Form1 : Sector::Mode1;
  return n % 10 == 4 ? Sector::Form1BadData : Sector::Mode1BadData;
}

// The engine's reference: each sector read, rebuilt and written back alone, in
// the order given, on a copy of the image.
Bytes rebuilt_one_by_one(const std::wstring& original, const std::vector<std::int64_t>& sectors,
                         const std::wstring& copy) {
  write_file(copy, read_file(original));
  plat::FileHandle file = plat::open_exclusive(Utf8(copy), plat::Access::ReadWrite, plat::Hint::Random);
  EXPECT_NE(file, plat::kNoFile);
  const auto size = static_cast<std::int64_t>(read_file(original).size());
  for (std::int64_t n : sectors) recoda::rebuild_sector(file, size, n);
  plat::close_file(file);
  return read_file(copy);
}

int seen_sectors = 0;
int close_after = 0;
UINT close_message = 0;  // 0: a mouse click at close_box
WPARAM close_wparam = 0;
POINT close_box{};

// The screen point of the main window's close box.
POINT find_close_box(HWND window) {
  RECT box{};
  GetWindowRect(window, &box);
  for (int x = box.right - 2; x > box.right - 60; --x)
    for (int y = box.top + 2; y < box.top + 30; ++y)
      if (SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) return {x - 4, y + 4};
  return {-1, -1};
}

// After `close_after` sectors were reported, the close arrives (the mouse on
// the close box, Alt+F4, or another program's), and time passes as it would
// in a long Regenerate before the window looks again.
void close_midway(std::int64_t) {
  if (++seen_sectors != close_after) return;
  if (close_message == 0) {
    SetCursorPos(close_box.x, close_box.y);
    INPUT press[2]{};
    press[0].type = press[1].type = INPUT_MOUSE;
    press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, press, sizeof(INPUT));
  } else {
    PostMessageW(recoda::main_window, close_message, close_wparam, close_message == WM_SYSKEYDOWN ? 0x20000001 : 0);
  }
  Sleep(120);
}

std::vector<std::wstring> sources_built;
void count_source(const std::wstring& path) { sources_built.push_back(path); }

}  // namespace

class Regenerate : public RecodaTest {
 protected:
  void scan_to_end() {
    click(item(IDC_SCAN));
    ASSERT_TRUE(pump_until([] { return !recoda::scan_thread_running; }, 60000));
  }
};

// Checked rows scattered over the image, out of order and repeated, with
// unchecked rows between them: the image ends as rebuilding each checked
// row's sector alone leaves it, and each checked row says so.
TEST_F(Regenerate, ScatteredRowsEndAsTheOneByOneRebuildLeavesThem) {
  const std::wstring image = scratch_folder() + L"scattered.bin";
  write_file(image, make_image(600, every_other_stale));
  const Bytes original = read_file(image);
  drop_files(window, {image});
  scan_to_end();
  ASSERT_EQ(rows_of(list()).size(), 300u);
  recoda::sector_list_add(list(), 700, L"Sector added by user");  // out of order
  recoda::sector_list_add(list(), 152, L"Sector added by user");  // again
  recoda::sector_list_add(list(), 151, L"Sector added by user");  // a sector whose codes were right
  std::vector<std::int64_t> checked;
  const int rows = static_cast<int>(rows_of(list()).size());
  for (int r = 0; r < rows; ++r) {
    if (r % 7 == 3) continue;
    set_checked(list(), r, true);
    checked.push_back(recoda::sector_list_number(list(), r));
  }
  click(item(IDC_REGENERATE));
  write_file(image + L".orig", original);
  const Bytes want = rebuilt_one_by_one(image + L".orig", checked, scratch_folder() + L"reference.bin");
  EXPECT_TRUE(read_file(image) == want) << "the image differs from the one-by-one rebuild";
  std::vector<Row> after = rows_of(list());
  for (int r = 0; r < rows; ++r) {
    SCOPED_TRACE(r);
    if (r % 7 == 3) {
      EXPECT_EQ(after[r].image, ROW_IMAGE_FOUND);
    } else {
      EXPECT_EQ(after[r].info, kRegenerated);
      EXPECT_EQ(after[r].image, ROW_IMAGE_REGENERATED);
    }
  }
  EXPECT_TRUE(take_unexpected().empty());
}

// A disk with no room left under a sparse image: the rows whose sectors lie
// in its hole fail, alone; every other checked row, before and after them,
// is rebuilt, and the image holds exactly those rebuilds.
TEST_F(Regenerate, AWriteFailureFailsOnlyTheSectorsItHits) {
  const std::wstring mount_point = scratch_folder() + L"pełny dysk";
  LinuxMount disk(mount_point, L"mount -t tmpfs -o size=1m tmpfs \"$1\"");
  if (!disk.mounted()) GTEST_SKIP() << "no small disk: " << disk.why();
  // 300 sectors, of which the first 256 (147 whole pages) are written and the
  // rest is a hole, which the full disk cannot give a page.
  const std::wstring image = mount_point + L"\\obraz.bin";
  Bytes bytes = make_image(300, every_other_stale);
  bytes.resize(256 * recoda::RAW_SECTOR_SIZE);
  write_file(image, bytes);
  ASSERT_NO_FATAL_FAILURE(lengthen_with_hole(image, 300 * static_cast<std::int64_t>(recoda::RAW_SECTOR_SIZE)));
  ASSERT_NO_FATAL_FAILURE(fill_disk(mount_point + L"\\zapełnienie"));

  drop_files(window, {image});
  scan_to_end();
  ASSERT_EQ(rows_of(list()).size(), 128u);  // the stale sectors of the written part
  for (std::int64_t n : {410, 430, 160, 440, 170}) recoda::sector_list_add(list(), n, L"Sector added by user");
  const int rows = static_cast<int>(rows_of(list()).size());
  Bytes want = read_file(image);
  for (int r = 0; r < rows; ++r) {
    if (r % 5 == 2) continue;
    set_checked(list(), r, true);
    std::int64_t n = recoda::sector_list_number(list(), r);
    if (n < 150 + 256) {
      std::uint8_t* s = want.data() + (n - 150) * recoda::RAW_SECTOR_SIZE;
      recoda::regenerate_sector(s, recoda::classify_sector(s));
    }
  }
  click(item(IDC_REGENERATE));
  std::vector<Row> after = rows_of(list());
  for (int r = 0; r < rows; ++r) {
    SCOPED_TRACE(r);
    std::int64_t n = recoda::sector_list_number(list(), r);
    if (r % 5 == 2) {
      EXPECT_EQ(after[r].image, ROW_IMAGE_FOUND);
    } else if (n < 150 + 256) {
      EXPECT_EQ(after[r].info, kRegenerated);
    } else {
      EXPECT_EQ(after[r].info, kWriteError);
      EXPECT_EQ(after[r].image, ROW_IMAGE_FAILED);
    }
  }
  EXPECT_TRUE(read_file(image) == want) << "the image differs from the rebuilds that could be written";
  screenshot(window, "regenerate_scattered_write_error");
  EXPECT_TRUE(take_unexpected().empty());
}

// The window closed while a Regenerate rewrites: it stops between two runs of
// sectors and goes, and every sector is either as it was or wholly rewritten,
// the rewritten ones the first rows in order.
TEST_F(Regenerate, ClosingMidwayLeavesNoSectorHalfWritten) {
  struct Case {
    const char* name;
    UINT message;
    WPARAM wparam;
  } cases[] = {
      {"a click on the close box", 0, 0},
      {"the system menu's Close (SC_CLOSE)", WM_SYSCOMMAND, SC_CLOSE},
      {"Alt+F4", WM_SYSKEYDOWN, VK_F4},
      {"a close from another program", WM_CLOSE, 0},
  };
  const std::wstring image = scratch_folder() + L"long.bin";
  write_file(image, make_image(4000, every_other_stale));
  const Bytes original = read_file(image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!window || !IsWindow(window)) open_window();
    write_file(image, original);
    drop_files(window, {image});
    scan_to_end();
    ASSERT_EQ(rows_of(list()).size(), 2000u);
    const int rows = 2000;
    for (int r = 0; r < rows; ++r) set_checked(list(), r, true);
    seen_sectors = 0;
    close_after = 300;
    close_message = c.message;
    close_wparam = c.wparam;
    close_box = find_close_box(window);
    ASSERT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(close_box.x, close_box.y)), HTCLOSE);
    recoda::seams.rebuilt_sector = close_midway;
    click(item(IDC_REGENERATE));
    recoda::seams.rebuilt_sector = nullptr;
    pump_for(50);
    EXPECT_FALSE(IsWindow(window)) << "the window did not close";
    const Bytes after = read_file(image);
    ASSERT_EQ(after.size(), original.size());
    int rewritten = 0, first_left = -1;
    bool in_order = true;
    for (int r = 0; r < rows; ++r) {
      const std::int64_t n = 150 + 2 * r;  // the stale sectors, in row order
      Bytes was(original.begin() + (n - 150) * recoda::RAW_SECTOR_SIZE,
                original.begin() + (n - 149) * recoda::RAW_SECTOR_SIZE);
      Bytes now(after.begin() + (n - 150) * recoda::RAW_SECTOR_SIZE,
                after.begin() + (n - 149) * recoda::RAW_SECTOR_SIZE);
      Bytes rebuilt = was;
      recoda::regenerate_sector(rebuilt.data(), recoda::classify_sector(rebuilt.data()));
      if (now == rebuilt) {
        ++rewritten;
        if (first_left >= 0) in_order = false;
      } else if (now == was) {
        if (first_left < 0) first_left = r;
      } else {
        ADD_FAILURE() << "sector " << n << " is half written";
      }
    }
    EXPECT_GE(rewritten, close_after);
    EXPECT_LT(rewritten, rows) << "the Regenerate was not stopped";
    EXPECT_TRUE(in_order);
    // The sectors that were not stale are untouched.
    for (std::int64_t n = 151; n < 4150; n += 2)
      ASSERT_TRUE(std::equal(original.begin() + (n - 150) * recoda::RAW_SECTOR_SIZE,
                             original.begin() + (n - 149) * recoda::RAW_SECTOR_SIZE,
                             after.begin() + (n - 150) * recoda::RAW_SECTOR_SIZE))
          << n;
    window = nullptr;
  }
  EXPECT_TRUE(take_unexpected().empty());
}

// Each command that works on the path builds its image source once: Browse
// and a drop with the Autodetect they send, Scan with its Autodetect, and
// Regenerate with its own; the Autodetect button builds it afresh.
TEST_F(Regenerate, EachCommandBuildsTheImageSourceOnce) {
  const std::wstring image = scratch_folder() + L"once.bin";
  write_file(image, make_image(40, every_other_stale));
  recoda::seams.image_source_opened = count_source;
  struct Step {
    const char* name;
    std::function<void()> run;
  } steps[] = {
      {"Browse",
       [&] {
         expect_dialog(choose_file(image));
         click(item(IDC_BROWSE));
         take_seen();
       }},
      {"a drop", [&] { drop_files(window, {image}); }},
      {"Scan", [&] { scan_to_end(); }},
      {"Regenerate",
       [&] {
         set_checked(list(), 0, true);
         click(item(IDC_REGENERATE));
       }},
      {"Autodetect", [&] { click(item(IDC_AUTODETECT)); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    sources_built.clear();
    step.run();
    EXPECT_EQ(sources_built, std::vector<std::wstring>{image});
  }
  EXPECT_EQ(recoda::window_state().image_mode, 1);
  recoda::seams.image_source_opened = nullptr;
  EXPECT_TRUE(take_unexpected().empty());
}
