// The main window's state, kept in one object the window holds, and the few
// helpers every window module uses. Everything here is touched on the window
// thread only, unless said otherwise.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "image.h"
#include "image_mode.h"
#include "numbering.h"
#include "resource.h"

namespace recoda {

/// Private messages of the scan, always sent, never posted.
/// WM_SCAN_DONE: the scan thread ended (lParam SCAN_END_*), or Stop was pressed (0, 0).
/// WM_SCAN_PROGRESS: wParam the sector just examined, lParam the last sector.
/// WM_SCAN_ROWS: lParam points at the FoundRows the scan thread found since its
/// previous message; the window adds them as rows before it answers.
inline constexpr UINT WM_SCAN_DONE = WM_APP + 1;
inline constexpr UINT WM_SCAN_PROGRESS = WM_APP + 2;
inline constexpr UINT WM_SCAN_ROWS = WM_APP + 3;

/// lParam of the scan thread's own WM_SCAN_DONE, so the window can tell it from Stop.
inline constexpr LPARAM SCAN_END_NORMAL = 1;
inline constexpr LPARAM SCAN_END_READ_ERROR = 2;

/// Room for the longest path the system takes (32,767 characters and the
/// closing zero). A path box or drop is never cut to a shorter buffer: a cut
/// path can name another file, which a scan would list and Regenerate rewrite.
inline constexpr int PATH_CHARS = 32768;

/// "Software\Tamvik\Recoda" under HKEY_CURRENT_USER.
inline constexpr const wchar_t* REGISTRY_KEY = L"Software\\Tamvik\\Recoda";

/// The program's web page: the text of both link labels (without the scheme) and
/// the page the shell opens.
inline constexpr const wchar_t* WEB_ADDRESS = L"" RECODA_WEB_ADDRESS;

/// The program's module instance, for its resources.
extern HINSTANCE app_instance;
/// The program's one main window (null before it is made); its state is window_state().
extern HWND main_window;

/// What the main window keeps from one message to the next: what the user
/// chose, the image source it built for it, the running scan's dialog, and the
/// controls and handles it made. One object, made with each main window and
/// reached from it (its GWLP_USERDATA); it stays readable after the window is
/// destroyed, until the next main window is made.
struct WindowState {
  HWND window = nullptr;
  /// Path of the image the commands work on: written by Browse, by a drop, and
  /// from the path box at the start of Scan, Regenerate and Autodetect.
  wchar_t image_path[PATH_CHARS] = L"";
  /// Folder of the last image, with a trailing backslash; the open dialog's first folder.
  wchar_t image_folder[PATH_CHARS] = L"";
  /// Size of the image in bytes; 0 when Browse or a drop could not open the
  /// file, and for a cue sheet.
  std::uint64_t image_size = 0;
  /// The last sector Add sector takes: the image's or the disc's last, taken
  /// with image_size; the one before the first sector when there is none.
  std::int64_t image_last_sector = FIRST_SECTOR_NUMBER - 1;
  /// An ImageMode value: 0 unsupported, 1 or 2.
  std::int16_t image_mode = IMAGE_UNSUPPORTED;
  /// The image built for image_path by the last Browse, drop, Scan or
  /// Regenerate (open_image_source); `source_fresh` while the command that
  /// built it runs, so that the Autodetect it sends uses it rather than
  /// reading the sheet and opening every file again. Scan and Regenerate take
  /// its handles over; it holds none once their command has started.
  disc::Image source;
  std::wstring source_path;
  bool source_fresh = false;
  HWND progress_window = nullptr;
  bool scan_title_shown = false;
  /// The last percentage shown; deliberately kept from one scan to the next.
  std::uint64_t last_percent = 0;
  HWND tooltip_window = nullptr;
  HCURSOR link_cursor = nullptr;
  HMENU sector_menu = nullptr;
  HMENU loaded_menu = nullptr;  // menu 1000, whose first submenu is sector_menu
  /// The control that had the focus when the window last lost the activation.
  HWND focus_to_restore = nullptr;
  /// Regenerate is rewriting on the window thread; a close asked meanwhile
  /// (`close_asked`) stops it between two runs of sectors, and the window
  /// closes once what was written is on the disk.
  bool regenerating = false;
  bool close_asked = false;
};

/// The state of `window`, the main window (made by create_main_window).
WindowState& window_state(HWND window);
/// The state of the last main window made.
WindowState& window_state();
/// A fresh state for the main window `window`, kept in the window; the one
/// before it goes.
WindowState& make_window_state(HWND window);

/// The image `path` names (disc::open_image), opening what `want` asks for:
/// the one place the window builds one.
disc::Image open_image_source(const std::wstring& path, disc::Want want = disc::Want::Look,
                              plat::Access access = plat::Access::Read, plat::Hint hint = plat::Hint::None);

/// Folder of the running program's .exe, without a trailing backslash.
std::wstring program_folder();

/// The whole text of the path box (control 300), however long it is.
std::wstring path_box_text(HWND window);

/// Reads the path box into image_path. A text that would not fit leaves
/// image_path empty, so the file is not found rather than another one used.
void take_path_box(HWND window);

/// The folder part of `path` with a trailing backslash ("D:\img\game.bin" gives
/// "D:\img\"); a bare name gives "".
std::wstring folder_of(const std::wstring& path);

/// Decimal text to number as the C library's atoi reads it, but 64-bit and
/// without skipping blanks: an optional sign, then the leading digits; a text
/// that does not begin with a number gives 0. Saturates instead of overflowing.
std::int64_t decimal_value(const wchar_t* text);

/// Shows a message box owned by `owner` and returns the button pressed.
int message_box(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

/// The file-error box: caption "Error", stop icon.
void show_file_error(HWND owner, const wchar_t* text);

}  // namespace recoda
