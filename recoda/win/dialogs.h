// The small windows that hang off the main window: the scan's progress dialog,
// the About box, and the Help command.
#pragma once

#include <windows.h>

namespace recoda {

/// Colour of the About box's web link now.
extern COLORREF about_link_color;
inline constexpr COLORREF ABOUT_LINK_REST = RGB(0, 0, 128);
inline constexpr COLORREF ABOUT_LINK_HOT = RGB(0, 0, 255);

/// IDD_PROGRESS: disables its owner while it exists; Stop sends WM_SCAN_DONE to
/// the owner, which destroys the dialog.
INT_PTR CALLBACK progress_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

/// IDD_ABOUT: the About text, the bold title and the live web link.
INT_PTR CALLBACK about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

/// The About text resource (900) as the box shows it.
const char* about_text();

/// Help (command 403): opens "Recoda.chm" from the program's own folder.
void open_help(HWND owner);

}  // namespace recoda
