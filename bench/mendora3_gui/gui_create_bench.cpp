// Times making a patch through the real create dialog, from the click on
// "Utwórz" to the result box, against mendora-cli.exe create on the same pair
// in the same run, and how soon a click on "Zatrzymaj" ends a running create.
// Prints the figures; never fails a build or a test run.
//
// Usage: mendora3_gui_create_bench.exe [--runs N] CLI_EXE ORIGINAL MODIFIED PATCH
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "program.h"
#include "resource.h"
#include "text.h"
#include "uMain.h"
#include "window_bench.h"
#include "window_test.h"

namespace {

using window_bench::Clock;
using window_bench::Median;

Clock::time_point g_box_shown;
std::wstring g_box_text;
bool g_box_seen = false;

// Answers every box "Nie" (the result box: stay in the dialog) and notes when it came up.
LRESULT CALLBACK AnswerBoxes(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_ACTIVATE) {
    HWND w = reinterpret_cast<HWND>(wp);
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (std::wcscmp(cls, L"#32770") == 0 && !GetDlgItem(w, IDC_CREATE_ORIGINAL)) {
      g_box_shown = Clock::now();
      g_box_seen = true;
      wchar_t text[1024] = {};
      GetDlgItemTextW(w, 0xFFFF, text, 1024);
      g_box_text = text;
      PostMessageW(GetDlgItem(w, IDCANCEL), BM_CLICK, 0, 0);
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

HWND FindDialog() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM lp) -> BOOL {
        if (!GetDlgItem(w, IDC_CREATE_ORIGINAL)) return TRUE;
        *reinterpret_cast<HWND*>(lp) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Runs `in_dialog` inside the dialog's own loop, opened from the system menu.
void WithDialog(const std::function<void(HWND)>& in_dialog) {
  HWND main = window_bench::OpenMainWindow();
  gui::run_later(20, [&] {
    HWND dlg = FindDialog();
    if (!dlg) return;
    in_dialog(dlg);
    EndDialog(dlg, IDCANCEL);
  });
  SendMessageW(main, WM_SYSCOMMAND, uMain::cmCreatePatch, 0);
  program::Destroy();
}

void Fill(HWND dlg, const std::wstring& original, const std::wstring& modified, const std::wstring& patch) {
  SetDlgItemTextW(dlg, IDC_CREATE_ORIGINAL, original.c_str());
  SetDlgItemTextW(dlg, IDC_CREATE_MODIFIED, modified.c_str());
  SetDlgItemTextW(dlg, IDC_CREATE_PATCH, patch.c_str());
}

double GuiCreate(const std::wstring& original, const std::wstring& modified, const std::wstring& patch) {
  DeleteFileW(patch.c_str());
  double seconds = -1;
  WithDialog([&](HWND dlg) {
    Fill(dlg, original, modified, patch);
    g_box_seen = false;
    const Clock::time_point start = Clock::now();
    SendMessageW(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
    gui::pump_until([] { return g_box_seen; }, 600000);
    seconds = std::chrono::duration<double>(g_box_shown - start).count();
  });
  if (g_box_text.rfind(L"Łatka utworzona", 0) != 0) {
    std::fprintf(stderr, "the create did not succeed: %s\n", plat::wide_to_utf8(g_box_text).c_str());
    std::exit(1);
  }
  return seconds;
}

// From the click on Stop to the dialog taking input again, `after_ms` into a create.
double GuiStop(const std::wstring& original, const std::wstring& modified, const std::wstring& patch, int after_ms) {
  DeleteFileW(patch.c_str());
  double ms = -1;
  WithDialog([&](HWND dlg) {
    Fill(dlg, original, modified, patch);
    SendMessageW(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
    gui::pump_for(after_ms);
    if (IsWindowEnabled(GetDlgItem(dlg, IDOK))) return;  // already done: no figure
    const Clock::time_point start = Clock::now();
    SendMessageW(GetDlgItem(dlg, IDC_CREATE_STOP), BM_CLICK, 0, 0);
    gui::pump_until([&] { return IsWindowEnabled(GetDlgItem(dlg, IDOK)) != FALSE; }, 60000);
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  });
  return ms;
}

std::string Contents(const std::wstring& path) {
  std::string out;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

}  // namespace

int main() {
  const auto [runs, rest] =
      window_bench::ParseArgs(4, "usage: mendora3_gui_create_bench.exe [--runs N] CLI_EXE ORIGINAL MODIFIED PATCH\n");
  const std::wstring &cli = rest[0], &original = rest[1], &modified = rest[2], &patch = rest[3];
  const std::wstring cli_patch = patch + L".cli.veq";
  HHOOK hook = SetWindowsHookExW(WH_CBT, AnswerBoxes, nullptr, GetCurrentThreadId());

  const std::wstring cli_create =
      L"\"" + cli + L"\" create --force \"" + original + L"\" \"" + modified + L"\" \"" + cli_patch + L"\"";
  const std::wstring cli_version = L"\"" + cli + L"\" --version";
  const window_bench::Rounds t = window_bench::TimeRounds(
      runs, [&] { return GuiCreate(original, modified, patch); }, cli_create, cli_version);
  std::vector<double> stops;
  const bool same = Contents(patch) == Contents(cli_patch);
  const double c0 = Median(t.cli);
  for (int i = 0; i < runs; ++i) {
    const double ms = GuiStop(original, modified, patch, static_cast<int>(c0 * 1000 / 3));
    if (ms >= 0) stops.push_back(ms);
  }
  UnhookWindowsHookEx(hook);
  DeleteFileW(cli_patch.c_str());
  DeleteFileW(patch.c_str());

  const double g = Median(t.gui), c = Median(t.cli), s = Median(t.starts);
  std::printf("%d runs; the patches are %s\n", runs, same ? "byte for byte the same" : "DIFFERENT");
  std::printf("window, Utwórz click to result box: %.3f s median\n", g);
  std::printf("mendora-cli.exe create (process):  %.3f s median\n", c);
  std::printf("mendora-cli.exe --version (start): %.3f s median\n", s);
  std::printf("window against 1.2 x CLI + 0.3 s:  %.3f s against %.3f s\n", g, 1.2 * c + 0.3);
  std::printf("ratio window / mendora-cli:        %.2f\n", g / c);
  if (stops.empty())
    std::printf("Stop: every create ended before the click\n");
  else
    std::printf("Stop click to the dialog taking input again: %.1f ms median of %zu\n", Median(stops), stops.size());
  return 0;
}
