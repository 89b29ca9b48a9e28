/*
 * Gives the window tests their surroundings: simulated file drops, temporary folders and files,
 * version resources, and Linux mounts under Wine. File helpers report a failed write as a test
 * failure, while a failed read just yields fewer or no bytes. A LinuxMount runs shell scripts
 * through a helper program and learns their outcome from marker files beside the folder, mounting
 * in its constructor and unmounting in its destructor.
 */
#include "window_test.h"

#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>

namespace gui {

// ------------------------------------------------------------------ drops

HGLOBAL make_drop(const std::vector<std::wstring>& names) {
  // Builds the block that WM_DROPFILES carries: a DROPFILES header, then the names, each ended by
  // a zero, then one more zero. "a" and "bc" take 2 + 3 + 1 = 6 characters, 12 bytes after the
  // header.
  std::wstring list;
  for (const std::wstring& n : names) {
    list += n;
    list.push_back(L'\0');
  }
  list.push_back(L'\0');  // the list of names ends with an empty one
  SIZE_T size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  // GHND gives zeroed memory, so the header fields not set below are 0.
  HGLOBAL memory = GlobalAlloc(GHND, size);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  // The offset from the start of the block to the first name, which follows the header directly.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return memory;
}

HGLOBAL drop_files(HWND window, const std::vector<std::wstring>& names) {
  HGLOBAL drop = make_drop(names);
  SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  // SendMessageW returns only after the window has handled the drop, so the handle can go straight
  // to drop_released. It may already be freed by then and must not be locked.
  return drop;
}

bool drop_released(HGLOBAL drop) { return GlobalFlags(drop) == GMEM_INVALID_HANDLE; }

// ------------------------------------------------------------------ files

namespace {

// The same name in the form that lifts the MAX_PATH limit.
std::wstring long_form(const std::wstring& path) {
  // Already prefixed names pass unchanged, so the prefix is never doubled. The prefix also turns
  // off path clean-up, so `path` has to be absolute and use backslashes.
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  return L"\\\\?\\" + path;
}

}  // namespace

std::wstring make_temp_folder(const std::wstring& stem) {
  static int serial = 0;
  wchar_t base[MAX_PATH + 1] = L"";
  GetTempPathW(MAX_PATH + 1, base);
  // The process id keeps test programs running side by side apart, and the counter keeps calls
  // within one program apart: the second call in process 1234 ends in "1234-2".
  std::wstring folder =
      base + stem + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  return folder;
}

// Empties the folder before removing it, since RemoveDirectoryW takes only empty folders. Failures
// are passed over, so something still in use stays behind silently.
void remove_tree(const std::wstring& folder) {
  std::wstring base = folder;
  while (!base.empty() && base.back() == L'\\') base.pop_back();
  // A path of nothing but backslashes ends here, so a drive's root is never searched.
  if (base.empty()) return;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(long_form(base + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      // Following these two would recurse into the same folder and its parent. In a do-while loop
      // `continue` still evaluates the condition, so the search moves on.
      if (name == L"." || name == L"..") continue;
      std::wstring path = base + L"\\" + name;
      // Windows refuses to delete a read-only file, so the attribute is cleared first.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(long_form(path).c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        remove_tree(path);
      else
        DeleteFileW(long_form(path).c_str());
    } while (FindNextFileW(search, &found));
    // An open search keeps the folder in use, so it is closed before the removal below.
    FindClose(search);
  }
  RemoveDirectoryW(long_form(base).c_str());
}

void write_file(const std::wstring& path, const Bytes& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot create " << Utf8(path) << " (error " << GetLastError() << ")";
    return;
  }
  DWORD written = 0;
  // Empty content skips the write, and `written` stays 0, which matches the size checked below.
  BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // CloseHandle stands first so that it runs even when the write failed.
  ok = CloseHandle(file) && ok;
  if (!ok || written != bytes.size()) ADD_FAILURE() << "cannot write " << Utf8(path) << " (error " << GetLastError() << ")";
}

Bytes read_file(const std::wstring& path) {
  Bytes bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // A file that cannot be opened looks the same as an empty one; exists() tells a missing file
  // apart.
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  DWORD got = 0;
  if (!bytes.empty()) ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  // Cuts the result to what was really read, so a failed read gives no bytes instead of zeros.
  bytes.resize(got);
  return bytes;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// ------------------------------------------------------------------ version resources

VersionInfo::VersionInfo(const std::wstring& program) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  if (size == 0) return;
  data_.resize(size);
  if (!GetFileVersionInfoW(program.c_str(), 0, size, data_.data())) return;
  void* fixed = nullptr;
  UINT length = 0;
  // The pointer found here leads into data_, which must therefore not be resized or freed while
  // fixed_ is used.
  if (VerQueryValueW(data_.data(), L"\\", &fixed, &length) && length >= sizeof(VS_FIXEDFILEINFO))
    fixed_ = static_cast<const VS_FIXEDFILEINFO*>(fixed);
}

std::wstring VersionInfo::string(const wchar_t* path) const {
  void* value = nullptr;
  UINT length = 0;
  if (data_.empty() || !VerQueryValueW(data_.data(), path, &value, &length) || !value) return L"";
  // The text is copied out of data_, so the result may outlive this object.
  return static_cast<const wchar_t*>(value);
}

// ------------------------------------------------------------------ Linux mounts

namespace {

// The Linux name Wine gives a Windows path; empty outside Wine.
std::wstring linux_name(const std::wstring& path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  // Looked up at run time because only Wine's kernel32 exports it; linking to it directly would
  // stop the program from starting on Windows.
  auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return L"";
  char* name = unix_name(path.c_str());
  std::wstring out = name ? Wide(name) : L"";
  // Wine allocates the name on the process heap and leaves it to the caller to free.
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

}  // namespace

LinuxMount::LinuxMount(const std::wstring& folder, const wchar_t* how, const std::wstring& source)
    : folder_(folder) {
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring target = linux_name(folder);
  if (target.empty()) {
    why_ = "not running under Wine";
    return;
  }
  args_ = L" \"" + target + L"\"";
  if (!source.empty()) args_ += L" \"" + linux_name(source) + L"\"";
  // `how` is a shell command that reads the folder as $1 and the source as $2. Its success or
  // failure decides which marker is created; the result of shell() says only whether the script
  // could be started.
  if (!shell(std::wstring(L"if ") + how + L"; then touch \"$1.ready\"; else touch \"$1.refused\"; fi")) {
    why_ = "Linux programs cannot be started from here";
    return;
  }
  // A wait that runs out returns neither marker and so counts as not mounted.
  mounted_ = wait_for({L".ready", L".refused"}) == L".ready";
  if (!mounted_) why_ = "mounting was refused (it needs root)";
}

LinuxMount::~LinuxMount() {
  // Lazily, so that the folder is free again even if something still held it.
  if (mounted_ && shell(L"umount -l \"$1\"; touch \"$1.gone\"")) wait_for({L".gone"});
}

// Starts `sh -c script` with the folder's Linux name as $1 and the source's as
// $2, through linux_start.exe beside this program (see there why).
bool LinuxMount::shell(const std::wstring& script) {
  // A backslash before each quote keeps the script one argument on the command line: "$1.gone" in
  // quotes becomes \"$1.gone\".
  std::wstring quoted;
  for (wchar_t c : script) {
    if (c == L'"') quoted += L'\\';
    quoted += c;
  }
  wchar_t self[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring starter = self;
  starter = starter.substr(0, starter.rfind(L'\\') + 1) + L"linux_start.exe";
  // The word after the script becomes $0, which is why the names in args_ start at $1.
  std::wstring command = L"\"" + starter + L"\" Z:\\bin\\sh -c \"" + quoted + L"\" sh" + args_;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
  // constant.
  if (!CreateProcessW(starter.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  DWORD code = 1;
  WaitForSingleObject(pi.hProcess, 30000);
  // After a wait of 30 seconds that ran out, this gives STILL_ACTIVE (259), which is not 0, so a
  // hanging starter counts as a failure.
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code == 0;
}

// Wine gives no handle to wait on for a Linux program: the script leaves a file
// beside the folder when it is done. Returns the one that came.
std::wstring LinuxMount::wait_for(const std::vector<std::wstring>& markers) {
  // 1500 rounds of 20 ms wait for about 30 seconds at most. If several markers exist, the one
  // listed first is returned.
  for (int i = 0; i < 1500; ++i) {
    for (const std::wstring& m : markers)
      if (exists(folder_ + m)) return m;
    Sleep(20);
  }
  return L"";
}

}  // namespace gui
