// The patcher's message boxes and its open-file dialog, and numbers as its
// boxes and dialogs write them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace dialogs {

/// The four kinds of box, each with its caption and the system's icon:
/// "Ostrzeżenie" (warning), "Error" (stop), "Informacje" (information),
/// "Potwierdź" (question).
enum class Kind { Warning, Error, Information, Confirmation };

/// Shows a modal box with the single button "OK" (Enter and Escape answer it),
/// centred on the screen.
void Show(Kind kind, const std::string& text);

/// Asks with the buttons "Tak" and "Nie", whatever the system's language. "Tak"
/// is the default; Escape, the title bar's close button and Alt+F4 answer "Nie".
/// Returns true for "Tak".
bool Ask(Kind kind, const std::string& text);

/// A box with the caption given (the general error box), stop icon and "OK".
void ShowStop(const std::string& caption, const std::string& text);

/// Digits grouped by threes with blanks, as Polish writes them: "1 234 567".
std::string Grouped(std::int64_t n);

/// The shared open-file dialog: title, file name and filter are set per use;
/// the filter chosen at the last confirmed use is preselected next time.
class OpenDialog {
 public:
  std::string Title;
  std::string FileName;  // full path after a confirmed use
  /// "Description|patterns|Description|patterns"
  std::string Filter;
  int FilterIndex = 1;
  /// Shows the dialog (file and path must exist, read-only box hidden,
  /// resizable). True when the user confirmed a file.
  bool Execute(HWND owner);
};

}  // namespace dialogs
