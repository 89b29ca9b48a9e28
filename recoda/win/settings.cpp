#include "settings.h"

#include <cwchar>
#include <string>
#include <vector>

#include "app.h"
#include "seams.h"

namespace recoda {

DWORD fast_scanning = 1;
DWORD fix_mode2_form2 = 0;
ScanSettings scan_settings;

namespace {

// Context help of the Settings dialog: control, topic. WinHelp, which once
// showed these topics from DLGHLP.HLP, is gone from current Windows; the topics
// are the program's own strings (IDS_HELP_TOPIC + topic), shown as HTML Help
// text pop-ups.
const DWORD settings_help_ids[] = {IDC_FAST_SCANNING, 1, IDC_SECURE_SCANNING, 2, IDC_FIX_MODE2_FORM2, 3, 0, 0};

// The pop-up for `control`, under it and centred on it as WinHelp placed its own.
void show_help_topic(HWND control, int control_id) {
  for (const DWORD* entry = settings_help_ids; entry[0] != 0; entry += 2) {
    if (entry[0] != static_cast<DWORD>(control_id)) continue;
    RECT box{};
    GetWindowRect(control, &box);
    HH_POPUP popup{};
    popup.cbStruct = sizeof popup;
    popup.hinst = app_instance ? app_instance : GetModuleHandleW(nullptr);
    popup.idString = IDS_HELP_TOPIC + entry[1];
    popup.pt = {(box.left + box.right) / 2, box.bottom + 2};
    popup.clrForeground = static_cast<COLORREF>(-1);
    popup.clrBackground = static_cast<COLORREF>(-1);
    popup.rcMargins = {-1, -1, -1, -1};
    seams.help_popup(control, popup);
    return;
  }
}

// Must run after each change to the two DWORDs. Any nonzero value counts as on, so a stored 2
// becomes true.
void publish_scan_settings() {
  scan_settings.fast_scanning = fast_scanning != 0;
  scan_settings.fix_mode2_form2 = fix_mode2_form2 != 0;
}

int write_value(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
  HKEY handle;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &handle, nullptr) != ERROR_SUCCESS)
    return 0;
  // The key is closed before the result is judged, so a failed write leaks no handle.
  LONG rc = RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS ? 1 : 0;
}

}  // namespace

int registry_write_string(const wchar_t* key, const wchar_t* name, const wchar_t* text) {
  // The registry adds the terminating zero to a string whose given length stops
  // just before it; with a non-zero character behind the text it stores exactly
  // the characters given.
  std::wstring data(text);
  // Taken before the extra character is added: "Fast" gives 4, so 8 bytes are stored and the full
  // stop behind them is not.
  size_t length = data.size();
  data.push_back(L'.');
  return write_value(key, name, REG_SZ, data.c_str(), static_cast<DWORD>(length * sizeof(wchar_t)));
}

int registry_write_dword(const wchar_t* key, const wchar_t* name, DWORD value) {
  return write_value(key, name, REG_DWORD, &value, sizeof value);
}

int registry_read_string(const wchar_t* key, const wchar_t* name, wchar_t* buffer, DWORD capacity) {
  if (capacity == 0) return 1;
  HKEY handle;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return 1;
  // Read the whole value into a buffer of its own size first, so a value longer
  // than `buffer` is cut rather than refused or written past the end.
  DWORD bytes = 0;
  if (RegQueryValueExW(handle, name, nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS) {
    // The division rounds down and the extra character makes up for it: 7 bytes give 3 + 1
    // characters, room for 8 bytes. A value that grows between the two queries makes the second
    // one fail, and `buffer` stays untouched.
    std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = bytes;
    if (RegQueryValueExW(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &got) ==
        ERROR_SUCCESS) {
      size_t chars = got / sizeof(wchar_t);
      // Leaves room for the zero: with a capacity of 10 at most 9 characters are copied. Capacity
      // 0 has already returned, so the subtraction cannot wrap.
      if (chars > capacity - 1) chars = capacity - 1;
      wmemcpy(buffer, data.data(), chars);
      buffer[chars] = L'\0';
    }
  }
  RegCloseKey(handle);
  return 1;
}

int registry_read_dword(const wchar_t* key, const wchar_t* name, DWORD* dest) {
  HKEY handle;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return 1;
  // `bytes` goes in as the room available and comes back as the size found. A longer value fails
  // the query and a shorter one fails the comparison, so `dest` changes only for exactly 4 bytes.
  DWORD value = 0, bytes = sizeof value;
  if (RegQueryValueExW(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes) ==
          ERROR_SUCCESS &&
      bytes == sizeof value)
    *dest = value;
  RegCloseKey(handle);
  return 1;
}

void load_settings() {
  wchar_t mode[10] = L"";
  registry_read_string(REGISTRY_KEY, L"ScanningMode", mode, 10);
  fast_scanning = wcscmp(mode, L"Secure") == 0 ? 0 : 1;
  // A missing value leaves the current setting standing, as the read then does not write to it.
  registry_read_dword(REGISTRY_KEY, L"Mode2Form2Fix", &fix_mode2_form2);
  publish_scan_settings();
}

void save_settings() {
  registry_write_string(REGISTRY_KEY, L"ScanningMode", fast_scanning ? L"Fast" : L"Secure");
  registry_write_dword(REGISTRY_KEY, L"Mode2Form2Fix", fix_mode2_form2);
}

INT_PTR CALLBACK settings_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      CheckDlgButton(dialog, fast_scanning ? IDC_FAST_SCANNING : IDC_SECURE_SCANNING, BST_CHECKED);
      if (fix_mode2_form2) CheckDlgButton(dialog, IDC_FIX_MODE2_FORM2, BST_CHECKED);
      return TRUE;
    case WM_COMMAND:
      if (wparam == IDOK) {
        fast_scanning = IsDlgButtonChecked(dialog, IDC_FAST_SCANNING) == BST_CHECKED ? 1 : 0;
        fix_mode2_form2 = IsDlgButtonChecked(dialog, IDC_FIX_MODE2_FORM2) == BST_CHECKED ? 1 : 0;
        publish_scan_settings();
        save_settings();
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (wparam == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    case WM_HELP: {
      auto* info = reinterpret_cast<const HELPINFO*>(lparam);
      if (info->iContextType == HELPINFO_WINDOW && info->hItemHandle != dialog)
        show_help_topic(static_cast<HWND>(info->hItemHandle), info->iCtrlId);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace recoda
