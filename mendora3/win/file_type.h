// Registers the patcher with the shell as the handler of its patch extension.
// Windows only, unlike the rest of uStd.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

namespace uStd {

/// A registry failure, with the registry layer's text ("Failed to create key
/// .veq", "Failed to set data for ''"). No command handles it: it reaches the
/// application's general error box.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Writes, under HKEY_CLASSES_ROOT, "." + extension -> extension + "file", the key
/// extension + "file", its DefaultIcon (program_path + ",0") and its shell open
/// command ("\"program_path\" \"%1\""), then tells the shell that associations
/// changed. Where HKEY_CLASSES_ROOT refuses for lack of rights, the same keys go
/// under HKEY_CURRENT_USER\Software\Classes. Throws RegistryError when that
/// fails too; entries written before the failure stay.
void RegisterFileType(const std::string& extension, const std::string& program_path);

/// Replaces the two roots (nullptr: the real ones), so tests can make them refuse.
void SetClassesRoots(HKEY machine_or_merged, HKEY per_user);

}  // namespace uStd
