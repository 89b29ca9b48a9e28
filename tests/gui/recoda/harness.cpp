/*
 * Lets a test drive the program's real windows from a single thread. A dialog watch posts each new
 * dialog to a hidden helper window, whose procedure records it and runs the oldest queued script,
 * so tests queue their answers before the action that opens the dialog. A timer on that window
 * cancels dialogs that stay open too long. The fixture resets the registry key, recorded calls and
 * queues, opens the main window, and afterwards reports leftovers. Other helpers build raw sectors
 * with right or deliberately wrong codes, and read or operate the list and its popup menu.
 */
#include "harness.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include "main_dialog.h"
#include "scan_window.h"
#include "seams.h"
#include "skin.h"

namespace gui {

// ------------------------------------------------------------------ dialogs

namespace {

// Posted to the helper with the dialog's handle in lparam.
constexpr UINT WM_RUN_SCRIPT = WM_APP + 50;
std::deque<Script> scripts;
std::vector<Seen> seen;
// Holds dialogs that found no script waiting and dialogs cancelled for staying open; whatever a
// test leaves here becomes a failure in TearDown.
std::vector<Seen> unexpected;
// When each dialog was handed to its script: one still open long after that is
// cancelled, so a test that goes wrong fails instead of hanging.
std::map<HWND, DWORD> handled_at;
constexpr DWORD kStuckAfterMs = 8000;
HWND helper = nullptr;

// The assignment through the base reference fills just the BoxView part; yes_no is then worked out
// here and needs both buttons present.
Seen describe(HWND dialog) {
  Seen s;
  static_cast<BoxView&>(s) = describe_box(dialog);
  s.yes_no = GetDlgItem(dialog, IDYES) && GetDlgItem(dialog, IDNO);
  return s;
}

// Runs from whichever message loop is active on the thread, including a dialog's own modal loop,
// so it still works while the test is blocked inside a click.
LRESULT CALLBACK helper_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    DWORD now = GetTickCount();
    for (auto it = handled_at.begin(); it != handled_at.end();) {
      if (!IsWindow(it->first)) {
        // erase returns the following entry, so the loop must not advance again on this path.
        it = handled_at.erase(it);
        continue;
      }
      // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
      // gives 0x200, that is 512 ms.
      if (now - it->second > kStuckAfterMs) {
        Seen s = describe(it->first);
        s.text += L" (still open: cancelled)";
        unexpected.push_back(s);
        PostMessageW(it->first, WM_COMMAND, IDCANCEL, 0);
        // Restarts the clock, so a dialog that ignores the cancel is reported again after another
        // 8 seconds and not on every 250 ms tick.
        it->second = now;
      }
      ++it;
    }
    return 0;
  }
  if (message == WM_RUN_SCRIPT) {
    auto dialog = reinterpret_cast<HWND>(lparam);
    // The message was posted, so the dialog may have closed before it arrived; such a dialog uses
    // up no script.
    if (!IsWindow(dialog)) return 0;
    handled_at[dialog] = GetTickCount();
    Seen s = describe(dialog);
    // Recorded before the script runs, since the script may change or close the dialog.
    seen.push_back(s);
    if (scripts.empty()) {
      unexpected.push_back(s);
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    } else {
      // Taken off the queue before it is called: a script that pumps messages can re-enter this
      // procedure for another dialog, which must find the next script at the front.
      Script script = std::move(scripts.front());
      scripts.pop_front();
      script(dialog);
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Scripts run from the helper's queue, once the dialog's own set-up is over.
void on_dialog(HWND window) {
  // The progress dialog is modeless and watched by the tests themselves.
  if (!GetDlgItem(window, IDC_SCAN_PROGRESS))
    PostMessageW(helper, WM_RUN_SCRIPT, 0, reinterpret_cast<LPARAM>(window));
}

// The watch lives as long as the test program: the windows of one test may
// still be closing when the next one starts.
void install_dialog_watch() {
  static DialogWatch* watch = nullptr;
  if (watch) return;
  WNDCLASSW helper_class{};
  helper_class.lpfnWndProc = helper_proc;
  helper_class.hInstance = GetModuleHandleW(nullptr);
  helper_class.lpszClassName = L"RecodaTestHelper";
  RegisterClassW(&helper_class);
  // A message-only window is never visible, yet receives posted messages and timers. It has to
  // exist before the watch is created, because on_dialog posts to it.
  helper = CreateWindowExW(0, L"RecodaTestHelper", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  SetTimer(helper, 1, 250, nullptr);
  watch = new DialogWatch(on_dialog);
  // The main window is looked up again for each message, so this one filter serves every window
  // the tests open in turn.
  set_message_filter([](MSG& message) {
    return recoda::main_window && IsWindow(recoda::main_window) && IsDialogMessageW(recoda::main_window, &message);
  });
}

}  // namespace

void expect_dialog(Script script) { scripts.push_back(std::move(script)); }

// The click is posted, not sent, so the script returns first and the dialog's own loop then
// handles the button.
Script press(int button) {
  return [button](HWND dialog) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  };
}

// The path is captured by value because the script runs later. The name box may be a combo box
// (cmb13) or a plain edit (edt1), so both are tried.
Script choose_file(const std::wstring& path) {
  return [path](HWND dialog) {
    HWND name_box = GetDlgItem(dialog, cmb13);
    if (!name_box) name_box = GetDlgItem(dialog, edt1);
    SetWindowTextW(name_box, path.c_str());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  };
}

std::vector<Seen> take_seen() { return std::exchange(seen, {}); }
std::vector<Seen> take_unexpected() { return std::exchange(unexpected, {}); }
size_t scripts_left() { return scripts.size(); }

// BM_CLICK is sent, so a command that opens a modal dialog does not return until that dialog
// closes; its script must already be queued. The ASSERT leaves this function, not the calling
// test.
void click(HWND button) {
  ASSERT_NE(button, nullptr);
  SendMessageW(button, BM_CLICK, 0, 0);
}

// ------------------------------------------------------------------ seams and fixture

std::vector<HelpCall> html_help_calls;
std::vector<PopupCall> help_popup_calls;
std::vector<std::wstring> web_pages;

namespace {

void record_html_help(HWND owner, const wchar_t* path) { html_help_calls.push_back({owner, path, {}}); }

void record_help_popup(HWND caller, const HH_POPUP& popup) {
  PopupCall call{caller, popup, {}};
  const wchar_t* text = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself and returns
  // its length. That text need not end in a null, hence the assign with n; when nothing is found,
  // call.text stays empty.
  int n = LoadStringW(popup.hinst, popup.idString, reinterpret_cast<LPWSTR>(&text), 0);
  if (n > 0) call.text.assign(text, static_cast<size_t>(n));
  help_popup_calls.push_back(call);
}

void record_web_page(HWND, const wchar_t* url) { web_pages.push_back(url); }

std::wstring current_directory() {
  wchar_t buffer[MAX_PATH] = L"";
  GetCurrentDirectoryW(MAX_PATH, buffer);
  return buffer;
}

}  // namespace

// The registry key and seams are put in place before the window opens, so start-up already runs
// against them. Queues are emptied so nothing from an earlier test answers or fails this one.
void RecodaTest::SetUp() {
  install_dialog_watch();
  start_directory = current_directory();
  delete_settings_key();
  DeleteFileW(recoda::skin_ini_path().c_str());  // left by a test that stopped half-way
  html_help_calls.clear();
  help_popup_calls.clear();
  web_pages.clear();
  // Starting from the defaults drops any seam an earlier test replaced; the three set below record
  // calls instead of opening help or a browser.
  recoda::seams = recoda::default_seams();
  recoda::seams.html_help = record_html_help;
  recoda::seams.help_popup = record_help_popup;
  recoda::seams.open_web_page = record_web_page;
  scripts.clear();
  take_seen();
  take_unexpected();
  open_window();
}

void RecodaTest::open_window() {
  window = recoda::create_main_window(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window, recoda::main_window);
  UpdateWindow(window);
  pump_for(20);
}

// Waits up to 30 seconds for the scan thread before destroying the window. A time-out counts as a
// failure, but closing still goes on. A second call finds a null window and destroys nothing.
void RecodaTest::close_window() {
  EXPECT_TRUE(pump_until([] { return !recoda::scan_thread_running; }, 30000));
  if (window && IsWindow(window)) DestroyWindow(window);
  window = nullptr;
  pump_for(20);
}

// The order matters: the window closes while the recording seams are still in place, and the
// working directory is put back before the scratch folders go, as Windows will not remove a
// process's current directory.
void RecodaTest::TearDown() {
  close_window();
  SetCurrentDirectoryW(start_directory.c_str());
  remove_scratch_folders();
  recoda::seams = recoda::default_seams();
  auto left = take_unexpected();
  for (const Seen& s : left) ADD_FAILURE() << "unexpected dialog: " << testing::PrintToString(s.caption) << " "
                                           << testing::PrintToString(s.text);
  EXPECT_EQ(scripts_left(), 0u) << "a dialog the test expected never opened";
  scripts.clear();
}

// ------------------------------------------------------------------ registry

void delete_settings_key() { RegDeleteTreeW(HKEY_CURRENT_USER, recoda::REGISTRY_KEY); }

// Returns false for a missing value, a type other than REG_SZ, or data over 2046 bytes, leaving
// the outputs untouched. Terminators are stripped from value but counted in stored_bytes: "ab"
// stored with its null gives 6.
bool read_registry_string(const wchar_t* name, std::wstring& value, DWORD* stored_bytes) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, recoda::REGISTRY_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  wchar_t buffer[1024] = L"";
  DWORD bytes = sizeof buffer - sizeof(wchar_t), type = 0;
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  if (stored_bytes) *stored_bytes = bytes;
  value.assign(buffer, bytes / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return true;
}

// Any type is accepted by the read and then checked, so a value of another type gives false; value
// means something only when true is returned.
bool read_registry_dword(const wchar_t* name, DWORD& value) {
  DWORD bytes = sizeof value, type = 0;
  return RegGetValueW(HKEY_CURRENT_USER, recoda::REGISTRY_KEY, name, RRF_RT_ANY, &type, &value, &bytes) ==
             ERROR_SUCCESS &&
         type == REG_DWORD;
}

void write_registry_raw(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, recoda::REGISTRY_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(key);
}

// ------------------------------------------------------------------ files

namespace {
std::vector<std::wstring> scratch_folders;
}  // namespace

std::wstring scratch_folder() {
  // The trailing backslash lets callers append a file name directly.
  std::wstring folder = make_temp_folder(L"recoda_gui_") + L"\\";
  scratch_folders.push_back(folder);
  return folder;
}

void remove_scratch_folders() {
  for (const std::wstring& folder : scratch_folders) remove_tree(folder);
  scratch_folders.clear();
}

// The file must already exist. Moving the pointer past the end changes nothing by itself;
// SetEndOfFile then makes that position the new length, so a smaller size would cut the file.
void lengthen_with_hole(const std::wstring& path, std::int64_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file));
  CloseHandle(file);
}

// Ends at the first failed or short write. The file is left in place, so the disk stays full until
// it is deleted.
void fill_disk(const std::wstring& filler) {
  HANDLE file = CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const Bytes page(4096, 0xFF);
  DWORD put = 0;
  while (WriteFile(file, page.data(), 4096, &put, nullptr) && put == 4096) {
  }
  CloseHandle(file);
}

namespace {

// Holds for 0 to 99: 59 becomes 5 * 16 + 9 = 0x59.
std::uint8_t bcd(int v) { return static_cast<std::uint8_t>((v / 10) * 16 + v % 10); }

}  // namespace

// Data is filled in first, then the codes are computed, and damage is done last; damaging earlier
// would give codes that match the changed bytes.
recoda::RawSector make_sector(std::int64_t n, Sector kind) {
  using namespace recoda;
  RawSector s{};
  auto fill = [&](size_t from, size_t to) {
    // The n >> 8 term keeps sectors 256 apart from being equal, since n * 7 alone repeats in a
    // byte. Sector 150 at offset 16 gets 1050 + 208 + 0 = 1258, stored as 0xEA.
    for (size_t i = from; i < to; ++i) s[i] = static_cast<std::uint8_t>(n * 7 + i * 13 + (n >> 8));
  };
  if (kind == Sector::Audio) {
    fill(0, RAW_SECTOR_SIZE);
    // A sync field begins with 0, so this byte keeps the filled data from ever passing for one.
    s[0] = 0x12;
    return s;
  }
  std::copy(SYNC_PATTERN.begin(), SYNC_PATTERN.end(), s.begin());
  // The address is minutes, seconds and frames at 75 frames a second: sector 162 gives 0, 2 and
  // 12, stored as 00 02 12.
  s[12] = bcd(static_cast<int>(n / 4500));
  s[13] = bcd(static_cast<int>(n / 75 % 60));
  s[14] = bcd(static_cast<int>(n % 75));
  switch (kind) {
    case Sector::Mode0:
      s[15] = 0;
      break;
    case Sector::Mode1:
    case Sector::Mode1BadData:
    case Sector::Mode1BadParity:
      s[15] = 1;
      fill(16, 2064);
      regenerate_sector(s.data(), SECTOR_MODE1);
      if (kind == Sector::Mode1BadData) s[700] ^= 0x5A;
      // Touches a parity byte and leaves the user data and EDC alone, so a check of the EDC by
      // itself still passes.
      if (kind == Sector::Mode1BadParity) s[ECC_P_OFFSET + 3] ^= 0x5A;
      break;
    case Sector::Form1:
    case Sector::Form1BadData:
    case Sector::Form1BadParity:
      s[15] = 2;
      // The four-byte subheader is stored twice, at 16-19 and again at 20-23.
      for (int copy = 0; copy < 2; ++copy) {
        s[16 + 4 * copy] = 1;
        s[17 + 4 * copy] = 0;
        s[18 + 4 * copy] = 0x08;
        s[19 + 4 * copy] = 0;
      }
      fill(24, 2072);
      regenerate_sector(s.data(), SECTOR_MODE2_FORM1);
      if (kind == Sector::Form1BadData) s[900] ^= 0x5A;
      if (kind == Sector::Form1BadParity) s[ECC_Q_OFFSET + 5] ^= 0x5A;
      break;
    case Sector::Form2:
    case Sector::Form2NoEdc:
    case Sector::Form2BadData:
      s[15] = 2;
      for (int copy = 0; copy < 2; ++copy) {
        s[16 + 4 * copy] = 1;
        s[17 + 4 * copy] = 1;
        s[18 + 4 * copy] = 0x20;
        s[19 + 4 * copy] = 0;
      }
      fill(24, 2348);
      s[FORM2_EDC_OFFSET] = 1;  // a Form 2 sector carries an EDC only when it is not all zero
      regenerate_sector(s.data(), SECTOR_MODE2_FORM2);
      // Must follow the regeneration, which would otherwise leave a computed EDC here.
      if (kind == Sector::Form2NoEdc) std::fill(s.begin() + FORM2_EDC_OFFSET, s.end(), 0);
      if (kind == Sector::Form2BadData) s[1500] ^= 0x5A;
      break;
    case Sector::Audio:
      break;
  }
  return s;
}

std::vector<std::uint8_t> make_image(std::int64_t count, const std::function<Sector(std::int64_t)>& kind_of) {
  std::vector<std::uint8_t> image;
  image.reserve(static_cast<size_t>(count) * recoda::RAW_SECTOR_SIZE);
  // kind_of receives disc sector numbers, so the first sector in the image is 150, not 0.
  for (std::int64_t n = 150; n < 150 + count; ++n) {
    recoda::RawSector s = make_sector(n, kind_of(n));
    image.insert(image.end(), s.begin(), s.end());
  }
  return image;
}

std::vector<std::uint8_t> sector_bytes(const std::vector<std::uint8_t>& image, std::int64_t n) {
  // n must be a sector of the image, 150 or above: sector 153 starts at 3 * 2352 = 7056. Images
  // with subchannel bytes have another stride and do not fit.
  size_t at = static_cast<size_t>(n - 150) * recoda::RAW_SECTOR_SIZE;
  return {image.begin() + at, image.begin() + at + recoda::RAW_SECTOR_SIZE};
}

// ------------------------------------------------------------------ the sector list

std::vector<Row> rows_of(HWND list) {
  std::vector<Row> rows;
  int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int r = 0; r < count; ++r) {
    Row row;
    wchar_t text[256];
    for (int column = 0; column < 2; ++column) {
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = 256;
      // Cleared so that a failed read gives an empty cell, not the previous cell's text.
      text[0] = L'\0';
      SendMessageW(list, LVM_GETITEMTEXTW, r, reinterpret_cast<LPARAM>(&item));
      (column == 0 ? row.sector : row.info) = text;
    }
    LVITEMW item{};
    item.mask = LVIF_IMAGE | LVIF_STATE;
    item.iItem = r;
    item.stateMask = LVIS_STATEIMAGEMASK | LVIS_SELECTED;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // The state image index sits in bits 12 to 15; a check box uses 1 for clear and 2 for checked,
    // so 0x2000 >> 12 == 2 is a checked row.
    row.checked = ((item.state & LVIS_STATEIMAGEMASK) >> 12) == 2;
    row.selected = (item.state & LVIS_SELECTED) != 0;
    row.image = item.iImage;
    rows.push_back(row);
  }
  return rows;
}

void set_checked(HWND list, int row, bool checked) {
  LVITEMW item{};
  // The mask confines the change to the check box, so the row's selection stays as it is.
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
  SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

void set_selected(HWND list, int row, bool selected) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  item.state = selected ? LVIS_SELECTED : 0;
  SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

POINT row_point(HWND list, int row) {
  RECT rect{};
  // On the way in, left says which rectangle is wanted; the reply overwrites it with a coordinate.
  rect.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
  POINT p = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  ClientToScreen(list, &p);
  return p;
}

// A command that was not recorded counts as disabled, so a menu that never opened also gives
// false; look at shown to tell the two apart.
bool MenuShown::is_enabled(UINT command) const {
  for (const auto& [id, on] : enabled)
    if (id == command) return on;
  return false;
}

namespace {

// Points at the local result of use_menu while that call waits, and is null otherwise.
MenuShown* menu_record = nullptr;
wchar_t menu_key = 0;
int menu_ticks = 0;

// Called from the menu's own modal loop, while use_menu is blocked in SendMessageW. The class
// #32768 is the system's popup menu window.
void CALLBACK menu_timer(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND menu = FindWindowW(L"#32768", nullptr);
  if (!menu || !IsWindowVisible(menu)) {
    // At 15 ms a tick this gives up after about 3 seconds without a menu.
    if (++menu_ticks > 200) KillTimer(nullptr, timer);
    return;
  }
  // Stopped before any key is posted, so a later tick cannot type into the menu again.
  KillTimer(nullptr, timer);
  menu_record->shown = true;
  for (UINT id = IDM_CHECK_ALL; id <= IDM_CLEAR_LIST; ++id) {
    // For a command the menu lacks, GetMenuState returns -1, which has the grayed bits set and so
    // is recorded as disabled.
    UINT state = GetMenuState(recoda::window_state().sector_menu, id, MF_BYCOMMAND);
    menu_record->enabled.push_back({id, (state & (MF_GRAYED | MF_DISABLED)) == 0});
  }
  if (menu_key)
    PostMessageW(menu, WM_CHAR, menu_key, 0);
  else
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
}

}  // namespace

MenuShown use_menu(HWND list, POINT screen, wchar_t mnemonic, bool keyboard) {
  MenuShown shown;
  menu_record = &shown;
  menu_key = mnemonic;
  menu_ticks = 0;
  // Started before the message is sent, because the send does not return until the menu closes.
  // With no window, SetTimer picks the id, which is needed to stop it.
  UINT_PTR timer = SetTimer(nullptr, 0, 15, menu_timer);
  // A position of -1, -1 marks the keyboard's menu key. The WORD casts keep the low 16 bits, so
  // negative coordinates on a second monitor survive: -5 travels as 0xFFFB.
  LPARAM where = keyboard ? static_cast<LPARAM>(0xFFFFFFFF)
                          : MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
  SendMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), where);
  // Needed when no menu opened: a timer still running would later write through menu_record after
  // shown is gone.
  KillTimer(nullptr, timer);
  pump_for(40);  // the chosen command comes back to the list as a posted WM_COMMAND
  menu_record = nullptr;
  return shown;
}

}  // namespace gui
