// Times a scan driven through the real window (Scan clicked to the progress
// dialog's end) against `recoda-cli scan` with the same settings on the same
// generated image, both under the same system (Wine here). Prints figures only.
//
// Also times Regenerate of every listed row against `recoda-cli fix`
// (--regenerate; with --screenshots it writes what the window shows during and
// after the first Regenerate), how soon a real click on Stop closes the
// progress dialog while every sector is bad (--stop), and each command of the
// list's popup menu on a list of N rows (--commands N; no image needed), the
// selections a user makes on N rows most of which are selected (--selections
// N: a click after Invert selection, Shift+End, Home, Shift+click from the
// first row to the last, Ctrl+click, Space), and how soon a real click on the
// title bar's close box ends a Regenerate of every listed row and closes the
// window (--close).
//
// Usage: recoda_gui_bench [--regenerate [--screenshots] | --stop | --close | --commands N | --selections N]
//                         [--secure] [--form2] [--megabytes N | --sectors N]
//                         [--bad-every K] [--runs R] [--cli PATH]
// Figures are medians of the runs (3 unless --runs says otherwise).
// The image (N MB, default 700; every K-th sector bad, default 100) is made once
// in the temporary folder and kept for later runs.
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "main_dialog.h"
#include "scan.h"
#include "scan_window.h"
#include "seams.h"
#include "sector_codec.h"
#include "sector_list.h"
#include "settings.h"
#include "window_test.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

recoda::RawSector mode1_sector(std::int64_t n) {
  recoda::RawSector s{};
  std::copy(recoda::SYNC_PATTERN.begin(), recoda::SYNC_PATTERN.end(), s.begin());
  auto bcd = [](int v) { return static_cast<std::uint8_t>((v / 10) * 16 + v % 10); };
  s[12] = bcd(static_cast<int>(n / 4500));
  s[13] = bcd(static_cast<int>(n / 75 % 60));
  s[14] = bcd(static_cast<int>(n % 75));
  s[15] = 1;
  std::uint32_t x = static_cast<std::uint32_t>(n) * 2654435761u;
  for (size_t i = 16; i < 2064; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<std::uint8_t>(x >> 24);
  }
  recoda::regenerate_sector(s.data(), recoda::SECTOR_MODE1);
  return s;
}

// Writes the image unless one of the right size is already there; returns the
// number of bad sectors in it.
std::int64_t make_image(const std::wstring& path, std::int64_t sectors, std::int64_t bad_every) {
  std::int64_t bad = (sectors + bad_every - 2) / bad_every;  // sectors 150 + k*bad_every - 1 ...
  bad = 0;
  for (std::int64_t i = 0; i < sectors; ++i)
    if (i % bad_every == bad_every - 1) ++bad;
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info) &&
      ((static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) ==
          sectors * static_cast<std::int64_t>(recoda::RAW_SECTOR_SIZE))
    return bad;
  std::printf("making %.0f MB image ...\n", sectors * 2352.0 / 1e6);
  std::fflush(stdout);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  std::vector<std::uint8_t> chunk;
  for (std::int64_t i = 0; i < sectors; ++i) {
    recoda::RawSector s = mode1_sector(150 + i);
    if (i % bad_every == bad_every - 1) s[100] ^= 0x5A;  // user data changed, codes stale
    chunk.insert(chunk.end(), s.begin(), s.end());
    if (chunk.size() >= (8u << 20) || i + 1 == sectors) {
      DWORD written = 0;
      WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr);
      chunk.clear();
    }
  }
  CloseHandle(file);
  return bad;
}

void pump_until(bool (*done)()) {
  MSG m;
  while (!done()) {
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) continue;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

struct GuiRun {
  double seconds;
  int rows;
};

int list_rows(HWND window) {
  return static_cast<int>(SendDlgItemMessageW(window, IDC_SECTOR_LIST, 0x1004 /* LVM_GETITEMCOUNT */, 0, 0));
}

GuiRun scan_in_window(HWND window, const std::wstring& path) {
  SetDlgItemTextW(window, IDC_IMAGE_PATH, path.c_str());
  auto start = Clock::now();
  SendMessageW(GetDlgItem(window, IDC_SCAN), BM_CLICK, 0, 0);
  pump_until([] { return !recoda::scan_thread_running && !IsWindow(recoda::window_state().progress_window); });
  return {seconds_since(start), list_rows(window)};
}

double run_cli(const std::wstring& cli, const std::wstring& verb, const std::wstring& path, bool secure, bool form2) {
  std::wstring command = L"\"" + cli + L"\" " + verb;
  if (secure) command += L" --secure";
  if (form2) command += L" --form2";
  command += L" \"" + path + L"\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = null_out;
  startup.hStdError = null_out;
  startup.hStdInput = nullptr;
  PROCESS_INFORMATION process{};
  auto start = Clock::now();
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(null_out);
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  double seconds = seconds_since(start);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(null_out);
  return seconds;
}

std::wstring exe_folder() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  std::wstring path(buffer, n);
  return path.substr(0, path.find_last_of(L"\\/"));
}

// ---------------------------------------------------------------- Regenerate

// Regenerate of every listed row on a fresh copy of the image, against
// `recoda-cli fix` on another fresh copy.
void bench_regenerate(HWND window, const std::wstring& cli, const std::wstring& image, int runs, bool screenshots) {
  std::wstring copy = image + L".regen.bin";
  std::vector<double> guis, fixes;
  // One scan lists the rows; every run rewrites them in a fresh copy. (A new
  // scan would first empty the list, which under Wine takes time with the
  // square of its rows.)
  CopyFileW(image.c_str(), copy.c_str(), FALSE);
  scan_in_window(window, copy);
  int rows = list_rows(window);
  SendDlgItemMessageW(window, IDC_SECTOR_LIST, WM_COMMAND, IDM_CHECK_ALL, 0);
  for (int r = 0; r < runs; ++r) {
    CopyFileW(image.c_str(), copy.c_str(), FALSE);
    // Another window covers the main window, then goes, while the Regenerate
    // runs: the main window must paint what was uncovered.
    std::atomic<bool> running{true}, watched{false};
    std::thread watcher;
    if (screenshots && r == 0) {
      watcher = std::thread([&] {
        Sleep(300);
        RECT box{};
        GetWindowRect(window, &box);
        HWND cover = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"cover", WS_POPUP | WS_VISIBLE | WS_BORDER, box.left + 20,
                                     box.top + 60, 200, 150, nullptr, nullptr, nullptr, nullptr);
        MSG m;
        for (int i = 0; i < 20; ++i) {
          while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
          Sleep(10);
        }
        DestroyWindow(cover);
        // How soon the busy window paints what is invalid, and answers a message
        // sent to it (what the system's "not responding" test does).
        InvalidateRect(window, nullptr, TRUE);
        auto asked = Clock::now();
        while (GetUpdateRect(window, nullptr, FALSE) && seconds_since(asked) < 5) Sleep(1);
        double painted = seconds_since(asked);
        asked = Clock::now();
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer);
        double answered = seconds_since(asked);
        if (running)
          std::printf("during Regenerate: invalid window painted after %.3f s, WM_NULL answered after %.3f s\n",
                      painted, answered);
        Sleep(100);
        if (running) gui::screenshot(window, "bench_regenerate_during");
        watched = true;
      });
    }
    auto start = Clock::now();
    SendMessageW(GetDlgItem(window, IDC_REGENERATE), BM_CLICK, 0, 0);  // runs to the end on this thread
    double gui = seconds_since(start);
    running = false;
    if (watcher.joinable()) {
      // The screenshot asks this thread's windows for their texts: answer while waiting.
      MSG m;
      while (!watched) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(5);
      }
      watcher.join();
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      gui::screenshot(window, "bench_regenerate_after");
    }
    CopyFileW(image.c_str(), copy.c_str(), FALSE);
    double fix = run_cli(cli, L"fix", copy, recoda::fast_scanning == 0, recoda::fix_mode2_form2 != 0);
    std::printf("run %d: Regenerate of %d rows %.2f s, recoda-cli fix %.2f s\n", r + 1, rows, gui, fix);
    std::fflush(stdout);
    guis.push_back(gui);
    if (fix >= 0) fixes.push_back(fix);
  }
  DeleteFileW(copy.c_str());
  double gui = median(guis), fix = median(fixes);
  std::printf("median Regenerate:   %.2f s for %d rows (%.0f rows/s)\n", gui, rows, rows / gui);
  std::printf("median recoda-cli fix: %.2f s (scan and rewrite)\n", fix);
  std::printf("Regenerate / fix:  %.2f (target: at most 2 x fix + 1 s = %.2f s)\n", gui / fix, 2 * fix + 1);
}

// ---------------------------------------------------------------- closing mid-Regenerate

std::atomic<std::int64_t> rebuilt{0};
void count_rebuilt(std::int64_t) { ++rebuilt; }

// From a thread other than the window's: a real left click at the screen point
// `at`, as the mouse gives it, then a wait until `window` is gone. `before`
// runs just before the click; `clicked` and `gone` get the two times.
void click_until_gone(POINT at, HWND window, const std::function<void()>& before, Clock::time_point& clicked,
                      Clock::time_point& gone) {
  SetCursorPos(at.x, at.y);
  Sleep(20);
  INPUT press[2]{};
  press[0].type = press[1].type = INPUT_MOUSE;
  press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  before();
  clicked = Clock::now();
  SendInput(2, press, sizeof(INPUT));
  while (IsWindow(window)) Sleep(0);
  gone = Clock::now();
}

// A real click on the title bar's close box, from another thread, once a
// Regenerate of every listed row has rewritten a tenth of them: how soon the
// window is gone, and that every sector is as it was or wholly rewritten.
void bench_close(const std::wstring& cli, const std::wstring& image, int runs) {
  (void)cli;
  std::wstring copy = image + L".close.bin";
  std::vector<double> latencies;
  recoda::seams.rebuilt_sector = count_rebuilt;
  for (int r = 0; r < runs; ++r) {
    HWND window = recoda::create_main_window(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    CopyFileW(image.c_str(), copy.c_str(), FALSE);
    scan_in_window(window, copy);
    int rows = list_rows(window);
    SendDlgItemMessageW(window, IDC_SECTOR_LIST, WM_COMMAND, IDM_CHECK_ALL, 0);
    // The close box: the point of the title bar that hit-tests as HTCLOSE.
    RECT box{};
    GetWindowRect(window, &box);
    POINT close{-1, -1};
    for (int x = box.right - 2; x > box.right - 60 && close.x < 0; --x)
      for (int y = box.top + 2; y < box.top + 30 && close.x < 0; ++y)
        if (SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) close = {x - 4, y + 4};
    if (close.x < 0 || SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(close.x, close.y)) != HTCLOSE) {
      std::printf("no close box found\n");
      return;
    }
    rebuilt = 0;
    Clock::time_point clicked{}, gone{};
    std::int64_t at_click = 0;
    std::thread clicker([&] {
      while (rebuilt < rows / 10) Sleep(1);
      click_until_gone(close, window, [&] { at_click = rebuilt; }, clicked, gone);
    });
    auto start = Clock::now();
    SendMessageW(GetDlgItem(window, IDC_REGENERATE), BM_CLICK, 0, 0);
    double regenerate = seconds_since(start);
    clicker.join();
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    double latency = std::chrono::duration<double>(gone - clicked).count();
    // Each stale sector as it was or wholly rewritten (the image's stale
    // sectors have their user data changed: a rewritten one checks good).
    HANDLE file = CreateFileW(copy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    std::int64_t good = 0, bad = 0;
    std::vector<std::uint8_t> chunk(2352 * 1024);
    DWORD got = 0;
    while (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got > 0)
      for (DWORD at = 0; at + 2352 <= got; at += 2352) {
        bool ok = !recoda::sector_is_bad(chunk.data() + at, recoda::classify_sector(chunk.data() + at), true);
        (ok ? good : bad)++;
      }
    CloseHandle(file);
    std::printf(
        "run %d: %d rows; close clicked after %lld rewritten, window gone %.3f s later (Regenerate ran "
        "%.2f s); sectors now good %lld, stale %lld\n",
        r + 1, rows, static_cast<long long>(at_click), latency, regenerate, static_cast<long long>(good),
        static_cast<long long>(bad));
    std::fflush(stdout);
    latencies.push_back(latency);
  }
  recoda::seams.rebuilt_sector = nullptr;
  DeleteFileW(copy.c_str());
  std::printf("median close box to window gone: %.3f s (target at most 0.5 s)\n", median(latencies));
}

// ---------------------------------------------------------------- list commands

// Answers the list's question boxes with Yes from another thread, as soon as one opens.
class YesAnswerer {
 public:
  explicit YesAnswerer(HWND owner) : owner_(owner), thread_([this] { run(); }) {}
  ~YesAnswerer() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    while (!stop_) {
      HWND box = FindWindowW(L"#32770", L"Recoda");
      if (box && GetWindow(box, GW_OWNER) == owner_ && IsWindowVisible(box)) {
        PostMessageW(box, WM_COMMAND, IDYES, 0);
        Sleep(20);
      }
      Sleep(1);
    }
  }
  HWND owner_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void fill_list(HWND list, int rows) {
  recoda::FoundRows found;
  found.reserve(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) found.push_back({150 + i, recoda::SECTOR_MODE1});
  recoda::sector_list_add_found(list, found, true);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

void select_all(HWND list, bool selected) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  item.state = selected ? LVIS_SELECTED : 0;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

// Each popup command on `rows` rows (Check selected and Uncheck selected with
// every row selected; Remove sector the middle row), then Clear list.
void bench_commands(HWND window, int rows, int runs) {
  HWND list = GetDlgItem(window, IDC_SECTOR_LIST);
  YesAnswerer answerer(window);
  struct Command {
    const char* name;
    WPARAM id;
    std::vector<double> seconds;
  } commands[] = {
      {"Check all", IDM_CHECK_ALL, {}},
      {"Uncheck all", IDM_UNCHECK_ALL, {}},
      {"Check selected (all selected)", IDM_CHECK_SELECTED, {}},
      {"Uncheck selected (all selected)", IDM_UNCHECK_SELECTED, {}},
      {"Invert selection", IDM_INVERT_SELECTION, {}},
      {"Remove sector (middle row)", IDM_REMOVE_SECTOR, {}},
      {"Clear list", IDM_CLEAR_LIST, {}},
  };
  std::vector<double> fills;
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    fill_list(list, rows);
    fills.push_back(seconds_since(start));
    for (Command& c : commands) {
      if (c.id == IDM_CHECK_SELECTED) select_all(list, true);
      recoda::menu_target_row = list_rows(window) / 2;
      int before = list_rows(window);
      start = Clock::now();
      SendMessageW(list, WM_COMMAND, c.id, 0);
      c.seconds.push_back(seconds_since(start));
      int after = list_rows(window);
      if ((c.id == IDM_REMOVE_SECTOR && after != before - 1) || (c.id == IDM_CLEAR_LIST && after != 0))
        std::printf("  %s left %d rows of %d\n", c.name, after, before);
    }
    std::printf("run %d:", r + 1);
    for (const Command& c : commands) std::printf(" %s %.3f s;", c.name, c.seconds.back());
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("list of %d rows (filled in %.2f s)\n", rows, median(fills));
  for (const Command& c : commands) std::printf("median %-34s %.3f s\n", c.name, median(c.seconds));
}

// ---------------------------------------------------------------- selections

// The list's focused row and its number of selected rows; neither walks the rows.
int focused_row(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}
int selected_count(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0)); }

// The client point in the middle of a row's "Info" text, off its check box.
LPARAM row_point(HWND list, int row) {
  RECT r{};
  r.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
  return MAKELPARAM(r.left + 140, (r.top + r.bottom) / 2);
}

// Posts one input to the list as the keyboard or mouse gives it, with the
// modifiers' state as the list reads it, and times it until the list shows the
// focus and the number of selected rows it must; -1 when that never comes.
double time_input(HWND list, bool shift, bool control, const std::function<void()>& post, int want_focus,
                  int want_selected) {
  gui::set_modifiers(shift, control);
  auto start = Clock::now();
  post();
  MSG m;
  bool done = false;
  while (!done && seconds_since(start) < 120) {
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    done = focused_row(list) == want_focus && selected_count(list) == want_selected;
    if (!done) MsgWaitForMultipleObjectsEx(0, nullptr, 1, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  double seconds = seconds_since(start);
  gui::set_modifiers(false, false);
  // Whatever the list repaints after the input is part of its answer.
  UpdateWindow(list);
  if (!done) {
    std::printf("  (focus %d, %d selected; wanted %d and %d)\n", focused_row(list), selected_count(list), want_focus,
                want_selected);
    return -1;
  }
  return seconds;
}

void post_click(HWND list, int row, WPARAM keys) {
  LPARAM at = row_point(list, row);
  PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
  PostMessageW(list, WM_LBUTTONUP, keys, at);
}

void post_key(HWND list, WPARAM key) {
  PostMessageW(list, WM_KEYDOWN, key, 1);
  PostMessageW(list, WM_KEYUP, key, 0xC0000001);
}

// The selections a user makes on a list of `rows` rows most of which are
// selected: a click after Invert selection, Shift+End, Home, a Shift+click
// from the first row to the last, a Ctrl+click and Space.
void bench_selections(HWND window, int rows, int runs) {
  HWND list = GetDlgItem(window, IDC_SECTOR_LIST);
  fill_list(list, rows);
  SetForegroundWindow(window);
  SetFocus(list);
  struct Step {
    const char* name;
    std::vector<double> seconds;
  } steps[] = {{"click after Invert selection", {}}, {"Shift+End", {}},  {"Home", {}},
               {"Shift+click first to last", {}},    {"Ctrl+click", {}}, {"Space", {}}};
  for (int r = 0; r < runs; ++r) {
    // Row 0 alone selected, then Invert: every other row selected.
    time_input(
        list, false, false, [&] { post_click(list, 0, 0); }, 0, 1);
    SendMessageW(list, WM_COMMAND, IDM_INVERT_SELECTION, 0);
    double t[6];
    t[0] = time_input(
        list, false, false, [&] { post_click(list, 2, 0); }, 2, 1);
    t[1] = time_input(
        list, true, false, [&] { post_key(list, VK_END); }, rows - 1, rows - 2);
    t[2] = time_input(
        list, false, false, [&] { post_key(list, VK_HOME); }, 0, 1);
    SendMessageW(list, LVM_ENSUREVISIBLE, rows - 1, FALSE);
    UpdateWindow(list);
    t[3] = time_input(
        list, true, false, [&] { post_click(list, rows - 1, MK_SHIFT); }, rows - 1, rows);
    t[4] = time_input(
        list, false, true, [&] { post_click(list, rows - 2, MK_CONTROL); }, rows - 2, rows - 1);
    t[5] = time_input(
        list, false, false, [&] { post_key(list, VK_SPACE); }, rows - 2, 1);
    std::printf("run %d:", r + 1);
    for (int i = 0; i < 6; ++i) {
      steps[i].seconds.push_back(t[i]);
      std::printf(" %s %.3f s;", steps[i].name, t[i]);
    }
    std::printf("\n");
    std::fflush(stdout);
    SendMessageW(list, LVM_ENSUREVISIBLE, 0, FALSE);
  }
  std::printf("selections on a list of %d rows (target: each within 1 s at 300,000 rows)\n", rows);
  for (const Step& s : steps) std::printf("median %-34s %.3f s\n", s.name, median(s.seconds));
}

// ---------------------------------------------------------------- Stop

std::atomic<std::int64_t> examined{0};

void count_examined(std::int64_t sector) { examined = sector; }

POINT middle_of(HWND control) {
  RECT box{};
  GetWindowRect(control, &box);
  return {(box.left + box.right) / 2, (box.top + box.bottom) / 2};
}

// A real mouse click on Stop, from another thread, while every sector is bad
// and the window thread is busy listing rows. No hooks: under Wine every hooked
// message is a round trip to the server, which would slow the window tenfold.
void bench_stop(HWND window, const std::wstring& image, std::int64_t sectors, int runs) {
  recoda::seams.scan_sector_done = count_examined;
  double worst = 0;
  for (int r = 0; r < runs; ++r) {
    examined = 0;
    SetDlgItemTextW(window, IDC_IMAGE_PATH, image.c_str());
    SendMessageW(GetDlgItem(window, IDC_SCAN), BM_CLICK, 0, 0);
    HWND progress = recoda::window_state().progress_window;
    POINT stop = middle_of(GetDlgItem(progress, IDC_STOP));
    std::int64_t at = 150 + sectors * (3 + r) / 10;
    Clock::time_point clicked{}, gone{};
    std::int64_t examined_at_click = 0, examined_when_gone = 0;
    std::thread clicker([&] {
      while (examined < at && recoda::scan_thread_running) Sleep(1);
      click_until_gone(stop, progress, [&] { examined_at_click = examined; }, clicked, gone);
      examined_when_gone = examined;
    });
    pump_until([] { return !IsWindow(recoda::window_state().progress_window); });
    clicker.join();
    pump_until([] { return !recoda::scan_thread_running; });
    int rows = list_rows(window);
    double latency = std::chrono::duration<double>(gone - clicked).count();
    worst = std::max(worst, latency);
    // Every sector is bad, so the rows are sectors 150, 151, ... in order.
    std::int64_t last_row = 149 + rows;
    std::printf("run %d: click at sector %lld; dialog closed %.3f s later, at sector %lld; last row listed %lld "
                "(%lld rows found between the click and the dialog closing, %lld after it closed)\n",
                r + 1, static_cast<long long>(examined_at_click), latency, static_cast<long long>(examined_when_gone),
                static_cast<long long>(last_row),
                static_cast<long long>(std::min(last_row, examined_when_gone) - examined_at_click),
                static_cast<long long>(std::max<std::int64_t>(0, last_row - examined_when_gone - 1)));
    std::fflush(stdout);
  }
  std::printf("worst Stop to dialog closed: %.3f s (target at most 0.2 s)\n", worst);
  recoda::seams.scan_sector_done = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  bool secure = false, form2 = false, regenerate = false, stop = false, screenshots = false, close = false;
  int command_rows = 0, selection_rows = 0;
  std::wstring cli_override;
  double megabytes = 700;
  std::int64_t bad_every = 100;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--secure")) secure = true;
    else if (!std::strcmp(argv[i], "--form2")) form2 = true;
    else if (!std::strcmp(argv[i], "--regenerate")) regenerate = true;
    else if (!std::strcmp(argv[i], "--stop")) stop = true;
    else if (!std::strcmp(argv[i], "--close"))
      close = true;
    else if (!std::strcmp(argv[i], "--screenshots")) screenshots = true;
    else if (!std::strcmp(argv[i], "--commands") && i + 1 < argc) command_rows = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--selections") && i + 1 < argc)
      selection_rows = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--cli") && i + 1 < argc) {
      std::string a = argv[++i];
      cli_override.assign(a.begin(), a.end());
    }
    else if (!std::strcmp(argv[i], "--megabytes") && i + 1 < argc) megabytes = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--sectors") && i + 1 < argc) megabytes = std::atof(argv[++i]) * 2352 / 1e6 + 1e-6;
    else if (!std::strcmp(argv[i], "--bad-every") && i + 1 < argc) bad_every = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: %s [--regenerate [--screenshots] | --stop | --close | --commands N | --selections N] "
                   "[--secure] [--form2] "
                   "[--megabytes N | --sectors N] [--bad-every K] [--runs R] [--cli PATH]\n",
                   argv[0]);
      return 2;
    }
  }
  if (command_rows > 0 || selection_rows > 0) {
    HWND window = recoda::create_main_window(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    if (!window) {
      std::fprintf(stderr, "no main window (no display?)\n");
      return 1;
    }
    if (command_rows > 0)
      bench_commands(window, command_rows, runs);
    else
      bench_selections(window, selection_rows, runs);
    std::fflush(stdout);
    ExitProcess(0);
  }
  const std::int64_t sectors = static_cast<std::int64_t>(megabytes * 1e6) / 2352;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  wchar_t name[MAX_PATH];
  swprintf(name, MAX_PATH, L"%lsrecoda_gui_bench_%lld_%lld.bin", temp, static_cast<long long>(sectors),
           static_cast<long long>(bad_every));
  std::wstring image = name;
  std::int64_t bad = make_image(image, sectors, bad_every);
  if (bad < 0) {
    std::fprintf(stderr, "cannot write the image\n");
    return 1;
  }
  std::wstring cli = cli_override.empty() ? exe_folder() + L"\\recoda-cli.exe" : cli_override;

  if (close) {
    run_cli(cli, L"scan", image, secure, form2);  // warms the file cache
    bench_close(cli, image, runs);
    std::fflush(stdout);
    ExitProcess(0);
  }
  HWND window = recoda::create_main_window(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
  if (!window) {
    std::fprintf(stderr, "no main window (no display?)\n");
    return 1;
  }
  recoda::fast_scanning = secure ? 0 : 1;
  recoda::fix_mode2_form2 = form2 ? 1 : 0;
  recoda::scan_settings.fast_scanning = !secure;
  recoda::scan_settings.fix_mode2_form2 = form2;

  std::printf("image: %.1f MB, %lld sectors, %lld bad; %s scanning%s\n", sectors * 2352.0 / 1e6,
              static_cast<long long>(sectors), static_cast<long long>(bad), secure ? "secure" : "fast",
              form2 ? ", Form 2 checked" : "");
  run_cli(cli, L"scan", image, secure, form2);  // warms the file cache for both
  int rc = 0;
  if (regenerate) {
    bench_regenerate(window, cli, image, runs, screenshots);
  } else if (stop) {
    bench_stop(window, image, sectors, runs);
  } else {
    double best_gui = 1e9, best_cli = 1e9;
    int rows = 0;
    for (int r = 0; r < runs; ++r) {
      GuiRun gui = scan_in_window(window, image);
      double cli_seconds = run_cli(cli, L"scan", image, secure, form2);
      rows = gui.rows;
      std::printf("run %d: window %.2f s, recoda-cli %.2f s\n", r + 1, gui.seconds, cli_seconds);
      std::fflush(stdout);
      best_gui = std::min(best_gui, gui.seconds);
      if (cli_seconds >= 0) best_cli = std::min(best_cli, cli_seconds);
    }
    double mb = sectors * 2352.0 / 1e6;
    std::printf("rows listed by the window: %d (planted %lld)\n", rows, static_cast<long long>(bad));
    std::printf("best window scan:  %.2f s  (%.0f MB/s)\n", best_gui, mb / best_gui);
    std::printf("best recoda-cli:   %.2f s  (%.0f MB/s)\n", best_cli, mb / best_cli);
    std::printf("window / cli:      %.2f (target: at most 1.5 x cli + 0.3 s = %.2f s)\n", best_gui / best_cli,
                1.5 * best_cli + 0.3);
    rc = rows == bad ? 0 : 1;
  }
  PROCESS_MEMORY_COUNTERS memory{};
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  std::printf("peak working set:  %.1f MB\n", memory.PeakWorkingSetSize / 1e6);
  std::fflush(stdout);
  // The window is not taken down: under Wine a list view frees its rows in
  // time that grows with the square of their number, minutes for 900,000.
  ExitProcess(static_cast<UINT>(rc));
}
