#include "dialogs.h"

#include <commdlg.h>

#include <cwchar>
#include <vector>

#include "app.h"
#include "forms.h"
#include "messages.h"
#include "text.h"

namespace dialogs {
namespace {

// A box about to be shown. The system's message box takes its button texts
// from the system's language; a CBT hook renames them in Polish and centres the
// box on the screen when it is activated for the first time.
struct PendingBox {
  bool yes_no;
  bool decorated = false;
};

thread_local std::vector<PendingBox*> g_pending;
thread_local HHOOK g_hook = nullptr;

void Decorate(HWND box, bool yes_no) {
  if (yes_no) {
    SetDlgItemTextW(box, IDOK, plat::utf8_to_wide(msg::kYes).c_str());
    SetDlgItemTextW(box, IDCANCEL, plat::utf8_to_wide(msg::kNo).c_str());
  } else {
    SetDlgItemTextW(box, IDOK, L"OK");
  }
  RECT r{};
  GetWindowRect(box, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  SetWindowPos(box, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK CbtProc(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_ACTIVATE && !g_pending.empty() && !g_pending.back()->decorated) {
    HWND w = reinterpret_cast<HWND>(wp);
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (std::wcscmp(cls, L"#32770") == 0) {
      g_pending.back()->decorated = true;
      Decorate(w, g_pending.back()->yes_no);
    }
  }
  return CallNextHookEx(g_hook, code, wp, lp);
}

HWND Owner() {
  HWND active = GetActiveWindow();
  if (active) return active;
  forms::Form* main = app::Instance().MainForm();
  return main ? main->Handle() : nullptr;
}

int Box(const std::string& caption, const std::string& text, UINT flags, bool yes_no) {
  PendingBox box{yes_no};
  if (g_pending.empty()) g_hook = SetWindowsHookExW(WH_CBT, CbtProc, nullptr, GetCurrentThreadId());
  g_pending.push_back(&box);
  int answer = MessageBoxW(Owner(), plat::utf8_to_wide(text).c_str(), plat::utf8_to_wide(caption).c_str(), flags);
  g_pending.pop_back();
  if (g_pending.empty() && g_hook) {
    UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
  }
  return answer;
}

const char* CaptionOf(Kind kind) {
  switch (kind) {
    case Kind::Warning:
      return msg::kCaptionWarning;
    case Kind::Error:
      return msg::kCaptionError;
    case Kind::Information:
      return msg::kCaptionInfo;
    case Kind::Confirmation:
      return msg::kCaptionConfirm;
  }
  return "";
}

UINT IconOf(Kind kind) {
  switch (kind) {
    case Kind::Warning:
      return MB_ICONWARNING;
    case Kind::Error:
      return MB_ICONERROR;
    case Kind::Information:
      return MB_ICONINFORMATION;
    case Kind::Confirmation:
      return MB_ICONQUESTION;
  }
  return 0;
}

}  // namespace

void Show(Kind kind, const std::string& text) { Box(CaptionOf(kind), text, MB_OK | IconOf(kind), false); }

// OK and Cancel renamed "Tak" and "Nie": unlike Yes and No, Cancel is what
// Escape, the close button and Alt+F4 answer, so all of them mean "Nie".
bool Ask(Kind kind, const std::string& text) {
  return Box(CaptionOf(kind), text, MB_OKCANCEL | MB_DEFBUTTON1 | IconOf(kind), true) == IDOK;
}

void ShowStop(const std::string& caption, const std::string& text) { Box(caption, text, MB_OK | MB_ICONSTOP, false); }

bool OpenDialog::Execute(HWND owner) {
  std::wstring filter = plat::utf8_to_wide(Filter);
  for (wchar_t& c : filter) {
    if (c == L'|') c = L'\0';
  }
  filter.push_back(L'\0');  // the list ends with two zeros
  std::vector<wchar_t> file(32768, L'\0');
  std::wstring name = plat::utf8_to_wide(FileName);
  name.copy(file.data(), file.size() - 1);
  std::wstring title = plat::utf8_to_wide(Title);

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(FilterIndex);
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_ENABLESIZING | OFN_EXPLORER;
  if (!GetOpenFileNameW(&ofn)) return false;
  FileName = plat::wide_to_utf8(file.data());
  FilterIndex = static_cast<int>(ofn.nFilterIndex);
  return true;
}

std::string Grouped(std::int64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

}  // namespace dialogs
