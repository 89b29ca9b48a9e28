// Starts a Linux program for a window test: linux_start.exe PROGRAM ARGS...,
// where PROGRAM is a Windows path (Z:\bin\sh) and the rest of the command line
// is passed on unchanged. It exists because Wine's CreateProcess, when the file
// is a Linux program, resumes and closes a thread handle it never filled in:
// whatever value its stack held. In the test program that closed a live handle
// (standard output, or one the test still waited on). Here the stray close
// lands in this short-lived process instead.
#include <windows.h>

#include <string>

int wmain() {
  std::wstring line = GetCommandLineW();
  // Skip this program's own name, quoted or not, and the blanks after it.
  std::size_t at = 0;
  if (!line.empty() && line[0] == L'"') {
    at = line.find(L'"', 1);
    at = at == std::wstring::npos ? line.size() : at + 1;
  } else {
    while (at < line.size() && line[at] != L' ' && line[at] != L'\t') ++at;
  }
  while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
  std::wstring rest = line.substr(at);
  // The program's name is the first word of the rest.
  std::size_t end = rest.find(L' ');
  std::wstring program = rest.substr(0, end);
  if (program.empty()) return 2;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), rest.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1;
  return 0;
}
