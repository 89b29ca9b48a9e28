/*
 * Keeps the program's single application object, whose window without a size stands for the
 * program on the taskbar and passes close and activation on to the main form. Initialize comes
 * first, because it creates the window that the later calls work on. Run then feeds messages to
 * Dispatch until terminated_ is set or GetMessageW ends the loop. ProcessMessages empties the
 * queue through the same Dispatch, so keys behave alike in both. The main form's end reaches the
 * loop through MainFormDestroyed, and Reset clears the state for another Initialize.
 */
#include "app.h"

#include <commctrl.h>
#include <shellapi.h>

#include <vector>

#include "dialogs.h"
#include "forms.h"
#include "resource.h"
#include "text.h"

namespace app {
namespace {

constexpr wchar_t kAppClass[] = L"TApplication";
constexpr UINT kActivateMainForm = WM_APP + 1;

short g_screen_cursor = crDefault;

HINSTANCE Module() { return GetModuleHandleW(nullptr); }

void RegisterAppClass(WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // A class that is already registered is kept, so a second Initialize after Reset does not
  // register it again.
  if (GetClassInfoExW(Module(), kAppClass, &wc)) return;
  wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = Module();
  wc.hIcon = LoadIconW(Module(), MAKEINTRESOURCEW(IDI_MAINICON));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kAppClass;
  RegisterClassExW(&wc);
}

}  // namespace

Application& Instance() {
  static Application application;
  return application;
}

void Application::Initialize(const std::wstring& command_line) {
  command_line_ = command_line;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  forms::RegisterClasses();
  RegisterAppClass(Proc);
  // The application window is visible but has no size: it exists for its
  // taskbar entry, which shows the title, and owns the main form.
  handle_ = CreateWindowExW(0, kAppClass, plat::utf8_to_wide(title_).c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                            nullptr, Module(), nullptr);
  // FALSE asks for this window's own copy of the system menu, which can be changed. Maximize and
  // Size go because the window has no area to resize.
  if (HMENU menu = GetSystemMenu(handle_, FALSE)) {
    DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
  }
}

void Application::SetTitle(const std::string& title) {
  title_ = title;
  if (handle_) SetWindowTextW(handle_, plat::utf8_to_wide(title).c_str());
}

std::string Application::ExeName() const {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // On truncation the call returns the buffer size, so n == size means the path may be cut and
    // the buffer doubles, 260 to 520 and on. A failed call returns 0 and gives an empty string.
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) return plat::wide_to_utf8(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string Application::ParamStr(int index) const {
  int argc = 0;
  // The kept command line is split anew on each call. The array is one block, so a single
  // LocalFree releases it, strings included.
  LPWSTR* argv = CommandLineToArgvW(command_line_.c_str(), &argc);
  std::string result;
  if (argv && index >= 0 && index < argc) result = plat::wide_to_utf8(argv[index]);
  if (argv) LocalFree(argv);
  return result;
}

void Application::SetMainForm(forms::Form* form) {
  // Later forms are ignored until MainFormDestroyed or Reset clears the pointer.
  if (!main_form_) main_form_ = form;
}

void Application::MainFormDestroyed() {
  main_form_ = nullptr;
  terminated_ = true;
  // The quit message is posted only while Run is looping; otherwise it would stay queued and end a
  // later message loop.
  if (running_) PostQuitMessage(0);
}

void Application::ShowMainForm() {
  // SW_SHOWNA shows the window without activating it, which leaves activation to the main form.
  if (handle_) ShowWindow(handle_, SW_SHOWNA);
  if (main_form_) main_form_->Show();
}

int Application::Run() {
  running_ = true;
  ShowMainForm();
  MSG msg;
  while (!terminated_) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
    if (got <= 0) break;
    Dispatch(msg);
  }
  running_ = false;
  return 0;
}

bool Application::Dispatch(MSG& msg) {
  // The main form's keys for its commands first; then Tab and the arrow keys
  // move between its fields.
  if (main_form_ && msg.hwnd && GetAncestor(msg.hwnd, GA_ROOT) == main_form_->Handle() && msg.message >= WM_KEYFIRST &&
      msg.message <= WM_KEYLAST) {
    HWND main = main_form_->Handle();
    // A modal box disables its owner, so the enabled test keeps the form's command keys quiet
    // while such a box is open.
    if (main_form_->Accelerators() && IsWindowEnabled(main) &&
        TranslateAcceleratorW(main, main_form_->Accelerators(), &msg))
      return true;
    if (IsDialogMessageW(main, &msg)) return true;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

void Application::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // PM_REMOVE has taken WM_QUIT off the queue, so Run would not see it. Setting terminated_
    // makes Run's loop condition fail instead.
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      break;
    }
    Dispatch(msg);
  }
}

void Application::Minimize() {
  if (!handle_) return;
  ShowWindow(handle_, SW_MINIMIZE);
  // The system hides owned windows with their owner; make sure of it.
  if (main_form_ && IsWindowVisible(main_form_->Handle())) {
    ShowWindow(main_form_->Handle(), SW_HIDE);
    // Set only when the call above did the hiding, so Restore does not show a form that was hidden
    // for another reason.
    hidden_by_minimize_ = true;
  }
}

void Application::Restore() {
  if (handle_ && IsIconic(handle_)) ShowWindow(handle_, SW_RESTORE);
  if (main_form_ && hidden_by_minimize_) {
    hidden_by_minimize_ = false;
    ShowWindow(main_form_->Handle(), SW_SHOW);
  }
  // Posted rather than done here, so the activation happens after the restore has run its course.
  if (main_form_) PostMessageW(handle_, kActivateMainForm, 0, 0);
}

LRESULT CALLBACK Application::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Application& self = Instance();
  HWND main = self.main_form_ ? self.main_form_->Handle() : nullptr;
  switch (msg) {
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of this value itself, so they are masked off: 0xF023
      // becomes 0xF020, which is SC_MINIMIZE.
      switch (wp & 0xFFF0) {
        case SC_MINIMIZE:
          self.Minimize();
          return 0;
        case SC_RESTORE:
          self.Restore();
          return 0;
        case SC_CLOSE:
          if (main) PostMessageW(main, WM_CLOSE, 0, 0);
          return 0;
      }
      break;
    case WM_CLOSE:
      // The form decides about closing. Returning 0 keeps DefWindowProcW from destroying this
      // window.
      if (main) PostMessageW(main, WM_CLOSE, 0, 0);
      return 0;
    case WM_ACTIVATE:
      // Activating the taskbar entry activates the main form (or its open box).
      if (LOWORD(wp) != WA_INACTIVE && main && IsWindowVisible(main)) PostMessageW(hwnd, kActivateMainForm, 0, 0);
      break;
    case kActivateMainForm:
      if (main && IsWindowVisible(main)) {
        // With no popup open this returns the form itself; with a modal box open it returns the
        // box, since the form is disabled then.
        HWND popup = GetLastActivePopup(main);
        if (popup && IsWindowVisible(popup) && IsWindowEnabled(popup)) SetActiveWindow(popup);
      }
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void Application::ShowException(const std::exception& e) { ShowException(std::string(e.what())); }

void Application::ShowException(const std::string& text) { dialogs::ShowStop(title_, ErrorBoxText(text)); }

void Application::Reset() {
  // The title and command line survive a reset, so the next Initialize creates its window with the
  // same title.
  if (handle_) DestroyWindow(handle_);
  handle_ = nullptr;
  main_form_ = nullptr;
  running_ = false;
  terminated_ = false;
  hidden_by_minimize_ = false;
  g_screen_cursor = crDefault;
}

// "Failed" becomes "Failed.", while "Failed!" stays, because "!" sorts before ".". The cast to
// unsigned matters where char is signed: a UTF-8 byte above 127 would otherwise compare as
// negative.
std::string ErrorBoxText(const std::string& text) {
  // Any byte of a non-ASCII character in UTF-8 sorts after ".", like the
  // character itself.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

short ScreenCursor() { return g_screen_cursor; }

void SetScreenCursor(short cursor) {
  g_screen_cursor = cursor;
  SetCursor(LoadCursorW(nullptr, cursor == crDefault ? IDC_ARROW : IDC_WAIT));
}

}  // namespace app
