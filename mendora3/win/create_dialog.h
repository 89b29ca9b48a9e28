// The dialog that makes a VEQ patch from two images, opened from the main
// window's system menu ("Utwórz łatkę…") or with /create on the command line.
// It gathers the same options as `mendora-cli create` and makes the patch with
// the same engine call (veq_diff::Create) on a worker thread, so the dialog and
// the main window keep painting and answering while it runs.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace create_dialog {

/// Polish texts of the dialog's boxes, for its tests as much as for itself.
inline constexpr const char* kResultHead = "Łatka utworzona:";
inline constexpr const char* kLoadQuestion = "Wczytać ją do głównego okna?";
inline constexpr const char* kCloseQuestion = "Łatka jest w trakcie tworzenia. Przerwać i zamknąć?";
inline constexpr const char* kStopped = "Zatrzymano: nie zapisano żadnej łatki.";
inline constexpr const char* kWorking = "Tworzenie łatki…";

/// Shows the dialog modally over `owner` and returns when it is closed.
/// `load_patch` is what "load into the main window" does with the new patch's
/// path; the dialog is closed first.
void Run(HWND owner, const std::function<void(const std::string&)>& load_patch);

}  // namespace create_dialog
