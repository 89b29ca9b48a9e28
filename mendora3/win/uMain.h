// The patcher's main form: choose an image and a VEQ patch, read what the patch
// holds, apply it to the image in place or undo it; take files from the shell
// (drops, the command line) and register the program for the patch extension.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <array>
#include <cstdint>
#include <string>

#include "dialogs.h"
#include "forms.h"
#include "patch_flow.h"

namespace uMain {

/// The system-menu item that registers the program for *.veq files.
inline constexpr WPARAM cmRegisterType = 0xF200;
/// The system-menu item that opens the dialog making a patch from two images.
inline constexpr WPARAM cmCreatePatch = 0x0110;
/// The system-menu item that opens the checksums dialog on the image field's path.
inline constexpr WPARAM cmChecksums = 0x0120;

/// 1 while an apply or undo runs; only the main form sets and clears it.
extern std::uint8_t Busy;
/// The screen cursor as it was when an apply began.
extern short SavedCursor;
/// Full path of the running program, kept when the main form is created.
extern std::string ExePath;
/// The image types a drop fills the image field with, as the image dialog lists them.
inline constexpr std::array<const char*, 11> ImageExtensions = {".bin", ".gi",  ".nrg", ".iso", ".img", ".c2d",
                                                                ".dao", ".cif", ".gcd", ".p01", ".tao"};

/// Installs the engine's hooks: its errors become error boxes, and between
/// records it lets the window handle its messages, at most about every 20 ms
/// and always after the last record.
void InstallEngineHooks();

class TfrmMain : public forms::Form {
 public:
  /// Creates the window and its controls, then runs FormCreate.
  TfrmMain();
  ~TfrmMain() override;

  dialogs::OpenDialog fDlg;
  forms::Memo infMemo;
  forms::Edit edtVEQ;
  forms::Edit edtImage;
  forms::Picture bgImage;
  forms::SpeedButton btnApply;
  forms::SpeedButton btnVEQ;
  forms::SpeedButton btnImage;
  forms::SpeedButton btnAbout;
  forms::SpeedButton btnClose;
  forms::CheckBox cbUndo;

  void btnImageClick();
  void btnVEQClick();
  void btnApplyClick();
  void btnAboutClick();
  void btnCloseClick();

  void FormCreate();
  void FormShow();
  void FormDropFiles(HDROP drop);
  void FormSysCommand(WPARAM command, LPARAM lp);
  /// Loads the patch at `path` and lists it, as choosing it would.
  void LoadPatch(const std::string& path);
  /// A command of the main form's keys (IDM_KEY_*).
  void KeyCommand(WORD command);

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void DoShow() override { FormShow(); }
  void FirstPlacement() override;

 private:
  void ApplyOpened(const std::string& patch_path);
  void EndApplyAsFailure();
  void FinishPatching();
  void ResetForm();

  /// The loaded patch and, during an apply, both open files; it refuses a patch
  /// file that changed since it was loaded.
  patch_flow::Session session_;
  bool close_requested_ = false;  // closed by title bar or system menu during an apply
};

extern TfrmMain* frmMain;

}  // namespace uMain
