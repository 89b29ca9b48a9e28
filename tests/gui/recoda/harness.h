// Drives the real windows of the regenerator in the test's own process: opens the
// main window, pumps its messages, answers dialogs and message boxes as they
// open, drops files, opens the sector list's popup menu, makes raw images and
// writes screenshots. Everything runs on the test's thread, the window thread.
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <htmlhelp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app.h"
#include "sector_codec.h"
#include "window_test.h"

namespace gui {

// Pumping (pump_until, pump_for, run_later), drops, files, mounts and
// screenshots are the window-test library's; the pumps here take the main
// window's dialog keyboard handling as a user's keys get it.

// ------------------------------------------------------------------ dialogs

/// What a dialog or message box showed when it opened.
struct Seen : BoxView {
  bool yes_no = false;  // has Yes and No buttons
};

/// Acts on a dialog once it is up; runs on the window thread inside its modal loop.
using Script = std::function<void(HWND dialog)>;

/// Queues `script` for the next dialog or message box that opens.
void expect_dialog(Script script);

/// Scripts for message boxes: press a button.
Script press(int button);

/// A script for the open dialog: fills its name box with `path` and presses Open.
Script choose_file(const std::wstring& path);

/// Every dialog and box seen since the last take_seen(), in order.
std::vector<Seen> take_seen();

/// Dialogs that opened with no script queued (they were cancelled); tests end
/// with this empty.
std::vector<Seen> take_unexpected();

/// Scripts still queued (a dialog that was expected never opened).
size_t scripts_left();

/// Clicks a button the way a mouse click does and returns once its command ran.
void click(HWND button);

// ------------------------------------------------------------------ the main window

/// The main window, opened fresh for each test with no registry key, default
/// seams recorded, and the working directory put back afterwards.
class RecodaTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  HWND item(int id) const { return GetDlgItem(window, id); }
  HWND list() const { return item(IDC_SECTOR_LIST); }

  /// Opens the main window (again): for tests that first prepare the registry.
  void open_window();
  void close_window();

  HWND window = nullptr;
  std::wstring start_directory;
};

/// Calls the tests saw through the seams.
struct HelpCall {
  HWND window;
  std::wstring path;
  std::vector<DWORD> ids;
};
extern std::vector<HelpCall> html_help_calls;
/// A help pop-up the program asked for, with the text its string resource holds.
struct PopupCall {
  HWND window;
  HH_POPUP popup;
  std::wstring text;
};
extern std::vector<PopupCall> help_popup_calls;
extern std::vector<std::wstring> web_pages;

// ------------------------------------------------------------------ registry

void delete_settings_key();
/// Reads a REG_SZ value as stored; `stored_bytes` receives its raw data length.
bool read_registry_string(const wchar_t* name, std::wstring& value, DWORD* stored_bytes = nullptr);
bool read_registry_dword(const wchar_t* name, DWORD& value);
/// Raw write of a value as any type, bytes as given.
void write_registry_raw(const wchar_t* name, DWORD type, const void* data, DWORD bytes);

// ------------------------------------------------------------------ files

/// A fresh folder under the temporary folder for this test program, ending in "\";
/// removed with everything in it when the test ends.
std::wstring scratch_folder();
void remove_scratch_folders();
/// Makes the file `size` bytes long; what lies past its old end is a hole,
/// which a sparse file system gives no room until it is written. A failure
/// fails the test.
void lengthen_with_hole(const std::wstring& path, std::int64_t size);
/// Writes the new file `filler` page by page until its disk has no room left.
void fill_disk(const std::wstring& filler);
/// What one sector of a generated image is.
enum class Sector {
  Mode1,
  Form1,
  Form2,
  Form2NoEdc,   // Form 2 with EDC bytes 00 00 00 00
  Audio,        // no sync field
  Mode0,        // sync field, mode byte 0
  Mode1BadData, // Mode 1 with changed user data: EDC wrong
  Form1BadData,
  Form2BadData,
  Mode1BadParity,  // Mode 1 with a wrong P byte only: EDC right
  Form1BadParity,
};

/// The bytes of sector `n` of that kind (data derived from n, codes right unless
/// the kind says otherwise).
recoda::RawSector make_sector(std::int64_t n, Sector kind);

/// An image of `count` sectors (numbers from 150): `kind_of(n)` for each.
std::vector<std::uint8_t> make_image(std::int64_t count, const std::function<Sector(std::int64_t)>& kind_of);

/// Sector n's 2352 bytes out of an image's bytes.
std::vector<std::uint8_t> sector_bytes(const std::vector<std::uint8_t>& image, std::int64_t n);

// ------------------------------------------------------------------ the sector list

struct Row {
  std::wstring sector;
  std::wstring info;
  bool checked;
  int image;
  bool selected;
  bool operator==(const Row&) const = default;
};
std::vector<Row> rows_of(HWND list);
void set_checked(HWND list, int row, bool checked);
void set_selected(HWND list, int row, bool selected);
/// The screen point in the middle of a row's first column.
POINT row_point(HWND list, int row);

/// What the popup menu showed: the enabled state of commands 406-413.
struct MenuShown {
  bool shown = false;
  std::vector<std::pair<UINT, bool>> enabled;  // command, enabled
  bool is_enabled(UINT command) const;
};

/// Right-clicks the list at `screen` (or presses the menu key when `keyboard`),
/// then chooses the item with `mnemonic` (0: closes the menu with Escape).
/// Returns after the chosen command ran.
MenuShown use_menu(HWND list, POINT screen, wchar_t mnemonic, bool keyboard = false);

}  // namespace gui
