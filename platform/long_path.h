// Names for the Windows file functions whatever the path's length. A plain
// path of MAX_PATH (260) characters or more is refused by Windows unless it is
// given in the extended form (\\?\C:\..., \\?\UNC\server\share\...), which in
// turn skips the system's own clean-up of separators, "." and "..". So a path
// is made absolute and normalised first, then given the prefix. Only the call
// to the system sees the result: what the user sees stays the path as given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

/// Length from which Windows refuses a plain path: MAX_PATH, whose count
/// includes the terminating zero.
inline constexpr std::size_t kPlainPathLimit = 260;

/// True when `path` is already in a form the system takes verbatim: extended
/// (\\?\...), a device name (\\.\...) or an NT name (\??\...).
bool is_verbatim_path(std::wstring_view path);

/// The name to hand to a Windows file function for `given`, a path as the user
/// or a caller gave it, whose absolute, normalised form (what GetFullPathNameW
/// makes of it: backslashes only, "." and ".." resolved, relative paths joined
/// to the current folder) is `full`. Pure: no system call.
/// - `given` already verbatim: `given` unchanged.
/// - `full` empty (it could not be made): `given` unchanged, so the file
///   function itself reports the failure.
/// - `full` shorter than kPlainPathLimit: `given` unchanged when it is short
///   too (short paths keep their plain form), else `full`, whose plain form
///   the system takes.
/// - `full` a drive path (C:\...): \\?\ + `full`; a UNC path (\\server\share\...):
///   \\?\UNC\server\share\...; `full` already verbatim: `full`.
/// - anything else: `given` unchanged.
std::wstring system_name(std::wstring_view given, std::wstring_view full);

#ifdef _WIN32
/// The absolute, normalised form of `path` from GetFullPathNameW, with a buffer
/// that grows until it fits; empty when the system cannot make one.
std::wstring full_path_name(const std::wstring& path);

/// The name to hand to a Windows file function (CreateFileW, MoveFileExW,
/// DeleteFileW, GetFileAttributesW, ...) for `path`: system_name() of `path`
/// and its full_path_name(). Verbatim paths are passed on without asking the
/// system.
std::wstring system_path(const std::wstring& path);
#endif

}  // namespace plat
