#include "dialogs.h"

#include <string>

#include "app.h"
#include "seams.h"
#include "skin.h"

namespace recoda {

COLORREF about_link_color = ABOUT_LINK_REST;

namespace {

HFONT about_title_font = nullptr;
HFONT about_link_font = nullptr;

COLORREF about_rest() { return ABOUT_LINK_REST; }
COLORREF about_hot() { return ABOUT_LINK_HOT; }
const WebLink about_link{IDC_WEB_LINK, &about_link_color, about_rest, about_hot};

// The fonts are made once per box from the labels' own font and also handed to
// the labels, so they show whether or not the static control keeps the font
// selected in WM_CTLCOLORSTATIC; they are freed when the box goes.
void make_about_fonts(HWND dialog) {
  HWND title = GetDlgItem(dialog, IDC_ABOUT_TITLE);
  HWND link = GetDlgItem(dialog, IDC_WEB_LINK);
  about_title_font = derived_font(reinterpret_cast<HFONT>(SendMessageW(title, WM_GETFONT, 0, 0)), false, true);
  about_link_font = derived_font(reinterpret_cast<HFONT>(SendMessageW(link, WM_GETFONT, 0, 0)), true, false);
  SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(about_title_font), FALSE);
  SendMessageW(link, WM_SETFONT, reinterpret_cast<WPARAM>(about_link_font), FALSE);
}

// A multi-line edit answers Escape by closing its dialog; the About box closes
// only by OK or its close command, so the text box keeps Escape from the edit and
// the dialog manager turns it into a command the box ignores.
WNDPROC about_text_proc = nullptr;

LRESULT CALLBACK about_text_keys(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  const MSG* asked = reinterpret_cast<const MSG*>(lparam);
  bool escape_asked = message == WM_GETDLGCODE && asked && asked->message == WM_KEYDOWN && asked->wParam == VK_ESCAPE;
  bool escape_key = (message == WM_KEYDOWN && wparam == VK_ESCAPE) || (message == WM_CHAR && wparam == 0x1B);
  if (escape_asked) return DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
  if (escape_key) return 0;
  return CallWindowProcW(about_text_proc, edit, message, wparam, lparam);
}

void free_about_fonts() {
  if (about_title_font) DeleteObject(about_title_font);
  if (about_link_font) DeleteObject(about_link_font);
  about_title_font = about_link_font = nullptr;
}

}  // namespace

INT_PTR CALLBACK progress_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  HWND owner = GetWindow(dialog, GW_OWNER);
  switch (message) {
    case WM_INITDIALOG:
      EnableWindow(owner, FALSE);
      return TRUE;
    case WM_COMMAND:
      if (wparam == IDC_STOP) {
        EnableWindow(owner, TRUE);
        SendMessageW(owner, WM_SCAN_DONE, 0, 0);
      }
      return TRUE;
    case WM_DESTROY:
      EnableWindow(owner, TRUE);
      SetFocus(owner);
      return FALSE;
  }
  return FALSE;
}

const char* about_text() {
  HRSRC found = FindResourceW(app_instance, MAKEINTRESOURCEW(IDR_ABOUT_TEXT), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found) return "";
  return static_cast<const char*>(LockResource(LoadResource(app_instance, found)));
}

INT_PTR CALLBACK about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The text is plain single-byte ASCII; widen it byte for byte.
      std::wstring text;
      for (const char* p = about_text(); *p; ++p) text += static_cast<wchar_t>(static_cast<unsigned char>(*p));
      SetDlgItemTextW(dialog, IDC_ABOUT_TEXT, text.c_str());
      about_text_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
          GetDlgItem(dialog, IDC_ABOUT_TEXT), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(about_text_keys)));
      SetDlgItemTextW(dialog, IDC_WEB_LINK, web_link_label_text().c_str());
      about_link_color = ABOUT_LINK_REST;
      make_about_fonts(dialog);
      // Focus on OK rather than the text box, so the text is not shown selected.
      SetFocus(GetDlgItem(dialog, IDOK));
      return FALSE;
    }
    case WM_COMMAND:
      if (wparam == IDOK) EndDialog(dialog, IDOK);
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case WM_DESTROY:
      free_about_fonts();
      return FALSE;
    case WM_CTLCOLORSTATIC: {
      auto dc = reinterpret_cast<HDC>(wparam);
      auto hollow = reinterpret_cast<INT_PTR>(GetStockObject(HOLLOW_BRUSH));
      switch (GetDlgCtrlID(reinterpret_cast<HWND>(lparam))) {
        case IDC_ABOUT_TITLE:
          SelectObject(dc, about_title_font);
          SetBkMode(dc, TRANSPARENT);
          SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
          return hollow;
        case IDC_WEB_LINK:
          SelectObject(dc, about_link_font);
          SetBkMode(dc, TRANSPARENT);
          SetTextColor(dc, about_link_color);
          return hollow;
      }
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      web_link_mouse(dialog, about_link, lparam);
      return TRUE;
    case WM_LBUTTONUP:
      web_link_click(dialog, about_link, lparam);
      return TRUE;
    case WM_KILLFOCUS:
      web_link_rest(dialog, about_link);
      return TRUE;
  }
  return FALSE;
}

void open_help(HWND owner) {
  std::wstring path = program_folder() + L"\\Recoda.chm";
  seams.html_help(owner, path.c_str());
}

}  // namespace recoda
