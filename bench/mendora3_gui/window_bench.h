// What the patcher-window benchmarks share (bench/mendora3_gui and
// bench/disc/checksums_gui_bench.cpp): their command line, the main window
// opened fresh, a timed run of a console program, and the median.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "program.h"
#include "text.h"
#include "uMain.h"

namespace window_bench {

using Clock = std::chrono::steady_clock;

// "--runs N" (at least 1; 5 when not given) and the other arguments in order.
struct Args {
  int runs = 5;
  std::vector<std::wstring> rest;
};

// The command line, which must hold `count` arguments besides --runs N: with
// any other number, prints `usage` and ends the process with exit code 2.
inline Args ParseArgs(std::size_t count, const char* usage) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  Args args;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--runs") == 0 && i + 1 < argc)
      args.runs = std::max(1, _wtoi(argv[++i]));
    else
      args.rest.push_back(argv[i]);
  }
  if (args.rest.size() != count) {
    std::fputs(usage, stderr);
    std::exit(2);
  }
  return args;
}

// Creates and shows the patcher's main window; ends the process when there is none.
inline HWND OpenMainWindow() {
  program::Create(L"mendora3.exe");
  program::Show();
  HWND main = uMain::frmMain->Handle();
  if (!main) {
    std::fprintf(stderr, "no main window (is there a display?)\n");
    std::exit(1);
  }
  return main;
}

// Runs `command` with no window and waits for it; returns the seconds it took.
// Ends the process when it cannot start, and, with `must_succeed`, when its
// exit code is not 0.
inline double RunProcess(std::wstring command, bool must_succeed = true, DWORD startup_flags = STARTF_USESTDHANDLES) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = startup_flags;
  PROCESS_INFORMATION pi{};
  const Clock::time_point start = Clock::now();
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi)) {
    std::fprintf(stderr, "cannot start: %s\n", plat::wide_to_utf8(command).c_str());
    std::exit(1);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (must_succeed && code != 0) {
    std::fprintf(stderr, "exit code %lu: %s\n", code, plat::wide_to_utf8(command).c_str());
    std::exit(1);
  }
  return seconds;
}

// Seconds of `runs` rounds, each of the window's `gui`, the console `command`
// and the console `version` (its start-up alone), after one warm run of `gui`
// and `command`.
struct Rounds {
  std::vector<double> gui, cli, starts;
};

inline Rounds TimeRounds(int runs, const std::function<double()>& gui, const std::wstring& command,
                         const std::wstring& version) {
  gui();  // warm the page cache and the code
  RunProcess(command);
  Rounds t;
  for (int i = 0; i < runs; ++i) {
    t.gui.push_back(gui());
    t.cli.push_back(RunProcess(command));
    t.starts.push_back(RunProcess(version));
  }
  return t;
}

// The median of `v`; -1 when it is empty.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace window_bench
