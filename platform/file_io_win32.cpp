/*
 * Implements the same file calls on Win32 handles. Calls that take a handle first pass those
 * is_span picks out to the span functions and cast the rest back to HANDLE. Paths go through
 * name_for_system before they reach the system. Exclusive use comes from share mode 0 at opening
 * and lasts until the handle is closed. Failures here leave a code in a per-thread variable, which
 * last_error_text turns into UTF-8 text.
 */
#include "file_io.h"
#include "span_file.h"

#include <windows.h>

#include "long_path.h"
#include "text.h"

namespace plat {
namespace {
// Copied from GetLastError right after a failure, because later system calls may overwrite the
// system's own value.
thread_local DWORD g_last_error = 0;

HANDLE as_handle(FileHandle f) { return reinterpret_cast<HANDLE>(f); }

// The name a file function gets for a UTF-8 path: the extended form when the
// path is too long for the plain one.
std::wstring name_for_system(const std::string& path) { return system_path(utf8_to_wide(path)); }
}  // namespace

FileHandle open_exclusive(const std::string& path, Access access, Hint hint) {
  DWORD want = GENERIC_READ | (access == Access::ReadWrite ? GENERIC_WRITE : 0);
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (hint == Hint::Sequential) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
  if (hint == Hint::Random) flags |= FILE_FLAG_RANDOM_ACCESS;
  // Share mode 0: no other opener while we hold it. Without
  // FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, as on POSIX.
  HANDLE h = CreateFileW(name_for_system(path).c_str(), want, 0, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    g_last_error = GetLastError();
    return kNoFile;
  }
  // Devices (NUL, CON, COM1) and pipes open like files; only disk files are images or patches.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    // Set by hand after CloseHandle, since being the wrong kind of file is this function's own
    // reason for refusing.
    g_last_error = ERROR_INVALID_FUNCTION;
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

bool close_file(FileHandle& file) {
  if (is_span(file)) return span::close_file(file);
  if (file == kNoFile) return true;
  bool ok = CloseHandle(as_handle(file)) != 0;
  if (!ok) g_last_error = GetLastError();
  // Cleared even when closing failed, so a second call returns true at once and never closes a
  // handle value the system has since given out again.
  file = kNoFile;
  return ok;
}

bool flush_file(FileHandle file) {
  if (is_span(file)) return span::flush_file(file);
  if (file == kNoFile || !FlushFileBuffers(as_handle(file))) {
    // With kNoFile no system call was made, so GetLastError would hold something unrelated; the
    // code is supplied here instead.
    g_last_error = file == kNoFile ? ERROR_INVALID_HANDLE : GetLastError();
    return false;
  }
  return true;
}

bool file_stamp(FileHandle file, FileStamp& stamp) {
  if (is_span(file)) return span::file_stamp(file, stamp);
  LARGE_INTEGER size{};
  FILETIME written{};
  if (file == kNoFile || !GetFileSizeEx(as_handle(file), &size) ||
      !GetFileTime(as_handle(file), nullptr, nullptr, &written)) {
    g_last_error = file == kNoFile ? ERROR_INVALID_HANDLE : GetLastError();
    return false;
  }
  stamp.size = size.QuadPart;
  // The two 32-bit halves form one tick count: high 1 and low 5 give 4294967301.
  stamp.written = (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
  return true;
}

bool file_id(FileHandle file, FileId& id) {
  if (is_span(file)) return span::file_id(file, id);
  BY_HANDLE_FILE_INFORMATION info{};
  if (file == kNoFile || !GetFileInformationByHandle(as_handle(file), &info)) {
    g_last_error = file == kNoFile ? ERROR_INVALID_HANDLE : GetLastError();
    return false;
  }
  id.volume = info.dwVolumeSerialNumber;
  // The index comes in two halves as well; both are needed, together with the volume, to tell
  // files apart.
  id.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

std::int64_t file_size(FileHandle file) {
  if (is_span(file)) return span::file_size(file);
  LARGE_INTEGER size;
  if (file == kNoFile || !GetFileSizeEx(as_handle(file), &size)) {
    g_last_error = GetLastError();
    return -1;
  }
  return size.QuadPart;
}

std::int64_t read_at(FileHandle file, std::int64_t offset, void* buffer, std::size_t count) {
  if (is_span(file)) return span::read_at(file, offset, buffer, count);
  if (offset < 0) {
    g_last_error = ERROR_NEGATIVE_SEEK;
    return -1;
  }
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED ov{};
    std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
    // The position travels in OVERLAPPED, split in two halves, so no separate seek is needed.
    // Position 5368709120 (5 GiB) becomes OffsetHigh 1 and Offset 1073741824.
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    // ReadFile takes a 32-bit count, so a larger request is cut into pieces of at most 1 GiB; a 3
    // GiB read takes at least three rounds.
    DWORD chunk = static_cast<DWORD>(count - done > (1u << 30) ? (1u << 30) : count - done);
    DWORD got = 0;
    if (!ReadFile(as_handle(file), p + done, chunk, &got, &ov)) {
      DWORD err = GetLastError();
      // A positioned read at or past the end reports this error instead of zero bytes. It is the
      // normal end, so the bytes gathered so far are returned.
      if (err == ERROR_HANDLE_EOF) break;
      g_last_error = err;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

bool write_at(FileHandle file, std::int64_t offset, const void* buffer, std::size_t count) {
  if (is_span(file)) return span::write_at(file, offset, buffer, count);
  if (offset < 0) {
    g_last_error = ERROR_NEGATIVE_SEEK;
    return false;
  }
  auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED ov{};
    std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD chunk = static_cast<DWORD>(count - done > (1u << 30) ? (1u << 30) : count - done);
    DWORD put = 0;
    if (!WriteFile(as_handle(file), p + done, chunk, &put, &ov)) {
      g_last_error = GetLastError();
      return false;
    }
    // No progress without an error would repeat for ever, so it ends the call as a full disk.
    if (put == 0) {
      g_last_error = ERROR_DISK_FULL;
      return false;
    }
    done += put;
  }
  return true;
}

FileHandle create_new_file(const std::string& path) {
  // CREATE_NEW fails when the name is taken, so an existing file is never opened or emptied.
  HANDLE h = CreateFileW(name_for_system(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    g_last_error = GetLastError();
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

bool rename_file(const std::string& from, const std::string& to, bool replace) {
  // Write-through makes the call return only once the move has reached the disk. Copying is not
  // allowed by these flags, so a move to another volume fails.
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(name_for_system(from).c_str(), name_for_system(to).c_str(), flags)) {
    g_last_error = GetLastError();
    return false;
  }
  return true;
}

bool remove_file(const std::string& path) {
  if (!DeleteFileW(name_for_system(path).c_str())) {
    g_last_error = GetLastError();
    return false;
  }
  return true;
}

bool path_exists(const std::string& path) {
  return GetFileAttributesW(name_for_system(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string last_error_text() {
  wchar_t* msg = nullptr;
  // The system allocates the buffer, which is why msg is passed by address and released with
  // LocalFree after the copy. IGNORE_INSERTS leaves markers such as %1 as they are, since no
  // arguments are supplied.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, g_last_error, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  // A code without a system text still gives something to show, such as "error 1234".
  std::wstring text = n ? std::wstring(msg, n) : L"error " + std::to_wstring(g_last_error);
  if (msg) LocalFree(msg);
  // System messages end in a full stop and a line break; removing them lets a caller place the
  // text inside its own sentence.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  return wide_to_utf8(text);
}

}  // namespace plat
