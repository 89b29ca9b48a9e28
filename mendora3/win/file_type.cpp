/*
 * Ties a file extension to a program in the registry, first under the classes root and, when
 * access is denied there, once more under the current user's classes. RegisterFileType picks the
 * root, WriteUnder works through the entries in order and stops at the first failure, and Key
 * holds a handle open for one entry. Failures travel upwards as values, so the error code can
 * still be examined before RegisterFileType throws.
 */
#include "file_type.h"

#include <shlobj.h>

#include <optional>

#include "text.h"

namespace uStd {
namespace {

HKEY g_classes_root = nullptr;
HKEY g_user_classes = nullptr;

struct Failure {
  LONG code;
  std::string text;
};

class Key {
 public:
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // A key that already exists is opened instead, so registering again overwrites its default
  // value.
  std::optional<Failure> Create(HKEY root, const std::string& name) {
    LONG rc = RegCreateKeyExW(root, plat::utf8_to_wide(name).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    if (rc != ERROR_SUCCESS) {
      // Keeps the destructor from closing a handle that was never opened.
      key_ = nullptr;
      return Failure{rc, "Failed to create key " + name};
    }
    return std::nullopt;
  }
  // The key's default value as a string, stored with its terminating zero.
  std::optional<Failure> SetDefault(const std::string& value) {
    std::wstring wide = plat::utf8_to_wide(value);
    // The size is in bytes: "abcfile" has 7 characters, so (7 + 1) * 2 = 16.
    LONG rc = RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                             static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) return Failure{rc, "Failed to set data for ''"};
    return std::nullopt;
  }

 private:
  HKEY key_ = nullptr;
};

std::optional<Failure> WriteUnder(HKEY root, const std::string& ext, const std::string& program_path) {
  const std::string type = ext + "file";
  const std::pair<std::string, std::optional<std::string>> entries[] = {
      {"." + ext, type},
      {type, std::nullopt},
      {type + "\\DefaultIcon", program_path + ",0"},
      {type + "\\shell\\open\\command", "\"" + program_path + "\" \"%1\""},
  };
  for (const auto& [name, value] : entries) {
    Key key;
    if (auto failure = key.Create(root, name)) return failure;
    // An entry without a value only needs its key; a default value already there stays.
    if (value) {
      if (auto failure = key.SetDefault(*value)) return failure;
    }
  }
  return std::nullopt;
}

}  // namespace

void SetClassesRoots(HKEY machine_or_merged, HKEY per_user) {
  g_classes_root = machine_or_merged;
  g_user_classes = per_user;
}

void RegisterFileType(const std::string& extension, const std::string& program_path) {
  std::optional<Failure> failure =
      WriteUnder(g_classes_root ? g_classes_root : HKEY_CLASSES_ROOT, extension, program_path);
  // Other error codes skip the retry and are thrown below.
  if (failure && failure->code == ERROR_ACCESS_DENIED) {
    // Without the rights for the machine's part of the classes, register for this user.
    HKEY user_classes = g_user_classes;
    bool opened = false;
    if (!user_classes) {
      LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &user_classes, nullptr);
      if (rc != ERROR_SUCCESS) throw RegistryError("Failed to create key Software\\Classes");
      opened = true;
    }
    failure = WriteUnder(user_classes, extension, program_path);
    // A root given through SetClassesRoots stays open, since it belongs to the caller.
    if (opened) RegCloseKey(user_classes);
  }
  if (failure) throw RegistryError(failure->text);
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

}  // namespace uStd
