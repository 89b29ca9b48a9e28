// A fresh patcher per test: the program's own start (application, title,
// main form, hidden About form), its main window shown, every box answered.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "harness.h"
#include "program.h"
#include "uAbout.h"
#include "uMain.h"

namespace gui {

class PatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ParkPointer();
    dir_ = TempDir();
    Start(L"mendora3.exe");
  }

  void TearDown() override {
    program::Destroy();
    boxes_.reset();
    // The open dialog makes the chosen file's folder the current one, which
    // would keep that folder from being removed.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    SetCurrentDirectoryW(temp);
    remove_tree(Wide(dir_));
  }

  /// (Re)starts the program with this command line.
  void Start(const std::wstring& command_line) {
    if (uMain::frmMain) program::Destroy();
    boxes_.reset();
    boxes_ = std::make_unique<Boxes>();
    program::Create(command_line);
    ASSERT_NE(uMain::frmMain, nullptr);
    ASSERT_NE(uMain::frmMain->Handle(), nullptr) << "no main window: is there a display?";
    ASSERT_NE(uAbout::frmAbout->Handle(), nullptr);
    program::Show();
    pump_for(0);
  }

  /// Keeps the pointer away from the windows under test where the system lets
  /// it be moved (a window that appears under it gets mouse moves of its own).
  static void ParkPointer() {
    SetCursorPos(0, 0);
    pump_for(0);
  }

  uMain::TfrmMain& Main() { return *uMain::frmMain; }
  HWND MainWindow() { return uMain::frmMain->Handle(); }
  Boxes& boxes() { return *boxes_; }

  std::string ImageField() { return TextOf(Main().edtImage.Handle()); }
  std::string PatchField() { return TextOf(Main().edtVEQ.Handle()); }
  std::vector<std::string> Panel() { return Lines(TextOf(Main().infMemo.Handle())); }
  std::string Caption() { return TextOf(MainWindow()); }
  bool UndoEnabled() { return IsWindowEnabled(Main().cbUndo.Handle()) != FALSE; }
  bool UndoTicked() { return SendMessageW(Main().cbUndo.Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

  /// Writes `bytes` as a file of this test's folder and returns its full path.
  std::string File(const std::string& name, const Bytes& bytes) {
    std::string path = dir_ + "\\" + name;
    WriteFile(path, bytes);
    return path;
  }
  const std::string& Dir() const { return dir_; }

  /// True when no program holds the file any more (share mode 0 fails while any
  /// other handle is open; reading only, so a read-only file can be tested too).
  static bool Free(const std::string& path) {
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  }

  /// True when the window shows nothing: both fields and the panel empty, the
  /// undo box unticked and disabled.
  bool Empty() {
    return ImageField().empty() && PatchField().empty() && Panel().empty() && !UndoTicked() && !UndoEnabled();
  }

 private:
  Watchdog watchdog_{60};
  std::unique_ptr<Boxes> boxes_;
  std::string dir_;
};

}  // namespace gui
