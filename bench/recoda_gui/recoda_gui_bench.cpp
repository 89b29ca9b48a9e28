// Times a scan driven through the real window (Scan clicked to the progress
// dialog's end) against `recoda-cli scan` with the same settings on the same
// generated image, both under the same system (Wine here). Prints figures only.
//
// Also times Regenerate of every listed row against `recoda-cli fix`
// (--regenerate), and how soon a real click on Stop closes the progress dialog
// while every sector is bad (--stop).
//
// Usage: recoda_gui_bench [--regenerate | --stop] [--secure] [--form2]
//                         [--megabytes N | --sectors N] [--bad-every K] [--runs R]
// The image (N MB, default 700; every K-th sector bad, default 100) is made once
// in the temporary folder and kept for later runs.
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "app.h"
#include "main_dialog.h"
#include "scan.h"
#include "scan_window.h"
#include "seams.h"
#include "sector_codec.h"
#include "settings.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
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
  pump_until([] { return !recoda::scan_thread_running && !IsWindow(recoda::progress_window); });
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
void bench_regenerate(HWND window, const std::wstring& cli, const std::wstring& image, int runs) {
  std::wstring copy = image + L".regen.bin";
  double best_gui = 1e9, best_cli = 1e9;
  int rows = 0;
  for (int r = 0; r < runs; ++r) {
    CopyFileW(image.c_str(), copy.c_str(), FALSE);
    scan_in_window(window, copy);
    rows = list_rows(window);
    SendDlgItemMessageW(window, IDC_SECTOR_LIST, WM_COMMAND, IDM_CHECK_ALL, 0);
    auto start = Clock::now();
    SendMessageW(GetDlgItem(window, IDC_REGENERATE), BM_CLICK, 0, 0);  // runs to the end on this thread
    double gui = seconds_since(start);
    CopyFileW(image.c_str(), copy.c_str(), FALSE);
    double fix = run_cli(cli, L"fix", copy, recoda::fast_scanning == 0, recoda::fix_mode2_form2 != 0);
    std::printf("run %d: Regenerate of %d rows %.2f s, recoda-cli fix %.2f s\n", r + 1, rows, gui, fix);
    std::fflush(stdout);
    best_gui = std::min(best_gui, gui);
    if (fix >= 0) best_cli = std::min(best_cli, fix);
  }
  DeleteFileW(copy.c_str());
  std::printf("best Regenerate:   %.2f s for %d rows (%.0f rows/s)\n", best_gui, rows, rows / best_gui);
  std::printf("best recoda-cli fix: %.2f s (scan and rewrite)\n", best_cli);
  std::printf("Regenerate / fix:  %.2f (target: at most 2 x fix + 1 s = %.2f s)\n", best_gui / best_cli,
              2 * best_cli + 1);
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
    HWND progress = recoda::progress_window;
    POINT stop = middle_of(GetDlgItem(progress, IDC_STOP));
    std::int64_t at = 150 + sectors * (3 + r) / 10;
    Clock::time_point clicked{}, gone{};
    std::int64_t examined_at_click = 0, examined_when_gone = 0;
    std::thread clicker([&] {
      while (examined < at && recoda::scan_thread_running) Sleep(1);
      SetCursorPos(stop.x, stop.y);
      Sleep(20);
      INPUT press[2]{};
      press[0].type = press[1].type = INPUT_MOUSE;
      press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
      press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
      examined_at_click = examined;
      clicked = Clock::now();
      SendInput(2, press, sizeof(INPUT));
      while (IsWindow(progress)) Sleep(0);
      gone = Clock::now();
      examined_when_gone = examined;
    });
    pump_until([] { return !IsWindow(recoda::progress_window); });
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
  bool secure = false, form2 = false, regenerate = false, stop = false;
  double megabytes = 700;
  std::int64_t bad_every = 100;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--secure")) secure = true;
    else if (!std::strcmp(argv[i], "--form2")) form2 = true;
    else if (!std::strcmp(argv[i], "--regenerate")) regenerate = true;
    else if (!std::strcmp(argv[i], "--stop")) stop = true;
    else if (!std::strcmp(argv[i], "--megabytes") && i + 1 < argc) megabytes = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--sectors") && i + 1 < argc) megabytes = std::atof(argv[++i]) * 2352 / 1e6 + 1e-6;
    else if (!std::strcmp(argv[i], "--bad-every") && i + 1 < argc) bad_every = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: %s [--regenerate | --stop] [--secure] [--form2] [--megabytes N | --sectors N] "
                   "[--bad-every K] [--runs R]\n",
                   argv[0]);
      return 2;
    }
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
  std::wstring cli = exe_folder() + L"\\recoda-cli.exe";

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
    bench_regenerate(window, cli, image, runs);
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
  DestroyWindow(window);
  return rc;
}
