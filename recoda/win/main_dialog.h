// Program start and the main window: the dialog template IDD_MAIN with the
// program's own window class "Recoda", its initialisation, command dispatch,
// Browse, dropped files, the scan messages and closing.
#pragma once

#include <windows.h>

namespace recoda {

/// Steps 1 to 3 of the program start: common controls, the "Recoda" class, the
/// main window from IDD_MAIN, shown with `show`. Returns the main window. Module
/// state starts afresh, so a test may open the window more than once.
HWND create_main_window(HINSTANCE instance, int show);

/// The message loop, with the dialog manager's keyboard handling for the main
/// window; returns the quit message's code.
int run_message_loop();

/// The whole program: create_main_window, then the message loop.
int run_program(HINSTANCE instance);

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

/// Tooltips of the main window's controls. With `subclass` the tooltip
/// subclasses the control to see its mouse messages; without it the control's
/// own procedure must relay them (TTM_RELAYEVENT).
HWND create_tooltips(HWND window);
void add_tooltip(HWND window, HWND tooltips, HWND control, const wchar_t* text, bool subclass = true);

}  // namespace recoda
