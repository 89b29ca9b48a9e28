// The application object of the patcher: its title and hidden application
// window (which carries the taskbar entry, as in the class library the program
// was designed on), the program path and command line, the main form, the
// message loop and the processing of pending messages, the screen cursor and
// the general error box for errors that no command handles.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

namespace forms {
class Form;
}

namespace app {

/// Screen cursor values (16-bit signed, as the class library numbers them).
inline constexpr short crDefault = 0;
inline constexpr short crHourGlass = -11;

class Application {
 public:
  /// Registers the window classes and makes the application window; keeps
  /// the command line (the program's own, or one given by a test).
  void Initialize(const std::wstring& command_line);
  void SetTitle(const std::string& title);
  const std::string& Title() const { return title_; }
  /// The hidden application window that carries the title.
  HWND Handle() const { return handle_; }

  /// Full path of the running program file (UTF-8).
  std::string ExeName() const;
  /// Command-line parameter `index` (1 = first), quotes removed; "" if absent.
  std::string ParamStr(int index) const;

  /// The first form made becomes the main form; closing it ends the program.
  void SetMainForm(forms::Form* form);
  forms::Form* MainForm() const { return main_form_; }
  void MainFormDestroyed();

  /// Shows the main form (centred by the form itself on its first showing).
  void ShowMainForm();
  /// Shows the main form and runs the message loop until the program ends.
  int Run();
  /// Handles every message waiting in the queue, then returns.
  void ProcessMessages();
  bool Terminated() const { return terminated_; }

  /// Minimises the program to its taskbar entry and brings it back.
  void Minimize();
  void Restore();

  /// The general error box: stop icon, the title as caption, the text with a
  /// period appended when its last character sorts after ".". The program goes on.
  void ShowException(const std::exception& e);
  void ShowException(const std::string& text);

  /// Forgets the forms and the application window (after they were destroyed).
  void Reset();

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  bool Dispatch(MSG& msg);
  std::wstring command_line_;
  std::string title_;
  HWND handle_ = nullptr;
  forms::Form* main_form_ = nullptr;
  bool running_ = false;
  bool terminated_ = false;
  bool hidden_by_minimize_ = false;
};

Application& Instance();

/// The error text as the general error box shows it.
std::string ErrorBoxText(const std::string& text);

short ScreenCursor();
/// Sets the cursor every window of the program shows (crDefault: each its own).
void SetScreenCursor(short cursor);

/// Runs `fn`; an exception it throws is shown by the general error box.
template <typename Fn>
void Guarded(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Instance().ShowException(e);
  }
}

}  // namespace app
