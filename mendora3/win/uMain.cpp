#include "uMain.h"

#include <shellapi.h>

#include <chrono>

#include "app.h"
#include "checksums_dialog.h"
#include "create_dialog.h"
#include "file_type.h"
#include "messages.h"
#include "patch_flow.h"
#include "resource.h"
#include "text.h"
#include "uAbout.h"
#include "uStd.h"

namespace uMain {

std::uint8_t Busy = 0;
short SavedCursor = app::crDefault;
std::string ExePath;
TfrmMain* frmMain = nullptr;

namespace {

constexpr const char* kStartCaption = "::[: Mendora v3.0PL :]::";
constexpr const char* kResetCaption = "::[: Mendora v3.0 :]::";
constexpr const char* kPatchingCaption = "Łatanie Obrazu CD\\DVD trwa!     ...";
constexpr const char* kImageDialogTitle = "Open CD-Image...";
constexpr const char* kImageFilter =
    "Obraz    |*.bin;*.gi;*.nrg;*.iso;*.img;*.C2D;*.DAO;*.CIF;*.GCD;*.P01;*.TAO|All Files (*.*)|*.*";
constexpr const char* kPatchDialogTitle = "Open VEQ-File";
constexpr const char* kPatchFilter = "VEQ-Pliki (*.veq)|*.veq|All Files (*.*)|*.*";
constexpr const char* kCloseQuestion = "Czy zamknąć program?       ";
constexpr const char* kRegisteredInfo = "Program Mendora 3.0PL obsługuje pliki *.VEQ ";
constexpr const char* kRegisterMenuItem = "&Obsługiwany typ *.VEQ";
constexpr const char* kCreateMenuItem = "Utwórz łatkę…";
constexpr const char* kCreateSwitch = "/create";
constexpr const char* kChecksumsMenuItem = "&Sumy kontrolne…";

const forms::FontStyle kFormFont{L"MS Sans Serif", -11};
const forms::FontStyle kMemoFont{L"Courier New", -11, true, false, true};
const forms::FontStyle kUndoFont{L"Verdana", -11};

using Clock = std::chrono::steady_clock;
// When the pump hook last handled messages; ApplyOpened sets it back before each write.
Clock::time_point g_last_pump{};

void Warn(const std::string& text) { dialogs::Show(dialogs::Kind::Warning, text); }
void Fail(const std::string& text) { dialogs::Show(dialogs::Kind::Error, text); }

// The part of a dropped name from its last dot, when no backslash or colon
// follows that dot, in ASCII lower case.
std::string DroppedExtension(const std::string& name) {
  // The search stops at whichever of the three characters comes last: "C:\a.b\disc" stops at a
  // backslash and has no extension, while "C:\a\Disc.ISO" stops at the dot and gives ".iso".
  std::size_t dot = name.find_last_of(".\\:");
  if (dot == std::string::npos || name[dot] != '.') return "";
  std::string ext = name.substr(dot);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

std::string DroppedName(HDROP drop, UINT index) {
  // The first call returns the length without the terminating null, so the buffer is one longer
  // and the resize below cuts the null off again.
  UINT n = DragQueryFileW(drop, index, nullptr, 0);
  std::wstring name(static_cast<std::size_t>(n) + 1, L'\0');
  n = DragQueryFileW(drop, index, name.data(), n + 1);
  name.resize(n);
  return plat::wide_to_utf8(name);
}

// The box's text for an image that could not be opened: which file, and for a
// cue sheet the line at fault where there is one.
std::string ImageOpenText(const disc::Problem& problem, const std::string& image_path) {
  const std::string at_line =
      problem.line > 0 ? ", " + std::string(msg::kCueLine) + std::to_string(problem.line) : std::string();
  if (problem.kind == disc::ProblemKind::ForeignFile)
    return std::string(msg::kCueForeignFile) + "\r(" + problem.file + at_line + ")";
  switch (problem.where) {
    case disc::Where::Image:
      return std::string(msg::kCantOpenImage) + "\r(" + image_path + ")";
    case disc::Where::Sheet:
      return std::string(msg::kCueUnreadable) + "\r(" + problem.file + at_line + ")";
    case disc::Where::SheetFile:
      return std::string(msg::kCueFileUnopenable) + "\r(" + problem.file + ")";
  }
  return std::string(msg::kCantOpenImage) + "\r(" + image_path + ")";
}

}  // namespace

void InstallEngineHooks() {
  uStd::SetErrorHook([](const uStd::EngineError& error) { Fail(uStd::ErrorText(error)); });
  // An empty look at the queue costs real time per record under some systems,
  // so the window breathes about every 20 ms, and once more after the last record.
  uStd::SetPumpHook([](std::int64_t done, std::int64_t total) {
    Clock::time_point now = Clock::now();
    // With 1000 records done in 5 ms each, only about every fourth one gets past this line; the
    // last one passes whatever the time.
    if (done != total && now - g_last_pump < std::chrono::milliseconds(20)) return;
    g_last_pump = now;
    app::Instance().ProcessMessages();
  });
}

// ---------------------------------------------------------------- creation

TfrmMain::TfrmMain() {
  CreateHandle(L"TfrmMain", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 410, 345,
               app::Instance().Handle(), kStartCaption, kFormFont, forms::kBtnFace);
  if (!hwnd_) return;
  // Created in tab order: panel, patch field, image field, undo box.
  infMemo.Create(*this, {0, 180, 410, 165}, forms::kPanelGrey, kMemoFont);
  edtVEQ.Create(*this, {112, 89, 241, 21});
  edtImage.Create(*this, {112, 48, 241, 21});
  cbUndo.Create(*this, {15, 159, 161, 17}, "Odłatuj Obraz", forms::kPanelGrey, kUndoFont);
  cbUndo.SetEnabled(false);
  bgImage.Create(*this, 0, 0, IDB_MAIN_ART);
  btnApply.Create(*this, {15, 126, 127, 25});
  btnVEQ.Create(*this, {358, 89, 23, 22});
  btnImage.Create(*this, {358, 48, 23, 22});
  btnAbout.Create(*this, {150, 126, 112, 25});
  btnClose.Create(*this, {270, 126, 122, 25});

  btnApply.OnClick = [this] { btnApplyClick(); };
  btnVEQ.OnClick = [this] { btnVEQClick(); };
  btnImage.OnClick = [this] { btnImageClick(); };
  btnAbout.OnClick = [this] { btnAboutClick(); };
  btnClose.OnClick = [this] { btnCloseClick(); };

  // Each hint names the command's key (the accelerator table IDR_MAIN_KEYS).
  AddHint(btnApply.Handle(), "Wszczepia plik VEQ (Ctrl+S)");
  AddHint(btnVEQ.Handle(), "Otwiera plik VEQ (Ctrl+O)");
  AddHint(btnImage.Handle(), "Otwiera plik Obrazu (Ctrl+B)");
  AddHint(btnAbout.Handle(), "O programie - Mendora v3.0PL (F1)");
  AddHint(btnClose.Handle(), "Zamknij program (Ctrl+Q)");
  AddHint(infMemo.Handle(), "VEQ Informacje");
  AddHint(cbUndo.Handle(), "Odwracaj zapis (Ctrl+U)");
  SetAccelerators(IDR_MAIN_KEYS);

  app::Guarded([this] { FormCreate(); });
}

// Runs while the member controls and this class's HandleMessage still exist, so a WM_DESTROY sent
// now can still reach the application.
TfrmMain::~TfrmMain() { DestroyHandle(); }

void TfrmMain::FormCreate() {
  ExePath = app::Instance().ExeName();
  HMENU menu = GetSystemMenu(hwnd_, FALSE);
  AppendMenuW(menu, MF_STRING, cmRegisterType, plat::utf8_to_wide(kRegisterMenuItem).c_str());
  // The program's own items stand after one separator; the register item stays last.
  InsertMenuW(menu, cmRegisterType, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
  InsertMenuW(menu, cmRegisterType, MF_BYCOMMAND | MF_STRING, cmCreatePatch,
              plat::utf8_to_wide(kCreateMenuItem).c_str());
  InsertMenuW(menu, cmRegisterType, MF_BYCOMMAND | MF_STRING, cmChecksums,
              plat::utf8_to_wide(kChecksumsMenuItem).c_str());
  DragAcceptFiles(hwnd_, TRUE);
}

void TfrmMain::FirstPlacement() {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  // Half of the space left over goes on each side: a 410 wide window on a 1920 wide screen starts
  // at 755. SWP_NOSIZE makes the two zero sizes ignored.
  SetWindowPos(hwnd_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmMain::FormShow() {
  std::string path = app::Instance().ParamStr(1);
  if (lstrcmpiW(plat::utf8_to_wide(path).c_str(), plat::utf8_to_wide(kCreateSwitch).c_str()) == 0) {
    // Once the window is up, as if the menu item had been chosen.
    PostMessageW(hwnd_, WM_SYSCOMMAND, cmCreatePatch, 0);
  } else if (!path.empty()) {
    LoadPatch(path);
  }
}

// ---------------------------------------------------------------- messages

LRESULT TfrmMain::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DROPFILES:
      Default(msg, wp, lp);
      FormDropFiles(reinterpret_cast<HDROP>(wp));
      return 0;
    case WM_SYSCOMMAND:
      FormSysCommand(wp, lp);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wp) == 1) {  // from the keys
        app::Guarded([this, wp] { KeyCommand(LOWORD(wp)); });
        return 0;
      }
      break;
    case WM_CLOSE:
      // Not refused during an apply: the apply runs to its end, then the window closes.
      if (Busy == 1) {
        close_requested_ = true;
        return 0;
      }
      break;
    case WM_DESTROY:
      if (app::Instance().MainForm() == this) app::Instance().MainFormDestroyed();
      break;
  }
  return Form::HandleMessage(msg, wp, lp);
}

// The keys run what a click on the button runs; Ctrl+U ticks or unticks the
// undo box as Space on it would, and only while it is enabled.
void TfrmMain::KeyCommand(WORD command) {
  switch (command) {
    case IDM_KEY_APPLY:
      btnApplyClick();
      break;
    case IDM_KEY_PATCH:
      btnVEQClick();
      break;
    case IDM_KEY_IMAGE:
      btnImageClick();
      break;
    case IDM_KEY_ABOUT:
      btnAboutClick();
      break;
    case IDM_KEY_CLOSE:
      btnCloseClick();
      break;
    case IDM_KEY_UNDO:
      if (cbUndo.Enabled()) cbUndo.SetChecked(!cbUndo.Checked());
      break;
  }
}

void TfrmMain::FormDropFiles(HDROP drop) {
  struct Release {
    HDROP drop;
    ~Release() { DragFinish(drop); }
  } release{drop};
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  if (count == 0) return;
  std::string name;
  for (UINT i = 0; i < count; ++i) name = DroppedName(drop, i);
  std::string ext = DroppedExtension(name);
  if (ext == ".veq") {
    LoadPatch(name);
    return;
  }
  for (const char* image_ext : ImageExtensions) {
    if (ext == image_ext) {
      edtImage.SetText(name);
      return;
    }
  }
  // A cue sheet stands for its disc: the apply opens the files it names.
  if (ext == ".cue") edtImage.SetText(name);
}

void TfrmMain::FormSysCommand(WPARAM command, LPARAM lp) {
  if ((command & 0xFFF0) == SC_MINIMIZE) {
    app::Instance().Minimize();
  } else {
    Default(WM_SYSCOMMAND, command, lp);
  }
  // The system uses the low four bits of the command itself.
  if ((command & 0xFFF0) == cmChecksums) checksums_dialog::Show(hwnd_, edtImage.Text());
  if ((command & 0xFFF0) == cmRegisterType) {
    uStd::RegisterFileType("veq", ExePath);
    dialogs::Show(dialogs::Kind::Information, kRegisteredInfo);
  }
  if ((command & 0xFFF0) == cmCreatePatch && Busy == 0)
    create_dialog::Run(hwnd_, [this](const std::string& patch) { LoadPatch(patch); });
}

// ---------------------------------------------------------------- file choice and loading

void TfrmMain::btnImageClick() {
  fDlg.Title = kImageDialogTitle;
  fDlg.FileName.clear();
  fDlg.Filter = kImageFilter;
  // A cancelled dialog leaves the image field as it was.
  if (fDlg.Execute(hwnd_)) edtImage.SetText(fDlg.FileName);
}

void TfrmMain::btnVEQClick() {
  // LoadPatch makes the same check for drops and the command line; here it comes early to spare
  // the user a dialog whose choice would be refused.
  if (Busy == 1) {
    Warn(msg::kStillPatchingLoad);
    return;
  }
  fDlg.Title = kPatchDialogTitle;
  fDlg.FileName.clear();
  fDlg.Filter = kPatchFilter;
  if (fDlg.Execute(hwnd_)) LoadPatch(fDlg.FileName);
}

void TfrmMain::LoadPatch(const std::string& path) {
  // A load would replace the session the running apply reads.
  if (Busy == 1) {
    Warn(msg::kStillPatchingLoad);
    return;
  }
  // Switched off before loading, so a failed load or a patch without undo data cannot leave the
  // box enabled from the patch before. Only a method 2 patch that has undo data switches it on
  // again.
  cbUndo.SetEnabled(false);
  patch_flow::LoadResult loaded = session_.Load(path, patch_flow::PatchHold::Release);
  switch (loaded.status) {
    case patch_flow::LoadStatus::CantOpen:
      Fail(msg::kCantOpenVeq + path + ")");
      edtVEQ.Clear();
      infMemo.Clear();
      return;
    case patch_flow::LoadStatus::NotVeq:
    case patch_flow::LoadStatus::ReadError:  // the window's box for a file it cannot take as a patch
      Warn(msg::kNotVeq + path + ")");
      edtVEQ.Clear();
      infMemo.Clear();
      return;
    case patch_flow::LoadStatus::UnknownMethod:
      Warn(patch_flow::UnknownMethodText(path));
      return;
    case patch_flow::LoadStatus::Loaded:
      break;
  }
  if (loaded.method == 2) cbUndo.SetEnabled(loaded.has_undo);
  infMemo.Clear();
  infMemo.AppendLines(loaded.lines);
  edtVEQ.SetText(path);
}

// ---------------------------------------------------------------- applying

void TfrmMain::btnApplyClick() {
  if (Busy == 1) {
    Warn(msg::kStillPatchingApply);
    return;
  }
  std::string image_path = edtImage.Text();
  if (image_path.empty()) {
    Warn(msg::kNoImageChosen);
    return;
  }
  std::string patch_path = edtVEQ.Text();
  if (patch_path.empty()) {
    Warn(msg::kNoPatchChosen);
    return;
  }
  const patch_flow::ApplyOutcome opened = session_.OpenFiles(image_path, patch_path);
  switch (opened.status) {
    case patch_flow::ApplyStatus::CantOpenImage:
      Fail(ImageOpenText(opened.image, image_path));
      return;
    case patch_flow::ApplyStatus::CantOpenPatch:  // the image is closed again
      Fail(std::string(msg::kCantOpenPatch) + "\r(" + patch_path + ")");
      return;
    default:
      break;
  }
  try {
    ApplyOpened(patch_path);
  } catch (...) {
    // An unexpected error still leaves the window empty with both files closed.
    EndApplyAsFailure();
    throw;
  }
  if (close_requested_ && Busy == 0) {
    close_requested_ = false;
    Close();
  }
}

void TfrmMain::ApplyOpened(const std::string& patch_path) {
  // Saved before the hourglass appears; every way out goes through FinishPatching, which puts this
  // cursor back.
  SavedCursor = app::ScreenCursor();
  app::SetScreenCursor(app::crHourGlass);
  // The checks and the writing use the session of the last load: a patch file
  // that changed since then would be written with another patch's sizes.
  switch (session_.Verify().status) {
    case patch_flow::ApplyStatus::UnknownMethod:
    case patch_flow::ApplyStatus::PatchUnreadable:  // as before: the method byte is not one the window knows
      Warn(patch_flow::UnknownMethodText(patch_path));
      EndApplyAsFailure();
      return;
    case patch_flow::ApplyStatus::PatchChanged:
      Warn(msg::kPatchChanged);
      EndApplyAsFailure();
      return;
    default:
      break;
  }
  // Set before the first record is written, since from then on the pump hook can bring in clicks,
  // drops and a close.
  Busy = 1;
  SetCaption(kPatchingCaption);
  // Checking the tick alone is not enough: LoadPatch disables the box without unticking it, so a
  // tick can remain from an earlier patch.
  const bool undo = session_.method() == 2 && cbUndo.Checked() && cbUndo.Enabled();
  // Back to the clock's zero, so the last pump of an earlier apply does not hold back the first
  // one of this write.
  g_last_pump = {};
  patch_flow::ApplyOutcome written = session_.Write(
      undo, [](const std::string& question) { return dialogs::Ask(dialogs::Kind::Warning, question); });
  // Records that never reached the disk are a failed write, not a success.
  if (written.status == patch_flow::ApplyStatus::NotSaved)
    Fail(uStd::ErrorText({uStd::Failure::ImageWrite, uStd::ErrorFile::Image, written.reason}));
  if (written.status != patch_flow::ApplyStatus::Written) {
    EndApplyAsFailure();
    return;
  }
  Busy = 0;
  // The files are closed before the box appears, so they are not held open while it waits for the
  // user.
  FinishPatching();
  dialogs::Show(dialogs::Kind::Information, msg::kDone);
  ResetForm();
}

// Shared ending for failed checks, failed writes and exceptions: files closed, cursor restored and
// fields emptied, without the box that reports success.
void TfrmMain::EndApplyAsFailure() {
  FinishPatching();
  ResetForm();
}

void TfrmMain::FinishPatching() {
  // Cleared before messages are handled below, so a close that arrives there goes through at once
  // instead of being noted for later.
  Busy = 0;
  session_.Close();  // the patch, then the image
  app::SetScreenCursor(SavedCursor);
  app::Instance().ProcessMessages();
}

void TfrmMain::ResetForm() {
  // FinishPatching handles messages with Busy at 0, so the window may already have been closed and
  // its controls must not be touched.
  if (!hwnd_) return;
  edtImage.Clear();
  edtVEQ.Clear();
  infMemo.Clear();
  cbUndo.SetChecked(false);
  cbUndo.SetEnabled(false);
  SetCaption(kResetCaption);
}

// ---------------------------------------------------------------- About, Close

void TfrmMain::btnAboutClick() {
  if (uAbout::frmAbout) uAbout::frmAbout->ShowModal();
}

void TfrmMain::btnCloseClick() {
  // The button refuses during an apply and asks for confirmation otherwise, while the title bar's
  // close is put off and carried out without a question.
  if (Busy == 1) {
    Warn(msg::kStillPatchingQuit);
    return;
  }
  if (dialogs::Ask(dialogs::Kind::Confirmation, kCloseQuestion)) Close();
}

}  // namespace uMain
