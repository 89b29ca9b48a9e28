#include "console.h"

#include <algorithm>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "text.h"
#else
#include <unistd.h>
#endif

namespace cli {

#ifdef _WIN32
std::vector<std::string> utf8_args(int, char**) {
  int n = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(plat::wide_to_utf8(wargv[i]));
  LocalFree(wargv);
  return args;
}

static void write_handle(DWORD which, std::string_view text) {
  HANDLE h = GetStdHandle(which);
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    std::wstring w = plat::utf8_to_wide(text);
    DWORD put = 0;
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &put, nullptr);
  } else {
    DWORD put = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
  }
}

void write_out(std::string_view text) { write_handle(STD_OUTPUT_HANDLE, text); }
void write_err(std::string_view text) { write_handle(STD_ERROR_HANDLE, text); }

bool stderr_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
#else
std::vector<std::string> utf8_args(int argc, char** argv) { return {argv, argv + argc}; }

void write_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
void write_err(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}
bool stderr_is_terminal() { return isatty(2) != 0; }
#endif

bool Words::has(std::string_view flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }

Words split_words(const std::vector<std::string>& args, std::size_t first, std::initializer_list<std::string_view> known,
                  const std::function<bool(const std::string&)>& dash_operand) {
  Words words;
  bool flags_done = false;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!flags_done && a == "--") {
      flags_done = true;
    } else if (!flags_done && std::find(known.begin(), known.end(), a) != known.end()) {
      words.flags.push_back(a);
    } else if (!flags_done && a.size() > 1 && a[0] == '-' && !(dash_operand && dash_operand(a))) {
      words.unknown = a;
      break;
    } else {
      words.operands.push_back(a);
    }
  }
  return words;
}

void show_progress(std::string_view label, int percent) {
  std::string line = "\r" + std::string(label) + " " + std::to_string(percent) + "%   ";
  write_err(line);
}

void finish_progress() { write_err("\n"); }

}  // namespace cli
