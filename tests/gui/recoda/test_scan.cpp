// Scan with its progress dialog and Stop, and Regenerate, on generated images
// with planted bad sectors.

#include "harness.h"

#include <atomic>
#include <commctrl.h>

#include "scan_window.h"
#include "seams.h"
#include "sector_list.h"
#include "settings.h"

using namespace gui;

namespace {

// What the window thread was told and what it wrote into the progress dialog,
// seen by a hook on the window thread.
struct ProgressLog {
  // Pairs of the sector reported and the last sector of the image, in order of arrival.
  std::vector<std::pair<WPARAM, LPARAM>> progress;
  std::vector<std::wstring> titles, percents;
  std::vector<WPARAM> bar;
  int rows_messages = 0;
};
// A hook procedure receives no user pointer, so it reaches the running test's log through this
// global. While it is null, nothing is recorded.
ProgressLog* progress_log = nullptr;
HHOOK progress_hook = nullptr;

// A WH_CALLWNDPROC hook sees messages that are sent, just before the window procedure gets them;
// posted messages do not pass through it. It is installed for the window thread alone, so the log
// needs no lock.
LRESULT CALLBACK watch_messages(int code, WPARAM wparam, LPARAM lparam) {
  auto* m = reinterpret_cast<CWPSTRUCT*>(lparam);
  if (code == HC_ACTION && progress_log) {
    if (m->hwnd == recoda::main_window && m->message == recoda::WM_SCAN_PROGRESS)
      progress_log->progress.push_back({m->wParam, m->lParam});
    if (m->hwnd == recoda::main_window && m->message == recoda::WM_SCAN_ROWS) progress_log->rows_messages++;
    // The second half of the condition matters when there is no progress dialog: a top-level
    // window has no parent, and its null would equal a null progress_window.
    if (m->message == WM_SETTEXT && GetParent(m->hwnd) == recoda::window_state().progress_window &&
        recoda::window_state().progress_window) {
      int id = GetDlgCtrlID(m->hwnd);
      // The text pointer is valid just for the length of the message, so the string is copied into
      // the log.
      if (id == IDC_SCAN_TITLE) progress_log->titles.push_back(reinterpret_cast<const wchar_t*>(m->lParam));
      if (id == IDC_PERCENT_LABEL) progress_log->percents.push_back(reinterpret_cast<const wchar_t*>(m->lParam));
    }
    if (m->message == PBM_SETPOS) progress_log->bar.push_back(m->wParam);
  }
  // Runs whatever the code was, since a hook has to pass on the calls it does not handle.
  return CallNextHookEx(progress_hook, code, wparam, lparam);
}

// Holds the scan thread at one sector, after examining it and before its messages.
HANDLE paused_event = nullptr, release_event = nullptr;
// Atomic because the test sets it on the window thread while the scan thread reads it. No sector
// is numbered -1, so that value means no pause.
std::atomic<std::int64_t> pause_at{-1};
std::atomic<std::int64_t> last_examined{0};

// Runs on the scan thread as the scan_sector_done seam. It notes the sector before it may block,
// so last_examined is already right while the thread is held. The wait gives up after 20 seconds,
// so a test that fails early does not hold the thread for good.
void pause_point(std::int64_t sector) {
  last_examined = sector;
  if (sector == pause_at) {
    SetEvent(paused_event);
    WaitForSingleObject(release_event, 20000);
  }
}

Script settings(bool secure, bool form2) {
  // Captures by value because the script runs later, when the Settings dialog is open.
  return [=](HWND dialog) {
    CheckRadioButton(dialog, IDC_FAST_SCANNING, IDC_SECURE_SCANNING, secure ? IDC_SECURE_SCANNING : IDC_FAST_SCANNING);
    CheckDlgButton(dialog, IDC_FIX_MODE2_FORM2, form2 ? BST_CHECKED : BST_UNCHECKED);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  };
}

// A Mode 1 image with every kind of sector and a few bad ones.
Sector planted(std::int64_t n) {
  // Sector 150 stays Mode 1, so the image is detected as mode 1. Bad data (152, 160) is listed
  // with any setting, bad parity alone (155, 163) needs secure scanning, and 170 needs the Form 2
  // option. Sector 171, which has no EDC, is not listed, and neither are the audio and Mode 0
  // sectors.
  switch (n) {
    case 152: return Sector::Mode1BadData;
    case 155: return Sector::Mode1BadParity;
    case 158: return Sector::Form1;
    case 160: return Sector::Form1BadData;
    case 163: return Sector::Form1BadParity;
    case 166: return Sector::Form2;
    case 170: return Sector::Form2BadData;
    case 171: return Sector::Form2NoEdc;
    case 175: return Sector::Audio;
    case 176: return Sector::Mode0;
    default: return Sector::Mode1;
  }
}

// Keeps just the sector column, in row order, for tests that do not care about text or check
// marks.
std::vector<std::wstring> numbers(HWND list) {
  std::vector<std::wstring> out;
  for (const Row& r : rows_of(list)) out.push_back(r.sector);
  return out;
}

}  // namespace

// Adds to the base fixture a message hook that logs what the scan tells the window, and two events
// with which a test can hold the scan thread at a chosen sector.
class Scan : public RecodaTest {
 protected:
  void SetUp() override {
    RecodaTest::SetUp();
    log = {};
    progress_log = &log;
    // Installed on the current thread, which owns the window, after the base SetUp has run.
    progress_hook = SetWindowsHookExW(WH_CALLWNDPROC, watch_messages, nullptr, GetCurrentThreadId());
    // Both events are manual-reset and start unsignalled. Polling paused_event therefore does not
    // use it up, and once release_event is set it stays set, so later waits pass at once.
    paused_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    release_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pause_at = -1;
  }
  void TearDown() override {
    // Comes first so that a scan thread still held at pause_point can go on and end while the base
    // class takes the window down. The events are closed last, because that thread may be using
    // them until then.
    SetEvent(release_event);
    RecodaTest::TearDown();
    UnhookWindowsHookEx(progress_hook);
    progress_log = nullptr;
    CloseHandle(paused_event);
    CloseHandle(release_event);
  }

  void choose(const std::wstring& path) { drop_files(window, {path}); }

  // Clicks Scan and waits until the scan thread has reported its end.
  void scan_to_end() {
    click(item(IDC_SCAN));
    // The wait has to pump messages: the scan thread sends its progress to the window on this
    // thread and would block if nobody answered.
    ASSERT_TRUE(pump_until([] { return !recoda::scan_thread_running; }, 60000));
    EXPECT_FALSE(IsWindow(recoda::window_state().progress_window));
    EXPECT_TRUE(IsWindowEnabled(window));
  }

  ProgressLog log;
};

TEST_F(Scan, ListsTheSectorsWhoseCodesDoNotMatchForEachSetting) {
  std::wstring path = scratch_folder() + L"planted.bin";
  write_file(path, make_image(40, planted));
  choose(path);
  struct Case {
    bool secure, form2;
    std::vector<std::pair<std::wstring, std::wstring>> rows;
  } cases[] = {
      {false, false, {{L"152", L"Mode 1 sector found"}, {L"160", L"Mode 2 form 1 sector found"}}},
      {true, false,
       {{L"152", L"Mode 1 sector found"},
        {L"155", L"Mode 1 sector found"},
        {L"160", L"Mode 2 form 1 sector found"},
        {L"163", L"Mode 2 form 1 sector found"}}},
      {false, true,
       {{L"152", L"Mode 1 sector found"}, {L"160", L"Mode 2 form 1 sector found"}, {L"170", L"Mode 2 form 2 sector found"}}},
      {true, true,
       {{L"152", L"Mode 1 sector found"},
        {L"155", L"Mode 1 sector found"},
        {L"160", L"Mode 2 form 1 sector found"},
        {L"163", L"Mode 2 form 1 sector found"},
        {L"170", L"Mode 2 form 2 sector found"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "secure " << c.secure << " form2 " << c.form2);
    expect_dialog(settings(c.secure, c.form2));
    click(item(IDC_SETTINGS));
    // A row from an earlier scan; it must be gone afterwards, as a scan that starts empties the
    // list.
    recoda::sector_list_add(list(), 999, L"left from before");
    // Cleared after the Settings dialog, so the log holds the messages of this scan alone.
    log = {};
    scan_to_end();
    std::vector<Row> want;
    for (const auto& [sector, info] : c.rows) want.push_back({sector, info, false, ROW_IMAGE_FOUND, false});
    EXPECT_EQ(rows_of(list()), want);
    EXPECT_EQ(log.titles, (std::vector<std::wstring>{L"Scanning Mode 1 RAW CD image file."}));
    ASSERT_FALSE(log.progress.empty());
    // Forty sectors from 150 end at 189, so the last report names the last sector on both sides.
    EXPECT_EQ(log.progress.back(), (std::pair<WPARAM, LPARAM>{189, 189}));
  }
  // Wine hands the focus back through X events, a moment after the dialog goes.
  EXPECT_TRUE(pump_until([&] { return GetFocus() == item(IDC_SCAN); }, 5000))
      << "the Scan button, which the click gave the focus, has it again; it is on control "
      << GetDlgCtrlID(GetFocus());
}

TEST_F(Scan, ProgressShowsEachPercentageOnceFromTheFirstSectorToTheLast) {
  std::wstring path = scratch_folder() + L"thousand.bin";
  // The first sector is Mode 2 Form 1, which decides the mode. Ten sectors are bad, the multiples
  // of 97 from 194 to 1067.
  write_file(path, make_image(1000, [](std::int64_t n) { return n % 97 == 0 ? Sector::Form1BadData : Sector::Form1; }));
  choose(path);
  click(item(IDC_MODE1));  // chosen by hand; Scan detects Mode 2 again
  scan_to_end();
  EXPECT_EQ(log.titles, (std::vector<std::wstring>{L"Scanning Mode 2 RAW CD image file."}));
  ASSERT_FALSE(log.progress.empty());
  EXPECT_EQ(log.progress.front().first, 150u);
  EXPECT_EQ(log.progress.back().first, 1149u);
  for (const auto& [sector, last] : log.progress) EXPECT_EQ(last, 1149);
  std::vector<std::wstring> want_texts;
  std::vector<WPARAM> want_bar;
  // The percentage is taken from the absolute sector number over the last one, so it does not
  // begin at 0: 150 * 100 / 1149 gives 13, and 1149 gives 100.
  for (int p = 13; p <= 100; ++p) {
    want_texts.push_back(L"Scan completed: " + std::to_wstring(p) + L"%");
    want_bar.push_back(p);
  }
  EXPECT_EQ(log.percents, want_texts);
  EXPECT_EQ(log.bar, want_bar);
  // There are 88 percentages from 13 to 100, so this limit leaves room for two more messages but
  // not for one per sector.
  EXPECT_LE(log.progress.size(), 90u);  // one per percentage, not one per sector
  // Every bad sector, in order, unchecked with the orange ball.
  std::vector<std::wstring> want_rows;
  for (int n = 150; n <= 1149; ++n)
    if (n % 97 == 0) want_rows.push_back(std::to_wstring(n));
  EXPECT_EQ(numbers(list()), want_rows);
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_MODE2), BST_CHECKED);
}

TEST_F(Scan, StopEndsTheScanAfterTheSectorInHandAndKeepsTheRowsFound) {
  std::wstring path = scratch_folder() + L"stop.bin";
  // Bad sectors lie before, at and after the pause at 500, which separates rows already listed,
  // the row in hand and rows that must not appear.
  auto kind = [](std::int64_t n) {
    return (n == 200 || n == 400 || n == 500 || n == 600 || n == 800) ? Sector::Mode1BadData : Sector::Mode1;
  };
  write_file(path, make_image(1000, kind));
  choose(path);
  // Set before the click, since the scan thread starts calling the seam as soon as the scan
  // begins.
  recoda::seams.scan_sector_done = pause_point;
  pause_at = 500;
  click(item(IDC_SCAN));
  // Pumps while it waits, because the scan thread needs this thread to answer its messages for the
  // sectors before 500.
  ASSERT_TRUE(pump_until([] { return WaitForSingleObject(paused_event, 0) == WAIT_OBJECT_0; }));
  HWND progress = recoda::window_state().progress_window;
  ASSERT_TRUE(IsWindow(progress));
  EXPECT_EQ(GetWindow(progress, GW_OWNER), window);
  EXPECT_FALSE(IsWindowEnabled(window));
  EXPECT_EQ(window_text(progress), L"Recoda");
  EXPECT_FALSE(GetWindowLongW(progress, GWL_STYLE) & WS_SYSMENU);
  EXPECT_EQ(window_text(GetDlgItem(progress, IDC_SCAN_TITLE)), L"Scanning Mode 1 RAW CD image file.");
  // The thread is held before it reports 500, so the label shows what was last sent; 499 * 100 /
  // 1149 still rounds down to 43.
  EXPECT_EQ(window_text(GetDlgItem(progress, IDC_PERCENT_LABEL)), L"Scan completed: 43%");
  EXPECT_EQ(SendDlgItemMessageW(progress, IDC_SCAN_PROGRESS, PBM_GETPOS, 0, 0), 43);
  // Sector 500 has been examined and is bad, but its row is missing until the thread goes on.
  EXPECT_EQ(numbers(list()), (std::vector<std::wstring>{L"200", L"400"}));
  screenshot(window, "main_scanning");

  // A close request from the keyboard leaves the dialog up.
  SendMessageW(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
  pump_for(20);
  ASSERT_TRUE(IsWindow(progress));

  // Stop removes the dialog and enables the main window at once, although the scan thread is still
  // held.
  click(GetDlgItem(progress, IDC_STOP));
  EXPECT_FALSE(IsWindow(progress));
  EXPECT_TRUE(IsWindowEnabled(window));
  // Wine hands the focus back through X events, a moment after the dialog goes.
  EXPECT_TRUE(pump_until([&] { return GetFocus() == item(IDC_SCAN); }, 5000))
      << "the Scan button, which the click gave the focus, has it again; it is on control "
      << GetDlgCtrlID(GetFocus());

  // The stopped thread is still in its last sector: Scan and Regenerate wait.
  for (int command : {IDC_SCAN, IDC_REGENERATE}) {
    expect_dialog(press(IDOK));
    click(item(command));
    auto boxes = take_seen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Recoda");
    EXPECT_EQ(boxes[0].text, L"The previous scan is still stopping. Try again in a moment.");
    EXPECT_EQ(boxes[0].icon, BoxIcon::Information);
    // The state still holds the old, destroyed handle; a new scan would have put another one
    // there.
    EXPECT_EQ(recoda::window_state().progress_window, progress);  // no new scan
  }
  SetEvent(release_event);
  ASSERT_TRUE(pump_until([] { return !recoda::scan_thread_running; }));
  // Exactly 500: after its release the thread finishes the sector in hand and looks at no further
  // one.
  EXPECT_EQ(last_examined, 500);
  EXPECT_EQ(log.progress.back().first, 500u);
  // The row for 500 still arrives, after the dialog has gone.
  EXPECT_EQ(numbers(list()), (std::vector<std::wstring>{L"200", L"400", L"500"}));

  // Afterwards a new scan runs to the end.
  recoda::seams.scan_sector_done = nullptr;
  // The seam was cleared once the earlier thread had ended, so this scan runs without a pause and
  // lists all five sectors.
  scan_to_end();
  EXPECT_EQ(numbers(list()), (std::vector<std::wstring>{L"200", L"400", L"500", L"600", L"800"}));
}

TEST_F(Scan, FilesThatCannotBeScannedLeaveTheListAsItWas) {
  std::wstring folder = scratch_folder();
  // The bytes are all 0x20, so there is no sync pattern at the start and no mode can be detected.
  write_file(folder + L"cooked.iso", std::vector<std::uint8_t>(8192, 0x20));
  recoda::sector_list_add(list(), 151, L"Sector added by user");
  SetWindowTextW(item(IDC_IMAGE_PATH), (folder + L"cooked.iso").c_str());
  expect_dialog(press(IDOK));
  click(item(IDC_SCAN));
  auto boxes = take_seen();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Error");
  EXPECT_EQ(boxes[0].text, L"This isn't a supported image format, I can't proceed.");
  EXPECT_EQ(boxes[0].icon, BoxIcon::None);
  // The size is taken when the file opens, before the format is rejected.
  EXPECT_EQ(recoda::window_state().image_size, 8192u);

  SetWindowTextW(item(IDC_IMAGE_PATH), (folder + L"gone.bin").c_str());
  // Two scripts, one for each message that the click will raise.
  expect_dialog(press(IDOK));
  expect_dialog(press(IDOK));
  click(item(IDC_SCAN));
  boxes = take_seen();
  ASSERT_EQ(boxes.size(), 2u);  // once from Autodetect, once from Scan
  for (const Seen& box : boxes) {
    EXPECT_EQ(box.text, L"Error opening file.");
    EXPECT_EQ(box.icon, BoxIcon::Stop);
  }
  // The row added by hand survives both attempts, so the list is emptied after the checks on the
  // file have passed and not before.
  EXPECT_EQ(numbers(list()), (std::vector<std::wstring>{L"151"}));
  EXPECT_FALSE(recoda::scan_thread_running);
}

TEST_F(Scan, AReadErrorEndsTheScanWithAMessageAfterTheDialogIsGone) {
  std::wstring path = scratch_folder() + L"read.bin";
  write_file(path, make_image(20, [](std::int64_t) { return Sector::Mode1; }));
  choose(path);
  // Stands in for the scanning engine: it reports one bad sector and three steps of progress, then
  // ends with a read error at 153. That gives the window a failure in mid-scan without needing a
  // file that fails to read.
  recoda::seams.scan_core = [](const std::vector<plat::FileHandle>&, const std::vector<disc::Extent>& extents,
                               const recoda::ScanSettings&, const recoda::ScanCallbacks& report) {
    recoda::ScanResult result;
    result.last = extents.back().first + extents.back().count - 1;
    report.bad_sector(151, recoda::SECTOR_MODE1, "Mode 1 sector found");
    report.progress(150, result.last);
    report.progress(151, result.last);
    report.progress(152, result.last);
    result.end = recoda::ScanEnd::ReadError;
    result.error_sector = 153;
    return result;
  };
  bool dialog_gone = false;
  // Looks for the progress dialog while the message box is still up, because afterwards the order
  // of the two could no longer be told.
  expect_dialog([&](HWND box) {
    dialog_gone = !IsWindow(recoda::window_state().progress_window);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  click(item(IDC_SCAN));
  // Both conditions are needed: the scan thread can be finished before the script has answered the
  // message box.
  ASSERT_TRUE(pump_until([] { return !recoda::scan_thread_running && scripts_left() == 0; }));
  // A second message box, if one came, would turn up during this time and be counted below.
  pump_for(50);
  auto boxes = take_seen();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Error");
  EXPECT_EQ(boxes[0].text, L"Error reading file.");
  EXPECT_EQ(boxes[0].icon, BoxIcon::Stop);
  EXPECT_TRUE(dialog_gone);
  // The row reported before the error stays in the list.
  EXPECT_EQ(numbers(list()), (std::vector<std::wstring>{L"151"}));
}

TEST_F(Scan, RegenerateRewritesOnlyTheCheckedSectorsInPlace) {
  std::wstring path = scratch_folder() + L"fix.bin";
  auto original = make_image(40, planted);
  write_file(path, original);
  choose(path);
  // Fast scanning with the Form 2 option lists 152, 160 and 170. The parity errors at 155 and 163
  // stay out of this test.
  expect_dialog(settings(false, true));
  click(item(IDC_SETTINGS));
  scan_to_end();
  ASSERT_EQ(numbers(list()), (std::vector<std::wstring>{L"152", L"160", L"170"}));
  set_checked(list(), 0, true);
  // Rows 0 and 2 are sectors 152 and 170; row 1, sector 160, stays unchecked to show that it is
  // left alone.
  set_checked(list(), 2, true);
  // A row added by hand for the last sector, then the image loses its tail: that
  // row cannot be rebuilt, and the rows after it still are.
  recoda::sector_list_add(list(), 189, L"Sector added by user");
  // Added after 189 and left unchecked, so the list is not in sector order when the Regenerate
  // runs.
  recoda::sector_list_add(list(), 188, L"Sector added by user");
  set_checked(list(), 3, true);
  auto shorter = original;
  // Cuts exactly one raw sector: 39 remain, 150 to 188, and the checked row for 189 now lies
  // outside the image.
  shorter.resize(original.size() - 2352);
  write_file(path, shorter);

  // Static, so the lambda below can reach it without capturing anything. It is cleared by hand
  // because a static keeps its contents between runs of the test.
  static std::vector<bool> wait_cursor;
  wait_cursor.clear();
  recoda::seams.rebuild_row = [](int) { wait_cursor.push_back(GetCursor() == LoadCursorW(nullptr, IDC_WAIT)); };
  take_seen();
  click(item(IDC_REGENERATE));
  // One call for each checked row, the one for the missing sector 189 included, each made under
  // the wait cursor.
  EXPECT_EQ(wait_cursor, (std::vector<bool>{true, true, true}));
  EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
  // The row that could not be rebuilt says so in its Info text; no message box appears.
  EXPECT_TRUE(take_seen().empty());

  EXPECT_EQ(rows_of(list()), (std::vector<Row>{
                                 {L"152", L"EDC/ECC succesfully regenerated", true, ROW_IMAGE_REGENERATED, false},
                                 {L"160", L"Mode 2 form 1 sector found", false, ROW_IMAGE_FOUND, false},
                                 {L"170", L"EDC succesfully regenerated", true, ROW_IMAGE_REGENERATED, false},
                                 {L"189", L"Sector outside the image, not regenerated", true, ROW_IMAGE_FAILED, false},
                                 {L"188", L"Sector added by user", false, ROW_IMAGE_FOUND, false},
                             }));
  auto after = read_file(path);
  ASSERT_EQ(after.size(), shorter.size());
  // Compares each of the 39 sectors left, so a write to the unchecked 160 or to a neighbour would
  // show.
  for (std::int64_t n = 150; n < 189; ++n) {
    SCOPED_TRACE(n);
    auto want = sector_bytes(original, n);
    if (n == 152 || n == 170) {
      // The data stays as planted; the codes now follow it.
      recoda::regenerate_sector(want.data(), recoda::classify_sector(want.data()));
      // Makes sure the planted sector really needed new codes; otherwise a Regenerate that wrote
      // nothing would pass.
      EXPECT_NE(want, sector_bytes(original, n));
    }
    EXPECT_EQ(sector_bytes(after, n), want);
  }
  screenshot(window, "main_rows");

  // A second scan finds only the sector that was left unchecked; once that is
  // rebuilt too, a scan finds nothing.
  scan_to_end();
  EXPECT_EQ(numbers(list()), (std::vector<std::wstring>{L"160"}));
  // Checks the row through the list's context menu, where the earlier rows were checked directly.
  use_menu(list(), row_point(list(), 0), L'c');
  click(item(IDC_REGENERATE));
  EXPECT_EQ(rows_of(list())[0].info, L"EDC/ECC succesfully regenerated");
  scan_to_end();
  EXPECT_TRUE(numbers(list()).empty());
}

TEST_F(Scan, RegenerateWithAnEmptyListDoesNothingAtAll) {
  SetWindowTextW(item(IDC_IMAGE_PATH), L"C:\\nowhere\\missing.bin");
  click(item(IDC_REGENERATE));
  pump_for(30);
  EXPECT_TRUE(take_seen().empty());
  EXPECT_EQ(recoda::window_state().image_path[0], L'\0');  // not even Autodetect read the path box
}

// Input that reaches the window while a Regenerate holds its thread waits, and
// is dropped when the Regenerate ends: a click on Scan (posted, and from the
// mouse itself) and Enter in the path box start no scan afterwards. A Scan
// clicked after the Regenerate runs as always.
TEST_F(Scan, ClicksAndKeysMadeDuringARegenerateStartNothingAfterwards) {
  std::wstring path = scratch_folder() + L"busy.bin";
  write_file(path, make_image(40, planted));
  choose(path);
  scan_to_end();
  ASSERT_EQ(numbers(list()).size(), 2u);
  // One menu command checks both rows, which is why two rows are rebuilt below.
  use_menu(list(), row_point(list(), 0), L'c');
  // With the focus in the path box, Enter would press the default button, Scan.
  SetFocus(item(IDC_IMAGE_PATH));

  // Statics, so the seam's lambda can use them without a capture; they are assigned separately to
  // be fresh on each run.
  static HWND scan_button, path_box;
  scan_button = item(IDC_SCAN);
  path_box = item(IDC_IMAGE_PATH);
  static int calls;
  calls = 0;
  recoda::seams.rebuild_row = [](int) {
    // Plants the input once, during the first row, while the window thread is still busy with the
    // rest.
    if (calls++ > 0) return;
    PostMessageW(scan_button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(scan_button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    // The last argument is built as for a real key: repeat count 1 and scan code 0x1C for Enter.
    // The key-up below adds the two top bits, which mark a key that was down and is being
    // released.
    PostMessageW(path_box, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(path_box, WM_KEYUP, VK_RETURN, 0xC01C0001);
    RECT box{};
    GetWindowRect(scan_button, &box);
    // SendInput clicks where the pointer is, in screen coordinates, so the pointer goes to the
    // middle of the Scan button first. This click passes through the system's input queue, unlike
    // the posted pair above.
    SetCursorPos((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    INPUT press[2]{};
    press[0].type = press[1].type = INPUT_MOUSE;
    press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, press, sizeof(INPUT));
    Sleep(100);  // the mouse's click is in the queue before the Regenerate goes on
  };
  take_seen();
  click(item(IDC_REGENERATE));
  recoda::seams.rebuild_row = nullptr;
  EXPECT_EQ(calls, 2);
  // Half a second of pumping gives input that was wrongly kept the time to start a scan.
  pump_for(500);
  EXPECT_FALSE(recoda::scan_thread_running);
  EXPECT_FALSE(IsWindow(recoda::window_state().progress_window));
  std::vector<Row> rows = rows_of(list());
  // A scan empties the list and would find nothing after the rebuild, so two remaining rows show
  // that none ran.
  ASSERT_EQ(rows.size(), 2u) << "a scan ran and emptied the list";
  for (const Row& r : rows) EXPECT_EQ(r.image, ROW_IMAGE_REGENERATED) << Utf8(r.sector);
  EXPECT_TRUE(take_seen().empty());

  // Moves the pointer off the Scan button, where the callback left it.
  SetCursorPos(0, 0);
  scan_to_end();
  EXPECT_TRUE(numbers(list()).empty()) << "a scan after the Regenerate finds nothing left to rebuild";
}

// At the scale of a translation patch, without the message hook of the tests
// above (under Wine a hooked message costs a round trip to the server).
using ScanAtScale = RecodaTest;

TEST_F(ScanAtScale, RegenerateOfALongListRebuildsEveryCheckedRowAndOnlyThose) {
  std::wstring path = scratch_folder() + L"long.bin";
  // One sector in five is good, 1200 of the 6000, which leaves 4800 rows.
  auto original = make_image(6000, [](std::int64_t n) { return n % 5 == 0 ? Sector::Mode1 : Sector::Mode1BadData; });
  write_file(path, original);
  drop_files(window, {path});
  click(item(IDC_SCAN));
  ASSERT_TRUE(pump_until([] { return !recoda::scan_thread_running; }, 60000));
  std::vector<Row> before = rows_of(list());
  ASSERT_EQ(before.size(), 4800u);
  for (size_t r = 0; r < before.size(); ++r)
    if (r % 7 != 3) set_checked(list(), static_cast<int>(r), true);

  click(item(IDC_REGENERATE));

  std::vector<Row> after = rows_of(list());
  ASSERT_EQ(after.size(), before.size());
  // Builds the expected image by regenerating the checked sectors on a copy in memory; everything
  // else must match the original byte for byte.
  auto want_image = original;
  for (size_t r = 0; r < before.size(); ++r) {
    SCOPED_TRACE(before[r].sector);
    if (r % 7 == 3) {
      EXPECT_EQ(after[r], before[r]);
      continue;
    }
    EXPECT_EQ(after[r], (Row{before[r].sector, L"EDC/ECC succesfully regenerated", true, ROW_IMAGE_REGENERATED, false}));
    std::int64_t n = std::stoll(before[r].sector);
    // Row 0 is sector 151, since 150 is good, so its bytes start at offset 2352.
    std::uint8_t* sector = want_image.data() + (n - 150) * 2352;
    recoda::regenerate_sector(sector, recoda::SECTOR_MODE1);
  }
  EXPECT_TRUE(read_file(path) == want_image) << "only the checked rows' sectors changed, and each got its codes";
  EXPECT_TRUE(take_unexpected().empty());
}

namespace {
// Written on the scan thread and read by the test, hence atomic. It stays at -1 if no sector is
// examined after the stop is seen.
std::atomic<std::int64_t> first_examined_after_stop{-1};
std::atomic<HWND> stop_button{nullptr};
// Counting from 150 this is the 2001st sector, far enough in for a long run of rows to be under
// way.
constexpr std::int64_t kClickAt = 2150;
}  // namespace

TEST_F(ScanAtScale, StopWhileEverySectorIsStaleListsExactlyTheRowsFoundBeforeIt) {
  const std::int64_t count = 20000;
  std::wstring path = scratch_folder() + L"stale.bin";
  write_file(path, make_image(count, [](std::int64_t) { return Sector::Mode1BadData; }));
  drop_files(window, {path});
  first_examined_after_stop = -1;
  // The user clicks Stop while the scan thread keeps the window busy with rows;
  // the click is queued behind the scan's messages, as a real one would be.
  recoda::seams.scan_sector_done = [](std::int64_t sector) {
    // Runs on the scan thread and posts the click, so this thread does not wait for the window to
    // handle it.
    if (sector == kClickAt) PostMessageW(stop_button.load(), BM_CLICK, 0, 0);
    // Keeps the first sector at which the stop flag was seen; later ones do not overwrite it.
    if (recoda::scan_job.stop && first_examined_after_stop < 0) first_examined_after_stop = sector;
  };
  stop_button = nullptr;
  click(item(IDC_SCAN));
  // The Stop button exists once the click on Scan has returned. It has to be stored before the
  // scan reaches kClickAt, where the callback posts to it.
  stop_button = GetDlgItem(recoda::window_state().progress_window, IDC_STOP);
  ASSERT_NE(stop_button, nullptr);
  ASSERT_TRUE(pump_until([] { return !recoda::scan_thread_running; }, 60000));
  EXPECT_FALSE(IsWindow(recoda::window_state().progress_window));
  EXPECT_TRUE(IsWindowEnabled(window));

  // Rows 150, 151, ... in order: the scan ran past the click by at most one
  // batch of rows, and no sector examined after the stop is listed.
  std::vector<Row> rows = rows_of(list());
  // Every sector is bad and rows start at 150, so the row count gives the last sector: 2001 rows
  // end at 2150.
  std::int64_t last_listed = 149 + static_cast<std::int64_t>(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].sector, std::to_wstring(150 + r));
    ASSERT_EQ(rows[r].info, L"Mode 1 sector found");
  }
  // The click is posted after 2150 was examined, so that sector has to be listed.
  EXPECT_GE(last_listed, kClickAt);
  // Allows up to 512 rows past the click, ending no later than sector 2662, out of the 20000 that
  // a scan without Stop would list.
  EXPECT_LE(last_listed, kClickAt + 512);
  if (first_examined_after_stop >= 0) {
    // Equality is allowed because the sector in hand when the stop arrives may still be listed, as
    // 500 is in the Stop test above.
    EXPECT_LE(last_listed, first_examined_after_stop.load());
  }
}
