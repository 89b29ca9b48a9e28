/*
 * Keeps the main window's state and supplies the helpers the window code shares: opening images,
 * reading and splitting paths, parsing numbers, showing messages. One owning pointer holds the
 * state, and the window's user data only borrows it, so both change together in make_window_state.
 * The table of replaceable calls is filled here with the real implementations.
 */
#include "app.h"

#include <htmlhelp.h>
#include <shellapi.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "recoda_messages.h"
#include "seams.h"
#include "text.h"

namespace recoda {

HINSTANCE app_instance = nullptr;
HWND main_window = nullptr;

namespace {
// Starts with an object rather than null, so window_state() has something to return before the
// first window is made.
std::unique_ptr<WindowState> current_state = std::make_unique<WindowState>();
}  // namespace

WindowState& make_window_state(HWND window) {
  // Frees the previous state, so references taken from it must not be used after this call.
  current_state = std::make_unique<WindowState>();
  current_state->window = window;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(current_state.get()));
  return *current_state;
}

WindowState& window_state(HWND window) {
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The user data is zero until make_window_state has stored the pointer, so an earlier message
  // gets the current state instead.
  return state ? *state : *current_state;
}

WindowState& window_state() { return *current_state; }

disc::Image open_image_source(const std::wstring& path, disc::Want want, plat::Access access, plat::Hint hint) {
  // Runs before the opening, so the hook also hears of paths that then fail to open.
  if (seams.image_source_opened) seams.image_source_opened(path);
  return disc::open_image(plat::wide_to_utf8(path), want, access, hint);
}

std::wstring program_folder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return L".";
    // A cut name returns the full buffer size, so only a smaller count proves the name whole: 260
    // in a 260-character buffer means another try with 520.
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      size_t cut = path.find_last_of(L"\\/");
      return cut == std::wstring::npos ? L"." : path.substr(0, cut);
    }
    buffer.resize(buffer.size() * 2);  // long paths: grow until the name fits
  }
}

std::wstring path_box_text(HWND window) {
  HWND box = GetDlgItem(window, IDC_IMAGE_PATH);
  // The extra character is room for the closing zero; the second resize drops it and keeps only
  // what was really copied.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(box, text.data(), static_cast<int>(text.size()))));
  return text;
}

void take_path_box(HWND window) {
  std::wstring text = path_box_text(window);
  // The longest text kept is 32,767 characters, which leaves the last element for the zero written
  // below.
  if (text.size() >= PATH_CHARS) text.clear();
  wchar_t* path = window_state(window).image_path;
  std::copy(text.begin(), text.end(), path);
  path[text.size()] = L'\0';
}

std::wstring folder_of(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return L"";
  // The last separator always becomes a backslash: "D:/img/game.bin" gives "D:/img\".
  return path.substr(0, cut) + L"\\";
}

std::int64_t decimal_value(const wchar_t* text) {
  bool negative = false;
  if (*text == L'+' || *text == L'-') negative = *text++ == L'-';
  // Exact for every 64-bit number, so a row's number reads back as it was
  // written; longer numbers stop at the largest.
  constexpr std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative range reaches one further than the positive one.
  const std::uint64_t limit = negative ? largest + 1 : largest;
  std::uint64_t value = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    const auto digit = static_cast<std::uint64_t>(*text - L'0');
    // Tested before multiplying, so nothing overflows. With 922337203685477580 read and a positive
    // limit, a next digit 7 gives exactly the limit, while 8 exceeds the bound and saturates;
    // further digits then stay there.
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  // Negated while unsigned, because the magnitude of the smallest number, 2^63, has no positive
  // signed form.
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

int message_box(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  return MessageBoxW(owner, text, caption, type);
}

void show_file_error(HWND owner, const wchar_t* text) {
  message_box(owner, text, plat::utf8_to_wide(msg::kCaptionError).c_str(), MB_OK | MB_ICONSTOP);
}

namespace {

// HTML Help lives in hhctrl.ocx, which not every system has; without it Help
// quietly does nothing. It is taken from the system folder only, never from
// beside the program, where any unpacked download could stand in for it.
using HtmlHelpFn = HWND(WINAPI*)(HWND, LPCWSTR, UINT, DWORD_PTR);
HtmlHelpFn html_help_function() {
  // Being static, the load is tried once; a failure is remembered too, and the module stays
  // loaded.
  static HMODULE module = LoadLibraryExW(L"hhctrl.ocx", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module ? reinterpret_cast<HtmlHelpFn>(reinterpret_cast<void*>(GetProcAddress(module, "HtmlHelpW"))) : nullptr;
}

void real_html_help(HWND owner, const wchar_t* path) {
  if (HtmlHelpFn fn = html_help_function()) fn(owner, path, HH_DISPLAY_TOPIC, 0);
}

void real_help_popup(HWND caller, const HH_POPUP& popup) {
  if (HtmlHelpFn fn = html_help_function())
    fn(caller, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
}

void real_open_web_page(HWND owner, const wchar_t* url) {
  ShellExecuteW(owner, nullptr, url, nullptr, nullptr, SW_SHOWNORMAL);
}

ScanResult real_scan_core(const std::vector<plat::FileHandle>& files, const std::vector<disc::Extent>& extents,
                          const ScanSettings& settings, const ScanCallbacks& callbacks) {
  return scan_extents(files, extents, settings, callbacks);
}

}  // namespace

Seams default_seams() {
  // The initialisers are positional, so they must keep the order of the fields in Seams.
  return Seams{real_html_help, real_help_popup, real_open_web_page, real_scan_core, nullptr, nullptr, nullptr, nullptr};
}

Seams seams = default_seams();

}  // namespace recoda
