// The checksums dialog of the patcher's system menu, on the real window: the
// menu's order, the table of a merged disc's files and tracks, a dump list
// chosen through the open dialog, the copied table, Stop, and the error boxes.
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "checksums.h"
#include "checksums_dialog.h"
#include "fixture.h"
#include "resource.h"

namespace gui {
namespace {

// Drives the checksums dialog from inside its own modal loop and compares what its controls show
// with sums that disc::checksums_of computes directly. WithDialog schedules a poll, sends the menu
// command, which does not return while the dialog is up, and lets the poll hand the dialog's
// window to the test body. A body waits for Ended before it reads final rows or status, because
// the reading goes on while messages are pumped. Boxes add up across the dialogs of one test, so a
// later box has a higher index in BoxTexts.
class ChecksumsTest : public PatcherTest {
 protected:
  // Opens the dialog from the system menu, as the user's click does, runs `body`
  // inside its modal loop, and closes it unless `body` did.
  void WithDialog(const std::function<void(HWND)>& body) {
    bool ran = false;
    // Tries again every 10 ms until the dialog reports itself as current, then runs the body
    // exactly once.
    std::function<void()> poll = [&] {
      if (HWND d = checksums_dialog::Current()) {
        ran = true;
        body(d);
        // The body may have closed the dialog already; asking Current() again avoids posting a
        // cancel to a window that is gone.
        if (checksums_dialog::Current()) Close(d);
      } else {
        run_later(10, poll);
      }
    };
    // Must be scheduled before the command below: SendMessageW stays inside the modal loop, so
    // nothing after it runs while the dialog is up.
    run_later(10, poll);
    SendMessageW(MainWindow(), WM_SYSCOMMAND, uMain::cmChecksums, 0);
    EXPECT_TRUE(ran);
  }
  static std::string Status(HWND d) { return TextOf(GetDlgItem(d, IDC_CHK_STATUS)); }
  // A disabled Stop button is the sign that the reading is over, whether it finished, was stopped
  // or failed. A destroyed window counts as not ended, so a wait on it fails instead of passing.
  static bool Ended(HWND d) { return IsWindow(d) && !IsWindowEnabled(GetDlgItem(d, IDC_CHK_STOP)); }
  static std::string Cell(HWND d, int row, int column) {
    wchar_t text[512] = {};
    ListView_GetItemText(GetDlgItem(d, IDC_CHK_LIST), row, column, text, 512);
    return Utf8(text);
  }
  static int Rows(HWND d) { return ListView_GetItemCount(GetDlgItem(d, IDC_CHK_LIST)); }
  void Close(HWND d) {
    // Posted rather than sent, so that the cancel is handled from the queue while pump_until turns
    // the loop below.
    PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(pump_until([] { return checksums_dialog::Current() == nullptr; }));
  }
  // The boxes seen, without the dialog's own activations.
  std::vector<std::string> BoxTexts() {
    // Each entry is "caption: text", so one comparison checks both.
    std::vector<std::string> out;
    for (const SeenBox& b : boxes().seen)
      if (b.caption != "Sumy kontrolne") out.push_back(b.caption + ": " + b.text);
    return out;
  }
};

std::string MenuText(HMENU menu, int i) {
  wchar_t text[128] = {};
  GetMenuStringW(menu, UINT(i), text, 128, MF_BYPOSITION);
  return Utf8(text);
}

TEST_F(ChecksumsTest, TheMenuItemFollowsTheCreateItemBeforeTheRegisterItemWhichStaysLast) {
  // FALSE asks for the window's own copy of the system menu, the one that carries the added items;
  // TRUE would reset it to the default.
  HMENU menu = GetSystemMenu(MainWindow(), FALSE);
  const int n = GetMenuItemCount(menu);
  // The checks below reach back to position n - 5, so a shorter menu has to end the test here.
  ASSERT_GE(n, 5);
  // The system's own items, one separator, the program's two dialogs, and the
  // register item last.
  EXPECT_EQ(GetMenuItemID(menu, n - 1), UINT(uMain::cmRegisterType));
  EXPECT_EQ(MenuText(menu, n - 1), "&Obsługiwany typ *.VEQ");
  EXPECT_EQ(GetMenuItemID(menu, n - 2), UINT(uMain::cmChecksums));
  EXPECT_EQ(MenuText(menu, n - 2), "&Sumy kontrolne…");
  EXPECT_EQ(GetMenuItemID(menu, n - 3), UINT(uMain::cmCreatePatch));
  MENUITEMINFOW info{sizeof info, MIIM_FTYPE};
  ASSERT_TRUE(GetMenuItemInfoW(menu, UINT(n - 4), TRUE, &info));
  EXPECT_TRUE(info.fType & MFT_SEPARATOR) << "one separator after the system's own items";
  // The item above the separator must not be another separator, which is what proves there is just
  // one.
  ASSERT_TRUE(GetMenuItemInfoW(menu, UINT(n - 5), TRUE, &info));
  EXPECT_FALSE(info.fType & MFT_SEPARATOR);
}

TEST_F(ChecksumsTest, AMergedDiscIsListedWithItsTracksMatchedAndCopiedAndNeverWritten) {
  // Track 1: 10 sectors; track 2: a pregap of 2 sectors (INDEX 00) and 6 more.
  const Bytes bin = ImageBytes(18 * 2352);
  const std::string bin_path = Dir() + "\\gra łatka.bin", sheet = Dir() + "\\gra łatka.cue";
  WriteFile(bin_path, bin);
  // Cue times are minutes:seconds:frames, one frame being one sector. INDEX 00 at 00:00:10 thus
  // puts the start of track 2 at byte 10 * 2352 = 23520 of the image.
  const std::string cue_text =
      "FILE \"gra łatka.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
      "  TRACK 02 AUDIO\r\n    INDEX 00 00:00:10\r\n    INDEX 01 00:00:12\r\n";
  WriteFile(sheet, Bytes(cue_text.begin(), cue_text.end()));
  const disc::Checksums whole = disc::checksums_of(bin.data(), bin.size());
  const disc::Checksums track1 = disc::checksums_of(bin.data(), 10 * 2352);
  // The pregap counts as part of track 2: 2 + 6 = 8 sectors, 18816 bytes, the size the dump list
  // below gives.
  const disc::Checksums track2 = disc::checksums_of(bin.data() + 10 * 2352, 8 * 2352);
  const disc::Checksums sheet_sums = disc::checksums_of(cue_text.data(), cue_text.size());

  const std::string list = Dir() + "\\lista.dat";
  // The first rom carries a CRC32 and a SHA-1, the second only a SHA-1, so a match has to work
  // with whichever sums a list holds. The DOCTYPE names a host in a reserved domain that never
  // resolves, so loading must not depend on fetching it.
  const std::string dat =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile SYSTEM \"http://example.invalid/datafile.dtd\">\n"
      "<datafile>\n<game name=\"Gra (Polska)\">\n"
      "<rom name=\"Gra (Track 1).bin\" size=\"23520\" crc=\"" +
      disc::crc32_hex(track1) + "\" sha1=\"" + disc::sha1_hex(track1) +
      "\"/>\n"
      "<rom name=\"Gra (Track 2).bin\" size=\"18816\" sha1=\"" +
      disc::sha1_hex(track2) + "\"/>\n</game>\n</datafile>\n";
  WriteFile(list, Bytes(dat.begin(), dat.end()));

  Drop(MainWindow(), {sheet});
  ASSERT_EQ(ImageField(), sheet);
  WithDialog([&](HWND d) {
    ASSERT_TRUE(pump_until([&] { return Ended(d); }));
    EXPECT_EQ(TextOf(d), "Sumy kontrolne");
    EXPECT_EQ(TextOf(GetDlgItem(d, IDC_CHK_IMAGE)), sheet);
    // The status counts files, the sheet and the image, while the table has four rows because each
    // track gets one as well.
    EXPECT_EQ(Status(d), "Gotowe: 2 pliki.");
    ASSERT_EQ(Rows(d), 4);
    const struct {
      std::string name;
      disc::Checksums sums;
    } expected[] = {{"gra łatka.cue", sheet_sums},
                    {"gra łatka.bin", whole},
                    {"gra łatka.bin [ścieżka 01]", track1},
                    {"gra łatka.bin [ścieżka 02]", track2}};
    for (int r = 0; r < 4; ++r) {
      EXPECT_EQ(Cell(d, r, 0), expected[r].name);
      EXPECT_EQ(Cell(d, r, 2), disc::crc32_hex(expected[r].sums));
      EXPECT_EQ(Cell(d, r, 3), disc::md5_hex(expected[r].sums));
      EXPECT_EQ(Cell(d, r, 4), disc::sha1_hex(expected[r].sums));
    }
    // The table groups the digits of 18 * 2352 = 42336; the copied text further down has plain
    // digits.
    EXPECT_EQ(Cell(d, 1, 1), "42 336");
    EXPECT_EQ(SendMessageW(GetDlgItem(d, IDC_CHK_PROGRESS), PBM_GETPOS, 0, 0), 1000);
    screenshot(d, "mendora3_checksums_read");

    // The answer for the open dialog has to be planned before the click that brings that dialog
    // up.
    boxes().PlanFile({list});
    Click(GetDlgItem(d, IDC_CHK_LISTS));
    // The match column is empty until a list has been applied, so text in the last row shows that
    // the result has arrived.
    ASSERT_TRUE(pump_until([&] { return Cell(d, 3, 5) != ""; }));
    EXPECT_EQ(Cell(d, 0, 5), "brak na listach");
    EXPECT_EQ(Cell(d, 1, 5), "brak na listach");
    EXPECT_EQ(Cell(d, 2, 5), "Gra (Polska) – Gra (Track 1).bin");
    EXPECT_EQ(Cell(d, 3, 5), "Gra (Polska) – Gra (Track 2).bin");
    // Only the two tracks are on the list; the sheet and the whole image are not, hence 2 of 4
    // rows.
    EXPECT_EQ(Status(d), "Gotowe: 2 pliki, na listach: 2 z 4.");
    ASSERT_EQ(boxes().dialogs.size(), 1u);
    EXPECT_EQ(boxes().dialogs[0].title, "Wybierz listy dumpów");
    screenshot(d, "mendora3_checksums_matched");

    Click(GetDlgItem(d, IDC_CHK_COPY));
    ASSERT_TRUE(OpenClipboard(MainWindow()));
    std::wstring copied;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
      // The text is copied out while the clipboard is still open, because the memory behind the
      // handle belongs to the clipboard.
      copied = static_cast<const wchar_t*>(GlobalLock(h));
      GlobalUnlock(h);
    }
    CloseClipboard();
    const std::vector<std::string> lines = Lines(Utf8(copied));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Plik\tRozmiar\tCRC32\tMD5\tSHA-1\tZgodność z listą");
    EXPECT_EQ(lines[3], "gra łatka.bin [ścieżka 01]\t23520\t" + disc::crc32_hex(track1) + "\t" + disc::md5_hex(track1) +
                            "\t" + disc::sha1_hex(track1) + "\tGra (Polska) – Gra (Track 1).bin");

    // Tab order: path, table, the lists, copy, close (Stop is disabled once the reading ends).
    // As the dialog manager walks it for Tab (the test's own pump does not press keys into the dialog).
    std::vector<int> order;
    HWND at = GetDlgItem(d, IDC_CHK_IMAGE);
    for (int i = 0; i < 4; ++i) {
      at = GetNextDlgTabItem(d, at, FALSE);
      order.push_back(GetDlgCtrlID(at));
    }
    EXPECT_EQ(order, (std::vector<int>{IDC_CHK_LIST, IDC_CHK_LISTS, IDC_CHK_COPY, IDCANCEL}));
  });
  // The image must be the same byte for byte after being read, matched and copied.
  EXPECT_EQ(ReadFile(bin_path), bin);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

TEST_F(ChecksumsTest, StopEndsTheReadingOfALargeImage) {
  const std::string big = Dir() + "\\duży.iso";
  HANDLE f = CreateFileW(Wide(big).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  // 4 GiB, large enough that the reading is still running when Stop is clicked. The LL matters: 4
  // << 30 does not fit in an int.
  size.QuadPart = 4LL << 30;
  SetFilePointerEx(f, size, nullptr, FILE_BEGIN);
  // Moving the end of the file sets its length without the test writing 4 GiB of data.
  SetEndOfFile(f);
  CloseHandle(f);
  Drop(MainWindow(), {big});
  WithDialog([&](HWND d) {
    HWND progress = GetDlgItem(d, IDC_CHK_PROGRESS);
    // Waits for the first visible progress, so that Stop interrupts a reading under way and not
    // one that has yet to begin.
    ASSERT_TRUE(pump_until([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) > 0; }));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDC_CHK_STOP)));
    screenshot(d, "mendora3_checksums_reading");
    const auto clicked = std::chrono::steady_clock::now();
    Click(GetDlgItem(d, IDC_CHK_STOP));
    ASSERT_TRUE(pump_until([&] { return Ended(d); }));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clicked).count();
    // The time is only printed; no limit is asserted, so a slow machine does not fail the test
    // here.
    std::printf("Stop to the reading's end: %.1f ms\n", ms);
    EXPECT_EQ(Status(d), "Przerwano: sumy nie zostały policzone do końca.");
    // A stopped reading lists nothing, not even a partial sum.
    EXPECT_EQ(Rows(d), 0);
    EXPECT_LT(SendMessageW(progress, PBM_GETPOS, 0, 0), 1000);
  });
}

TEST_F(ChecksumsTest, BoxesNameTheFileAndTheReason) {
  // No image chosen: a warning and no dialog.
  SendMessageW(MainWindow(), WM_SYSCOMMAND, uMain::cmChecksums, 0);
  EXPECT_EQ(checksums_dialog::Current(), nullptr);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Ostrzeżenie: Najpierw wybierz plik obrazu."});

  const std::string sheet = Dir() + "\\brak.cue";
  const std::string text = "FILE \"brak.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n";
  WriteFile(sheet, Bytes(text.begin(), text.end()));
  Drop(MainWindow(), {sheet});
  WithDialog([&](HWND d) {
    ASSERT_TRUE(pump_until([&] { return Ended(d); }));
    const std::vector<std::string> seen = BoxTexts();
    // The warning from the start of the test is still in the list at index 0, so the error about
    // the missing image is the second box.
    ASSERT_EQ(seen.size(), 2u);
    // rfind with position 0 tests for a prefix. The prefix ends with the line break before the
    // system's reason, whose wording is left open.
    EXPECT_EQ(seen[1].rfind("Error: Nie można otworzyć pliku:\r" + Dir() + "\\brak.bin\r", 0), 0u) << seen[1];
    EXPECT_EQ(Status(d), "Błąd odczytu.");
  });

  const std::string image = Dir() + "\\obraz.iso", bad = Dir() + "\\zła.dat";
  WriteFile(image, ImageBytes(1000));
  // The rom without a size stands on the third line, which is where the ":3:" in the expected
  // message comes from.
  const std::string dat = "<datafile>\n<game name=\"g\">\n<rom name=\"a.bin\" crc=\"12345678\"/>\n</game></datafile>\n";
  WriteFile(bad, Bytes(dat.begin(), dat.end()));
  Drop(MainWindow(), {image});
  WithDialog([&](HWND d) {
    ASSERT_TRUE(pump_until([&] { return Ended(d); }));
    boxes().PlanFile({bad});
    Click(GetDlgItem(d, IDC_CHK_LISTS));
    ASSERT_TRUE(pump_until([&] { return BoxTexts().size() == 3; }));
    EXPECT_EQ(BoxTexts()[2], "Error: Nie można wczytać listy dumpów:\r" + bad + ":3: a rom without a size (a.bin)");
    // A list that fails to load leaves the image's own row in the table.
    EXPECT_EQ(ListView_GetItemCount(GetDlgItem(d, IDC_CHK_LIST)), 1);
  });
}

}  // namespace
}  // namespace gui
