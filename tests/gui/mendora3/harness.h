// Driving the patcher's real windows in this process: answering its boxes and
// dialogs as they come up, clicking, dropping, reading texts, and writing patch
// files. Pumping, screenshots, the watchdog and the rest are the window-test
// library's, shared with the regenerator's suite.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window_test.h"

namespace gui {

// ---------------------------------------------------------------- texts

std::string TextOf(HWND hwnd);
std::vector<std::string> Lines(const std::string& text);  // split at CR LF

// ---------------------------------------------------------------- boxes and dialogs

/// How a box is answered.
enum class Reply { Ok, Yes, No, Escape, CloseButton, AltF4 };

enum class Icon { None, Warning, Error, Information, Question };

/// A message box as it was seen when it came up.
struct SeenBox {
  std::string caption;
  std::string text;
  std::vector<std::string> buttons;  // visible buttons, left to right
  std::string default_button;
  Icon icon = Icon::None;
  RECT rect{};
  HWND window = nullptr;  // the box itself, while on_box runs
};

/// An open-file dialog as it was seen.
struct SeenDialog {
  std::string title;
  std::vector<std::string> filters;  // the file-type list
  int filter = -1;                   // 0-based selection when it came up
};

/// A planned answer to the next open-file dialog.
struct FileAnswer {
  std::optional<std::string> path;  // nullopt: Cancel
  int choose_filter = -1;           // 0-based; -1 keeps the preselected one
};

/// Watches every box and dialog of this thread while it lives. Each box is
/// answered by the next planned reply; an unplanned box is recorded and answered
/// "Nie" (or "OK"), so a test never blocks and sees what it did not expect.
class Boxes {
 public:
  Boxes() : watch_([this](HWND w) { OnActivate(w); }) {}
  void Plan(Reply r) { replies_.push_back(r); }
  void PlanFile(FileAnswer a) { files_.push_back(std::move(a)); }
  /// Runs inside each message box while it is up (before it is answered).
  std::function<void(const SeenBox&)> on_box;
  std::vector<SeenBox> seen;
  std::vector<SeenDialog> dialogs;
  /// Captions and texts of the boxes seen, for compact comparisons.
  std::vector<std::string> Texts() const;

 private:
  void OnActivate(HWND w);
  std::vector<Reply> replies_;
  std::vector<FileAnswer> files_;
  DialogWatch watch_;
};

// ---------------------------------------------------------------- input

/// A click (button down and up inside the window), sent: returns when the
/// click's command has run, boxes included.
void Click(HWND w, int x = 4, int y = 4);
/// The same click, posted: it runs when the window next handles its messages.
void PostClick(HWND w, int x = 4, int y = 4);
/// A real HDROP with the names, in this order (the caller may check that the
/// window released it).
HGLOBAL MakeDrop(const std::vector<std::string>& names);
void Drop(HWND w, const std::vector<std::string>& names);

// ---------------------------------------------------------------- files

/// A fresh folder for this test, with a Polish name and a blank in it.
std::string TempDir();
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);
/// An image of `size` bytes whose byte i is (i * 7 + 3) mod 251.
Bytes ImageBytes(std::size_t size);

struct Record {
  std::int64_t offset;
  Bytes data;
  Bytes undo;  // version 3.0 with undo data only
};

Bytes Veq1(const std::string& description, const std::vector<Record>& records);
Bytes Veq2(std::uint32_t image_size, const Bytes& block, const std::vector<Record>& records,
           const std::optional<std::string>& diz);
Bytes Veq3(std::uint8_t image_type, std::uint8_t block_check, std::uint8_t undo_flag, const Bytes& block,
           const std::vector<Record>& records, const std::optional<std::string>& diz,
           const std::string& description = "");

}  // namespace gui
