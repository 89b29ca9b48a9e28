// Times an apply through the real main window, from the click on Apply to the
// success box, and the same apply by mendora-cli.exe on the same files, in the
// same run. Prints the figures; never fails a build or a test run.
//
// Usage: mendora3_gui_bench.exe [--runs N] CLI_EXE IMAGE PATCH
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "program.h"
#include "text.h"
#include "uMain.h"
#include "window_bench.h"
#include "window_test.h"

namespace {

using window_bench::Clock;
using window_bench::Median;

// Written by AnswerBoxes and read by GuiApply. Both run on the same thread, so the pair needs no
// lock.
Clock::time_point g_box_shown;
std::wstring g_box_text;

// Answers the success box (or any other) at once and notes when it came up.
LRESULT CALLBACK AnswerBoxes(int code, WPARAM wp, LPARAM lp) {
  // HCBT_ACTIVATE arrives just before a window becomes active, so the time noted is that of the
  // box appearing, not of its being answered.
  if (code == HCBT_ACTIVATE) {
    HWND w = reinterpret_cast<HWND>(wp);
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    // #32770 is the window class of standard dialogs, message boxes among them. The main window's
    // own activation must not stop the clock.
    if (std::wcscmp(cls, L"#32770") == 0) {
      g_box_shown = Clock::now();
      wchar_t text[512] = {};
      // 0xFFFF is the control id of a message box's text. It is read here because the box is gone
      // once OK has been clicked.
      GetDlgItemTextW(w, 0xFFFF, text, 512);
      g_box_text = text;
      // Posted, not sent: the box is still being activated, and the click has to wait for its own
      // message loop.
      PostMessageW(GetDlgItem(w, IDOK), BM_CLICK, 0, 0);
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

double GuiApply(const std::wstring& image, const std::wstring& patch) {
  HWND main = window_bench::OpenMainWindow();
  gui::drop_files(main, {image});
  gui::drop_files(main, {patch});
  g_box_text.clear();
  HWND apply = uMain::frmMain->btnApply.Handle();
  Clock::time_point start = Clock::now();
  SendMessageW(apply, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
  SendMessageW(apply, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  double seconds = std::chrono::duration<double>(g_box_shown - start).count();
  program::Destroy();
  if (g_box_text.rfind(L"Zapisywanie", 0) != 0) {
    std::fprintf(stderr, "the apply did not succeed: %s\n", plat::wide_to_utf8(g_box_text).c_str());
    std::exit(1);
  }
  return seconds;
}

std::int64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d);
  return (static_cast<std::int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

}  // namespace

int main() {
  const auto [runs, rest] =
      window_bench::ParseArgs(3, "usage: mendora3_gui_bench.exe [--runs N] CLI_EXE IMAGE PATCH\n");
  const std::wstring& cli = rest[0];
  const std::wstring& image = rest[1];
  const std::wstring& patch = rest[2];
  HHOOK hook = SetWindowsHookExW(WH_CBT, AnswerBoxes, nullptr, GetCurrentThreadId());

  std::wstring cli_apply = L"\"" + cli + L"\" apply \"" + image + L"\" \"" + patch + L"\"";
  std::wstring cli_version = L"\"" + cli + L"\" --version";
  const window_bench::Rounds t =
      window_bench::TimeRounds(runs, [&] { return GuiApply(image, patch); }, cli_apply, cli_version);
  UnhookWindowsHookEx(hook);

  const std::int64_t records_bytes = FileSize(patch) - 56;
  const double g = Median(t.gui), c = Median(t.cli), s = Median(t.starts);
  std::printf("patch %lld bytes (about %lld records of 255 bytes), image %lld bytes, %d runs\n",
              static_cast<long long>(FileSize(patch)), static_cast<long long>(records_bytes / 260),
              static_cast<long long>(FileSize(image)), runs);
  std::printf("window, Apply click to success box: %.3f s median\n", g);
  std::printf("mendora-cli.exe apply (process):    %.3f s median\n", c);
  std::printf("mendora-cli.exe --version (start):  %.3f s median\n", s);
  std::printf("ratio window / mendora-cli:         %.2f (target at most 1.5)\n", g / c);
  std::printf("ratio without the CLI's start-up:   %.2f\n", g / std::max(1e-3, c - s));
  return 0;
}
