// What both window-test suites need to drive real windows in their own process
// under Wine: pumping and waiting, watching boxes and dialogs as they come up,
// keys, drops, scratch files, Linux mounts for faults Wine cannot make, version
// resources and screenshots. Everything runs on the test's thread, the window
// thread, unless it says otherwise.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gui {

using Bytes = std::vector<std::uint8_t>;

// ------------------------------------------------------------------ texts

std::string Utf8(const std::wstring& w);
std::wstring Wide(const std::string& s);
/// The whole text of a window, however long.
std::wstring window_text(HWND window);

// ------------------------------------------------------------------ pumping

/// Runs before each message this thread's pumps dispatch; returns true when it
/// handled the message itself (a suite's dialog keyboard handling). Empty: none.
void set_message_filter(std::function<bool(MSG&)> filter);

/// Dispatches messages until `done` is true or `timeout_ms` passed; returns
/// whether `done` came true. WM_QUIT is dropped: a closed window's, which the
/// modal loops of later tests must not see.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 10000);

/// Dispatches whatever is waiting, for about `ms` milliseconds (0: once).
void pump_for(int ms);

/// Runs `fn` from a timer after `ms` milliseconds, inside whatever message loop
/// runs then (a modal box's or menu's).
void run_later(int ms, std::function<void()> fn);

// ------------------------------------------------------------------ boxes and dialogs

enum class BoxIcon { None, Stop, Question, Information, Warning };

/// A standard dialog (class #32770: message boxes, the open dialog, the
/// programs' own) as it shows itself.
struct BoxView {
  HWND window = nullptr;
  HWND owner = nullptr;
  std::wstring caption;
  std::wstring text;                  // a message box's text; empty for other dialogs
  std::vector<std::wstring> buttons;  // visible buttons, left to right
  std::wstring default_button;
  BoxIcon icon = BoxIcon::None;
  RECT rect{};
};
BoxView describe_box(HWND dialog);

/// A visible button of `dialog` with this text, or null.
HWND button_with_text(HWND dialog, const std::wstring& text);

/// Calls `on_dialog` once for each standard dialog of this thread that becomes
/// active while it lives, from inside the activation: the dialog is set up but
/// its modal loop has not run yet. One watch at a time per thread.
class DialogWatch {
 public:
  explicit DialogWatch(std::function<void(HWND)> on_dialog);
  ~DialogWatch();
  DialogWatch(const DialogWatch&) = delete;
  DialogWatch& operator=(const DialogWatch&) = delete;

 private:
  static LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam);
  std::function<void(HWND)> on_dialog_;
  std::vector<HWND> active_;  // seen and not yet destroyed
  HHOOK hook_ = nullptr;
};

// ------------------------------------------------------------------ input

/// Tab or Shift+Tab as the keyboard gives it to the focused control, then
/// `handle_messages` (the program's own loop reads the Shift key's state).
void press_tab(bool shift, const std::function<void()>& handle_messages);

/// Sets this thread's keyboard state of Shift and Ctrl: down when true, up when
/// false, as the mouse messages and keys that follow read them.
void set_modifiers(bool shift, bool control);

/// A real HDROP with the names in this order, as the shell makes it.
HGLOBAL make_drop(const std::vector<std::wstring>& names);
/// Sends the window a drop of these names; returns the drop's memory.
HGLOBAL drop_files(HWND window, const std::vector<std::wstring>& names);
/// True when the drop's memory was given back.
bool drop_released(HGLOBAL drop);

// ------------------------------------------------------------------ files

/// A fresh folder under the temporary folder: `stem`, the process and a serial.
std::wstring make_temp_folder(const std::wstring& stem);
/// Removes a folder and everything in it, names past MAX_PATH included (the
/// shell's own removal stalls under Wine on names past 300 characters).
void remove_tree(const std::wstring& folder);
/// Creates `path` with `bytes`; a failure fails the test.
void write_file(const std::wstring& path, const Bytes& bytes);
/// The file's bytes; empty when it cannot be read.
Bytes read_file(const std::wstring& path);
bool exists(const std::wstring& path);

/// The version resource of a program file.
class VersionInfo {
 public:
  explicit VersionInfo(const std::wstring& program);
  bool found() const { return fixed_ != nullptr; }
  const VS_FIXEDFILEINFO& fixed() const { return *fixed_; }
  /// A string value, e.g. L"\\StringFileInfo\\040904B0\\ProductName"; empty if absent.
  std::wstring string(const wchar_t* path) const;

 private:
  std::vector<BYTE> data_;
  const VS_FIXEDFILEINFO* fixed_ = nullptr;
};

/// A Linux mount over a folder of a test, made by the mount command (Wine
/// starts Linux programs as it starts its own) and taken away again: a 64 KiB
/// tmpfs, or a read-only view of another folder. Not mounted outside Wine or
/// when mounting is refused, as it is without root.
class LinuxMount {
 public:
  static constexpr const wchar_t* kSmallDisk = L"mount -t tmpfs -o size=64k tmpfs \"$1\"";
  static constexpr const wchar_t* kReadOnlyView =
      L"mount --bind \"$2\" \"$1\" && { mount -o remount,ro,bind \"$1\" || { umount \"$1\"; false; }; }";

  LinuxMount(const std::wstring& folder, const wchar_t* how, const std::wstring& source = L"");
  ~LinuxMount();
  LinuxMount(const LinuxMount&) = delete;
  LinuxMount& operator=(const LinuxMount&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  bool shell(const std::wstring& script);
  std::wstring wait_for(const std::vector<std::wstring>& markers);

  std::wstring folder_;
  std::wstring args_;
  std::string why_;
  bool mounted_ = false;
};

// ------------------------------------------------------------------ screenshots

/// Writes what `window` shows, frame included, with the visible windows it owns
/// drawn over it, as <build>/screenshots/<name>.png.
void screenshot(HWND window, const std::string& name);

/// The colour of client pixel (x, y) of `window` as it is on the screen.
COLORREF screen_pixel(HWND window, int x, int y);

// ------------------------------------------------------------------ watchdog

/// Ends the process with a message naming the running test when it runs longer
/// than `seconds`: an unanswered box would otherwise block until ctest's timeout
/// and say nothing of where.
class Watchdog {
 public:
  explicit Watchdog(int seconds);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  HANDLE done_;
  HANDLE thread_;
};

}  // namespace gui
