#include "main_dialog.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "app.h"
#include "dialogs.h"
#include "file_io.h"
#include "image_mode.h"
#include "scan_window.h"
#include "sector_list.h"
#include "settings.h"
#include "skin.h"
#include "text.h"

namespace recoda {

namespace {

// Settings start afresh with each window, so a test may open it more than once.
void reset_settings() {
  fast_scanning = 1;
  fix_mode2_form2 = 0;
}

void store_image_folder(WindowState& state, const wchar_t* path) {
  std::wstring folder = folder_of(path);
  wcsncpy(state.image_folder, folder.c_str(), PATH_CHARS - 1);
  state.image_folder[PATH_CHARS - 1] = L'\0';
  registry_write_string(REGISTRY_KEY, L"ImagePath", state.image_folder);
}

// Browse and drops take the size (of a cue sheet's disc, its last sector)
// without reporting a failure: the Autodetect that follows reports the same
// file with "Error opening file.", from the same image source.
void take_image_size(WindowState& state) {
  build_image_source(state.window, state.image_path);
  take_image_source(state.window, state.source);
}

void send_autodetect(HWND window) {
  SendMessageW(window, WM_COMMAND, IDC_AUTODETECT, reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_AUTODETECT)));
}

void browse(HWND window) {
  WindowState& state = window_state(window);
  static const wchar_t filters[] =
      L"All supported image formats\0*.BIN;*.BWI;*.IMG\0"
      L"CDRWin image format (*.bin)\0*.BIN\0"
      L"BlindWrite image format (*.bwi)\0*.BWI\0"
      L"CloneCD image format (*.img)\0*.IMG\0"
      L"All Files (*.*)\0*.*\0";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window;
  dialog.lpstrFilter = filters;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = state.image_path;
  dialog.nMaxFile = PATH_CHARS;
  dialog.lpstrInitialDir = state.image_folder;
  dialog.lpstrDefExt = L"BIN";
  // No OFN_NOCHANGEDIR: the chosen file's folder becomes the current directory,
  // where the skin picture is looked up.
  dialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameW(&dialog)) return;
  store_image_folder(state, state.image_path);
  SetDlgItemTextW(window, IDC_IMAGE_PATH, state.image_path);
  take_image_size(state);
  send_autodetect(window);
}

void drop_files(HWND window, HDROP drop) {
  WindowState& state = window_state(window);
  UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) != 1 || length == 0 || length >= PATH_CHARS ||
      DragQueryFileW(drop, 0, state.image_path, PATH_CHARS) != length) {
    DragFinish(drop);
    return;
  }
  SetDlgItemTextW(window, IDC_IMAGE_PATH, state.image_path);
  DragFinish(drop);
  take_image_size(state);
  send_autodetect(window);
  store_image_folder(state, path_box_text(window).c_str());
}

// Regenerate runs to its end on this thread and leaves the user's input
// queued meanwhile. What the user pressed or clicked in that time is dropped
// rather than acted on late: a Scan clicked during a Regenerate must not start
// once it is over.
void drop_waiting_input() {
  MSG message;
  while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
}

void run_command(HWND window, WPARAM command) {
  switch (command) {
    case IDC_BROWSE:
      browse(window);
      break;
    case IDC_SCAN:
      start_scan(window);
      break;
    case IDC_REGENERATE:
      rebuild_sectors(window);
      drop_waiting_input();
      break;
    case IDC_HELP:
      open_help(window);
      break;
    case IDC_ABOUT:
      DialogBoxParamW(app_instance, MAKEINTRESOURCEW(IDD_ABOUT), window, about_dialog_proc, 0);
      break;
    case IDC_MODE1:
      window_state(window).image_mode = IMAGE_MODE1;
      break;
    case IDC_MODE2:
      window_state(window).image_mode = IMAGE_MODE2;
      break;
    case IDC_AUTODETECT:
      autodetect_mode(window);
      break;
    case IDC_SETTINGS:
      DialogBoxParamW(app_instance, MAKEINTRESOURCEW(IDD_SETTINGS), window, settings_dialog_proc, 0);
      break;
  }
}

void set_button_icon(HWND window, int button, int icon) {
  auto image = static_cast<HICON>(LoadImageW(app_instance, MAKEINTRESOURCEW(icon), IMAGE_ICON, 16, 16, 0));
  SendDlgItemMessageW(window, button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(image));
}

void initialise(HWND window) {
  main_window = window;
  WindowState& state = make_window_state(window);
  set_button_icon(window, IDC_BROWSE, IDI_BROWSE);
  set_button_icon(window, IDC_ABOUT, IDI_ABOUT);
  set_button_icon(window, IDC_SETTINGS, IDI_SETTINGS);

  SendDlgItemMessageW(window, IDC_IMAGE_PATH, EM_SETLIMITTEXT, PATH_CHARS - 1, 0);
  HWND list = GetDlgItem(window, IDC_SECTOR_LIST);
  init_sector_list(list);
  state.loaded_menu = LoadMenuW(app_instance, MAKEINTRESOURCEW(IDR_SECTOR_MENU));
  state.sector_menu = GetSubMenu(state.loaded_menu, 0);
  subclass_sector_list(list, state.sector_menu, window);

  state.link_cursor = LoadCursorW(app_instance, MAKEINTRESOURCEW(IDR_LINK_CURSOR));
  read_skin_colors();
  SetDlgItemTextW(window, IDC_WEB_LINK, web_link_label_text().c_str());
  main_link_font(window);
  DragAcceptFiles(window, TRUE);

  state.tooltip_window = create_tooltips(window);
  static const struct {
    int control;
    const wchar_t* text;
  } tips[] = {
      {IDC_BROWSE, L"Choose a RAW CD image file"},
      {IDC_SCAN, L"Scan file looking for bad EDC/ECC"},
      {IDC_REGENERATE, L"Rebuild bad EDC/ECC"},
      {IDC_HELP, L"Show help index"},
      {IDC_ABOUT, L"Show info"},
      {IDC_SECTOR_LIST, L"Right click to show sector list menu"},
      {IDC_AUTODETECT, L"Force detection of CD image format"},
      {IDC_SETTINGS, L"Choose scanning setting"},
  };
  for (const auto& tip : tips) {
    // The list relays its own mouse messages: a tooltip's subclass would look up
    // a window property on every message the list gets, and under Wine each look-up
    // is a round trip to the server, thousands of them while a scan fills the list.
    bool relayed = tip.control == IDC_SECTOR_LIST;
    add_tooltip(window, state.tooltip_window, GetDlgItem(window, tip.control), tip.text, !relayed);
  }

  load_settings();
  state.image_path[0] = L'\0';
  registry_read_string(REGISTRY_KEY, L"ImagePath", state.image_folder, PATH_CHARS);
  SetFocus(GetDlgItem(window, IDC_IMAGE_PATH));
}

// The window is a dialog whose class procedure never calls the dialog manager's
// default procedure, so the keyboard handling that procedure would give is done
// here: Tab and Shift+Tab (WM_NEXTDLGCTL from the message loop's dialog
// keyboard handling), and the focus going back to a control whenever the window
// is activated or handed the focus, rather than staying on the window itself.
void focus_control(HWND control) {
  if (!control) return;
  SetFocus(control);
  if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
}

void next_control(HWND window, WPARAM wparam, LPARAM lparam) {
  if (LOWORD(lparam)) {
    focus_control(reinterpret_cast<HWND>(wparam));
    return;
  }
  HWND focus = GetFocus();
  if (focus != window && !IsChild(window, focus)) focus = nullptr;
  focus_control(GetNextDlgTabItem(window, focus == window ? nullptr : focus, wparam != 0));
}

HWND control_to_focus(HWND window) {
  HWND control = window_state(window).focus_to_restore;
  if (control && IsWindow(control) && IsChild(window, control) && IsWindowEnabled(control) && IsWindowVisible(control))
    return control;
  return GetNextDlgTabItem(window, nullptr, FALSE);
}

void activated(HWND window, WPARAM wparam) {
  if (LOWORD(wparam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus && IsChild(window, focus)) window_state(window).focus_to_restore = focus;
  } else if (!HIWORD(wparam)) {  // not minimised
    focus_control(control_to_focus(window));
  }
}

void close_down(HWND window) {
  std::wstring box = path_box_text(window);
  WindowState& state = window_state(window);
  if (!box.empty()) store_image_folder(state, box.c_str());
  DestroyMenu(state.loaded_menu);
  state.loaded_menu = state.sector_menu = nullptr;
  release_skin_fonts();
  PostQuitMessage(0);
}

}  // namespace

HWND create_tooltips(HWND window) {
  HWND tips = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP | WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, app_instance, nullptr);
  SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, 120);
  return tips;
}

void add_tooltip(HWND window, HWND tooltips, HWND control, const wchar_t* text, bool subclass) {
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | (subclass ? TTF_SUBCLASS : 0);
  tool.hwnd = window;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = const_cast<wchar_t*>(text);
  SendMessageW(tooltips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      // Only plain button clicks: the whole wParam must be the command number.
      if (wparam >= MAIN_WINDOW_COMMANDS_FIRST && wparam <= MAIN_WINDOW_COMMANDS_LAST) run_command(window, wparam);
      return 0;
    case WM_DROPFILES:
      drop_files(window, reinterpret_cast<HDROP>(wparam));
      return 0;
    case DM_GETDEFID:
      // Asked by the dialog keyboard handling when Enter is pressed outside a
      // push button, the path box among them: Enter there runs Scan.
      return MAKELRESULT(IDC_SCAN, DC_HASDEFID);
    case WM_NOTIFY:
      // The sector list asks its owner what its rows show.
      if (reinterpret_cast<NMHDR*>(lparam)->idFrom == IDC_SECTOR_LIST)
        return sector_list_notify(reinterpret_cast<NMHDR*>(lparam));
      break;
    case WM_SCAN_ROWS:
      on_scan_rows(window, lparam);
      return 0;
    case WM_SCAN_PROGRESS:
      on_scan_progress(window, wparam, lparam);
      return 0;
    case WM_SCAN_DONE:
      on_scan_done(window, lparam);
      return 0;
    case WM_CLOSE:
      // Asked during a Regenerate, the close waits for the rewrite to stop
      // between two runs of sectors and for what was written to be on the disk.
      if (window_state(window).regenerating) {
        window_state(window).close_asked = true;
        return 0;
      }
      break;
    case WM_DESTROY:
      close_down(window);
      return 0;
    case WM_NEXTDLGCTL:
      next_control(window, wparam, lparam);
      return 0;
    case WM_ACTIVATE:
      activated(window, wparam);
      return 0;
    case WM_SETFOCUS:
      focus_control(control_to_focus(window));
      return 0;
    case WM_ERASEBKGND:
      paint_skin(window, reinterpret_cast<HDC>(wparam));
      return 1;
    case WM_CTLCOLORSTATIC:
      return skin_control_color(window, reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      web_link_mouse(window, main_web_link(), lparam);
      return 0;
    case WM_LBUTTONUP:
      web_link_click(window, main_web_link(), lparam);
      return 0;
    case WM_KILLFOCUS:
      web_link_rest(window, main_web_link());
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND create_main_window(HINSTANCE instance, int show) {
  main_window = nullptr;
  reset_settings();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = main_window_proc;
  window_class.cbWndExtra = DLGWINDOWEXTRA;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_MAIN));
  window_class.hIconSm =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_MAIN), IMAGE_ICON, 16, 16, 0));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = L"Recoda";
  RegisterClassExW(&window_class);
  app_instance = instance;

  // The template names the "Recoda" class, whose procedure handles everything
  // itself, so the window has no dialog procedure. Without one the dialog
  // manager sends no WM_INITDIALOG: the window is set up here, once its
  // controls exist and before it is shown.
  HWND window = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, nullptr, 0);
  if (!window) return nullptr;
  initialise(window);
  ShowWindow(window, show);
  return window;
}

int run_message_loop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(main_window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

int run_program(HINSTANCE instance) {
  // The window always opens normally, whatever show state the starter asked for.
  create_main_window(instance, SW_SHOWNORMAL);
  return run_message_loop();
}

}  // namespace recoda
