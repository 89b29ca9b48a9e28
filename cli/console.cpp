#include "console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "long_path.h"
#include "text.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "file_io.h"

namespace cli {

namespace {
// A stream's first failed write and the system's text for it. After that the
// stream is left alone, so what it holds ends where the failure came.
struct StreamState {
  bool failed = false;
  std::string why;
};
StreamState g_out, g_err;
}  // namespace

#ifdef _WIN32
// The C runtime's own wide split of the command line, by the rules `main`'s
// argv follows. Asked for directly because the shell's splitter costs the tools
// the loading of shell32 and all it pulls in at every start.
struct WideStartupInfo {
  int new_mode;
};
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                                      WideStartupInfo* info);

std::vector<std::string> utf8_args(int, char**) {
  int n = 0;
  wchar_t** wargv = nullptr;
  wchar_t** wenv = nullptr;
  WideStartupInfo info{0};
  std::vector<std::string> args;
  if (__wgetmainargs(&n, &wargv, &wenv, 0, &info) < 0 || !wargv) return args;
  for (int i = 0; i < n; ++i) args.push_back(plat::wide_to_utf8(wargv[i]));
  return args;
}

static std::string error_text(DWORD code) {
  wchar_t* msg = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::wstring text = n ? std::wstring(msg, n) : L"error " + std::to_wstring(code);
  if (msg) LocalFree(msg);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  return plat::wide_to_utf8(text);
}

static void write_handle(DWORD which, StreamState& state, std::string_view text) {
  if (state.failed || text.empty()) return;
  HANDLE h = GetStdHandle(which);
  DWORD mode = 0, failure = ERROR_SUCCESS;
  if (GetConsoleMode(h, &mode)) {
    std::wstring w = plat::utf8_to_wide(text);
    DWORD put = 0;
    if (!WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &put, nullptr)) failure = GetLastError();
  } else {
    // A pipe may take less than asked; a file or device that takes nothing has failed.
    while (failure == ERROR_SUCCESS && !text.empty()) {
      DWORD put = 0;
      if (!WriteFile(h, text.data(), static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30)), &put, nullptr))
        failure = GetLastError();
      else if (put == 0)
        failure = ERROR_WRITE_FAULT;
      text.remove_prefix(put);
    }
  }
  if (failure != ERROR_SUCCESS) {
    state.failed = true;
    state.why = error_text(failure);
  }
}

void write_out(std::string_view text) { write_handle(STD_OUTPUT_HANDLE, g_out, text); }
void write_err(std::string_view text) { write_handle(STD_ERROR_HANDLE, g_err, text); }

// Nothing is held back on Windows: every write goes straight to the handle.
static void flush_streams() {}

bool stderr_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
#else
std::vector<std::string> utf8_args(int argc, char** argv) { return {argv, argv + argc}; }

static void write_stream(std::FILE* stream, StreamState& state, std::string_view text) {
  if (state.failed) return;
  errno = 0;
  const bool ok = (text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size()) &&
                  std::fflush(stream) == 0;
  if (!ok) {
    state.failed = true;
    state.why = std::strerror(errno ? errno : EIO);
  }
}

void write_out(std::string_view text) { write_stream(stdout, g_out, text); }
void write_err(std::string_view text) { write_stream(stderr, g_err, text); }

// Every write is flushed already; this catches anything the C library still holds.
static void flush_streams() {
  if (!g_out.failed) write_stream(stdout, g_out, {});
  if (!g_err.failed) write_stream(stderr, g_err, {});
}
bool stderr_is_terminal() { return isatty(2) != 0; }
#endif

#ifdef _WIN32
std::string not_a_file_text(const std::string& path) {
  // The name the file calls got, so a long path is looked at, not refused for its length.
  const std::wstring wide = plat::system_path(plat::utf8_to_wide(path));
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "is a folder";
  // A handle without access rights reads no data and locks nothing; it only
  // tells a pipe or a device from a file.
  HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  if (type == FILE_TYPE_PIPE) return "not a regular file but a pipe";
  if (type == FILE_TYPE_CHAR) return "not a regular file but a device";
  return {};
}
#else
std::string not_a_file_text(const std::string& path) {
  struct stat st {};
  // stat, unlike open, never waits on a pipe.
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (S_ISFIFO(st.st_mode)) return "not a regular file but a named pipe (FIFO)";
  if (S_ISSOCK(st.st_mode)) return "not a regular file but a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "not a regular file but a device";
  return "not a regular file";
}
#endif

std::string open_failure_reason(const std::string& path) {
  const std::string reason = plat::last_error_text();  // before the look at the path sets another
  std::string what = not_a_file_text(path);
  return what.empty() ? reason : what;
}

bool output_ok() { return !g_out.failed && !g_err.failed; }

int finish(std::string_view program, int status) {
  flush_streams();
  if (output_ok()) return status;
  if (g_out.failed) write_err(std::string(program) + ": error writing standard output: " + g_out.why + "\n");
  return status == 0 ? 1 : status;
}

bool Words::has(std::string_view flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }

Words split_words(const std::vector<std::string>& args, std::size_t first, const std::vector<std::string_view>& flags,
                  const std::vector<std::string_view>& valued,
                  const std::function<bool(const std::string&)>& dash_operand) {
  Words words;
  bool options_done = false;
  auto named = [](const std::vector<std::string_view>& list, const std::string& a) {
    return std::find(list.begin(), list.end(), a) != list.end();
  };
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && named(flags, a)) {
      words.flags.push_back(a);
    } else if (!options_done && named(valued, a)) {
      if (i + 1 >= args.size()) {
        if (words.problem.empty()) words.problem = a + " needs a value";
      } else {
        words.values[a] = args[++i];
      }
    } else if (!options_done && a.size() > 1 && a[0] == '-' && !(dash_operand && dash_operand(a))) {
      if (words.problem.empty()) words.problem = "unknown option " + a;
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
