/*
 * Picks the form of a path that a Windows file function will accept, by string tests alone.
 */
#include "long_path.h"

namespace plat {
namespace {

bool is_drive_path(std::wstring_view p) {
  return p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) && p[1] == L':' &&
         p[2] == L'\\';
}

}  // namespace

bool is_verbatim_path(std::wstring_view path) {
  return path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\") || path.starts_with(L"\\??\\");
}

std::wstring system_name(std::wstring_view given, std::wstring_view full) {
  if (is_verbatim_path(given)) return std::wstring(given);
  if (full.size() < kPlainPathLimit) return std::wstring(given.size() < kPlainPathLimit || full.empty() ? given : full);
  if (is_verbatim_path(full)) return std::wstring(full);
  if (is_drive_path(full)) return L"\\\\?\\" + std::wstring(full);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(full.substr(2));
  return std::wstring(given);
}

}  // namespace plat
