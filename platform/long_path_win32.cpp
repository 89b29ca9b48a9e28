#include <windows.h>

#include "long_path.h"

namespace plat {

std::wstring full_path_name(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    // The count returned is the length on success, the size needed (its zero
    // included) when the buffer was too small, and 0 on failure.
    DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
}

std::wstring system_path(const std::wstring& path) {
  if (is_verbatim_path(path)) return path;
  return system_name(path, full_path_name(path));
}

}  // namespace plat
