// The settings kept in the registry under HKEY_CURRENT_USER\Software\Tamvik\Recoda
// ("ImagePath", "ScanningMode", "Mode2Form2Fix"), the four registry routines and
// the Settings dialog.
#pragma once

#include <windows.h>

#include "scan.h"

namespace recoda {

/// 1: Fast mode scanning (EDC only); 0: Secure mode scanning (EDC, P and Q).
extern DWORD fast_scanning;
/// Nonzero: Mode 2 Form 2 sectors are checked during a scan.
extern DWORD fix_mode2_form2;
/// What the scan thread reads before each sector; kept equal to the two values
/// above by load_settings and by OK in the Settings dialog.
extern ScanSettings scan_settings;

/// Creates or opens `key` and sets `name` to `text` as REG_SZ, stored without
/// its terminating zero. Returns 1, or 0 when nothing could be written.
int registry_write_string(const wchar_t* key, const wchar_t* name, const wchar_t* text);

/// Creates or opens `key` and sets `name` to a 4-byte REG_DWORD. Returns 1 or 0.
int registry_write_dword(const wchar_t* key, const wchar_t* name, DWORD value);

/// Reads `name` into `buffer` of `capacity` characters: at most capacity - 1 are
/// kept (a longer value is cut) and a zero follows them. A missing key or value
/// leaves `buffer` as it was. Returns 1.
int registry_read_string(const wchar_t* key, const wchar_t* name, wchar_t* buffer, DWORD capacity);

/// Reads 4 bytes of `name` into `dest`; a missing key or value leaves it. Returns 1.
int registry_read_dword(const wchar_t* key, const wchar_t* name, DWORD* dest);

/// Reads "ScanningMode" (exactly "Secure" means secure, anything else fast) and
/// "Mode2Form2Fix" into the settings.
void load_settings();

/// Writes both scan settings: "Fast" or "Secure", and the Form 2 value.
void save_settings();

/// The Settings dialog (IDD_SETTINGS), shown modally by the main window.
INT_PTR CALLBACK settings_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace recoda
