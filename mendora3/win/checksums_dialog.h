// The patcher's checksums dialog, opened from the window's system menu: the
// size, CRC32, MD5 and SHA-1 of every file of the image in the image field (a
// file or a cue sheet) and of each track of a file that holds several, read on
// a thread of its own while the window stays responsive, and matched against
// the dump lists the user chooses. It never writes the image.
#pragma once

#include <windows.h>

#include <string>

namespace checksums_dialog {

/// Shows the dialog modally over `owner` for the image at `image` (UTF-8; a
/// path ending in ".cue" is a cue sheet) and returns when it is closed. An
/// empty path gets a warning box and no dialog.
void Show(HWND owner, const std::string& image);

/// The dialog's window while it is shown, for the window tests; nullptr otherwise.
HWND Current();

}  // namespace checksums_dialog
