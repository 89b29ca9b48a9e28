// Module state of the regenerator window program and the few helpers every
// window module uses. One instance of each thing, for the life of the program;
// everything here is touched on the window thread only, unless said otherwise.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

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

extern HINSTANCE app_instance;
extern HWND main_window;
extern wchar_t image_path[PATH_CHARS];
extern wchar_t image_folder[PATH_CHARS];
/// Size of the image in bytes; 0 when Browse or a drop could not open the file,
/// and for a cue sheet.
extern std::uint64_t image_size;
/// The last sector Add sector takes: the image's or the disc's last, taken with
/// image_size; 149 when there is none.
extern std::int64_t image_last_sector;
/// An ImageMode value: 0 unsupported, 1 or 2.
extern std::int16_t image_mode;
extern HWND progress_window;
extern bool scan_title_shown;
/// The last percentage shown; deliberately kept from one scan to the next.
extern std::uint64_t last_percent;
extern HWND tooltip_window;
extern HCURSOR link_cursor;
extern HMENU sector_menu;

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
