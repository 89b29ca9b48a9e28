#include "uAbout.h"

#include <shellapi.h>

#include "resource.h"
#include "text.h"
#include "uMain.h"

namespace uAbout {

TfrmAbout* frmAbout = nullptr;

namespace {

void OpenThroughShell(HWND owner, const std::wstring& verb, const std::wstring& file) {
  ShellExecuteW(owner, verb.c_str(), file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

ShellOpen g_shell_open = OpenThroughShell;

RECT MainWindowRect() {
  RECT r{};
  // Without a main window the rectangle stays all zeros.
  if (uMain::frmMain && uMain::frmMain->Handle()) GetWindowRect(uMain::frmMain->Handle(), &r);
  return r;
}

}  // namespace

// Calling an empty std::function would throw, so an empty one is replaced by the default.
void SetShellOpen(ShellOpen open) { g_shell_open = open ? std::move(open) : OpenThroughShell; }

TfrmAbout::TfrmAbout() {
  HWND owner = uMain::frmMain ? uMain::frmMain->Handle() : nullptr;
  CreateHandle(L"TfrmAbout", WS_POPUP, 0, 320, 360, owner, "frmAbout ", {L"MS Sans Serif", -11}, forms::kBtnFace);
  if (!hwnd_) return;
  aboutImage.Create(*this, 0, 0, IDB_ABOUT_ART);
  lblWeb.Create(*this, {88, 166, 144, 16}, std::string(kWebAddressShown), forms::kPanelGrey, {L"MS Sans Serif", -12},
                IDC_HAND);
  AddHint(lblWeb.Handle(), "Odwiedź Korvel'a");
  aboutImage.OnClick = [this] { aboutImageClick(); };
  aboutImage.OnMouseMove = [this] { aboutImageMouseMove(); };
  lblWeb.OnClick = [this] { lblWebClick(); };
  lblWeb.OnMouseMove = [this] { lblWebMouseMove(); };
}

TfrmAbout::~TfrmAbout() { DestroyHandle(); }

// Every showing: 50 pixels right of and 80 below the main window's corner. The
// first showing is then centred over the main window instead (FirstPlacement).
void TfrmAbout::FormShow() {
  RECT main = MainWindowRect();
  SetWindowPos(hwnd_, nullptr, main.left + 50, main.top + 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmAbout::FirstPlacement() {
  RECT main = MainWindowRect();
  RECT self{};
  GetWindowRect(hwnd_, &self);
  int w = self.right - self.left, h = self.bottom - self.top;
  // Half the width difference centres the box: a 410 wide main window at 100 and a 320 wide box
  // give 100 + 90 / 2 = 145. A negative result becomes 0 below.
  int left = main.left + ((main.right - main.left) - w) / 2;
  int top = main.top + ((main.bottom - main.top) - h) / 2;
  SetWindowPos(hwnd_, nullptr, left < 0 ? 0 : left, top < 0 ? 0 : top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmAbout::lblWebMouseMove() { lblWeb.SetStyle(forms::kPureBlue, true); }

// The picture surrounds the label, so moving off the link onto it restores the plain look.
void TfrmAbout::aboutImageMouseMove() { lblWeb.SetStyle(forms::kBlack, false); }

void TfrmAbout::lblWebClick() {
  g_shell_open(hwnd_, L"open", plat::utf8_to_wide(kWebAddress));
}

void TfrmAbout::aboutImageClick() { SetModalResult(IDCANCEL); }

}  // namespace uAbout
