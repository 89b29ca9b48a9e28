// Times the checksums dialog of the real patcher window on one image, from the
// system-menu command to the end of the reading, and mendora-cli.exe hash on the
// same image, alternating, in the same run; and how soon Stop ends a reading.
// Prints medians; never fails a build or a test run.
//
// Usage: checksums_gui_bench.exe [--runs N] CLI_EXE IMAGE
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "checksums_dialog.h"
#include "program.h"
#include "resource.h"
#include "text.h"
#include "uMain.h"
#include "../mendora3_gui/window_bench.h"
#include "window_test.h"

namespace {

using window_bench::Clock;
using window_bench::Median;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Opens the dialog on `image`; `stop_after_ms` >= 0 clicks Stop that long after
// the reading shows progress. Returns the seconds to the reading's end (from
// the command, or from the click on Stop).
double GuiHash(const std::wstring& image, int stop_after_ms) {
  HWND main = window_bench::OpenMainWindow();
  gui::drop_files(main, {image});
  double seconds = -1;
  Clock::time_point start;
  std::function<void()> poll = [&] {
    HWND d = checksums_dialog::Current();
    if (!d) return gui::run_later(1, poll);
    HWND stop = GetDlgItem(d, IDC_CHK_STOP);
    if (stop_after_ms >= 0) {
      gui::pump_until([&]() -> bool { return SendDlgItemMessageW(d, IDC_CHK_PROGRESS, PBM_GETPOS, 0, 0) > 0; }, 600000);
      gui::pump_for(stop_after_ms);
      start = Clock::now();
      SendMessageW(stop, BM_CLICK, 0, 0);
    }
    gui::pump_until([&] { return !IsWindowEnabled(stop); }, 600000);
    seconds = Seconds(start, Clock::now());
    PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
  };
  gui::run_later(1, poll);
  start = Clock::now();
  SendMessageW(main, WM_SYSCOMMAND, uMain::cmChecksums, 0);
  program::Destroy();
  return seconds;
}

}  // namespace

int main() {
  const auto [runs, rest] = window_bench::ParseArgs(2, "usage: checksums_gui_bench.exe [--runs N] CLI_EXE IMAGE\n");
  const std::wstring cli_hash = L"\"" + rest[0] + L"\" hash \"" + rest[1] + L"\"";
  // Timed whatever its exit code, and started without STARTF_USESTDHANDLES.
  auto run_cli = [&] { return window_bench::RunProcess(cli_hash, /*must_succeed=*/false, /*startup_flags=*/0); };
  GuiHash(rest[1], -1);  // warm the file and the code
  run_cli();
  std::vector<double> gui, cli, stops;
  for (int i = 0; i < runs; ++i) {
    gui.push_back(GuiHash(rest[1], -1));
    cli.push_back(run_cli());
    stops.push_back(GuiHash(rest[1], 100));
  }
  const double g = Median(gui), c = Median(cli);
  std::printf("medians of %d alternating warm runs\n", runs);
  std::printf("  window, command to the end of the reading: %.3f s\n", g);
  std::printf("  mendora-cli.exe hash                     : %.3f s\n", c);
  std::printf("  window / CLI: %.2f x (target at most 1.3 x + 0.3 s = %.3f s)\n", g / c, 1.3 * c + 0.3);
  std::printf("  Stop clicked to the reading's end        : %.1f ms (target 200 ms)\n", Median(stops) * 1000);
  return 0;
}
