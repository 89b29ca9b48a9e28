// Program start of the patcher, in the order the window program needs it:
// application and title, engine hooks, the main form first (it becomes the main
// window), the About form second (hidden), then the message loop.
#pragma once

#include <string>

namespace program {

/// The application's title, the text of its taskbar entry.
inline constexpr const char* kTitle = "::[ Mendora v3.0 ]::";

/// Everything up to the message loop. `command_line` is the program's own
/// (GetCommandLineW) or one a test gives.
void Create(const std::wstring& command_line);

/// Shows the main window (its FormShow loads a patch named first on the
/// command line) and runs the message loop until the main window closes.
int Run();

/// Shows the main window without a loop of its own, for a caller that drives
/// the window itself.
void Show();

/// Destroys what is left of the windows and forgets them.
void Destroy();

}  // namespace program
