#include "sector_list.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "app.h"
#include "scan.h"
#include "text.h"

namespace recoda {

int menu_target_row = -1;
wchar_t added_sector_text[32] = L"";

namespace {

WNDPROC previous_list_proc = nullptr;
HMENU list_menu = nullptr;
HWND list_owner = nullptr;

int row_count(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// The text of any 64-bit sector number with its end mark.
constexpr int kNumberChars = 24;

void insert_row(HWND list, std::int64_t number, const wchar_t* info) {
  wchar_t text[kNumberChars];
  swprintf(text, kNumberChars, L"%lld", static_cast<long long>(number));
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = row_count(list);
  item.pszText = text;
  item.iImage = ROW_IMAGE_FOUND;
  int row = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (row < 0) return;
  LVITEMW sub{};
  sub.iSubItem = 1;
  sub.pszText = const_cast<wchar_t*>(info);
  SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&sub));
}

void set_check(HWND list, int row, bool checked) {
  LVITEMW item{};
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
  SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

void set_selected(HWND list, int row, bool selected) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  item.state = selected ? LVIS_SELECTED : 0;
  SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

void enable(UINT command, bool on) {
  EnableMenuItem(list_menu, command, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

void show_popup_menu(HWND list, LPARAM lparam) {
  POINT screen;
  int target = -1;
  bool from_keyboard = LOWORD(lparam) == 0xFFFF && HIWORD(lparam) == 0xFFFF;
  if (from_keyboard) {
    // No mouse position: open at the focused row, which Remove sector then takes;
    // with no focused row, at the list's top left corner.
    target = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    POINT at = {4, 4};
    if (target >= 0) {
      RECT rect{};
      rect.left = LVIR_LABEL;
      SendMessageW(list, LVM_GETITEMRECT, target, reinterpret_cast<LPARAM>(&rect));
      at = {rect.left + 8, rect.bottom};
    }
    screen = at;
    ClientToScreen(list, &screen);
  } else {
    screen = {static_cast<LONG>(LOWORD(lparam)), static_cast<LONG>(HIWORD(lparam))};
    POINT client = screen;
    ScreenToClient(list, &client);
    HWND child = ChildWindowFromPoint(list, client);
    wchar_t class_name[32] = L"";
    if (child && child != list) GetClassNameW(child, class_name, 32);
    if (wcscmp(class_name, L"SysHeader32") == 0) return;
    LVHITTESTINFO hit{};
    hit.pt = client;
    target = static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  }

  if (row_count(list) == 0) {
    for (UINT id : {IDM_CHECK_ALL, IDM_UNCHECK_ALL, IDM_CHECK_SELECTED, IDM_UNCHECK_SELECTED, IDM_INVERT_SELECTION,
                    IDM_REMOVE_SECTOR, IDM_CLEAR_LIST})
      enable(id, false);
  } else {
    for (UINT id : {IDM_CHECK_ALL, IDM_UNCHECK_ALL, IDM_INVERT_SELECTION, IDM_CLEAR_LIST}) enable(id, true);
    menu_target_row = target;
    enable(IDM_REMOVE_SECTOR, target >= 0);
    bool any_selected = SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
    enable(IDM_CHECK_SELECTED, any_selected);
    enable(IDM_UNCHECK_SELECTED, any_selected);
  }
  enable(IDM_ADD_SECTOR, GetWindowTextLengthW(GetDlgItem(list_owner, IDC_IMAGE_PATH)) > 0);
  TrackPopupMenu(list_menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, list, nullptr);
}

void add_sector(HWND list) {
  DialogBoxParamW(app_instance, MAKEINTRESOURCEW(IDD_ADD_SECTOR), list_owner, add_sector_proc, 0);
  if (added_sector_text[0] == L'\0') return;
  std::int64_t n = decimal_value(added_sector_text);
  std::int64_t last = image_last_sector;
  if (n >= FIRST_SECTOR_NUMBER && n <= last) {
    sector_list_add(list, n, L"Sector added by user");
    sector_list_redraw(list);
  } else {
    wchar_t text[96];
    swprintf(text, 96, L"You must enter a sector number between 150 and %lld.", static_cast<long long>(last));
    message_box(list_owner, text, L"Recoda", MB_OK | MB_ICONSTOP);
  }
}

// The rows on view are repainted once, after every row has changed: with the
// list's redrawing on, each row's change would cost a repaint of its own.
class QuietList {
 public:
  explicit QuietList(HWND list) : list_(list) { SendMessageW(list_, WM_SETREDRAW, FALSE, 0); }
  ~QuietList() { sector_list_show_changes(list_); }
  QuietList(const QuietList&) = delete;
  QuietList& operator=(const QuietList&) = delete;

 private:
  HWND list_;
};

std::vector<int> selected_rows(HWND list) {
  std::vector<int> rows;
  for (int r = -1; (r = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(r), LVNI_SELECTED))) >= 0;)
    rows.push_back(r);
  return rows;
}

// The rows not in `rows` (rising row numbers).
std::vector<int> other_rows(HWND list, const std::vector<int>& rows) {
  std::vector<int> others;
  auto next = rows.begin();
  for (int r = 0, count = row_count(list); r < count; ++r) {
    if (next != rows.end() && *next == r) ++next;
    else others.push_back(r);
  }
  return others;
}

// Changing every row at once (row -1) costs far less per row than a call per
// row, so when most rows are to change, all of them are, and the few that
// should not have are put back.
void check_rows(HWND list, const std::vector<int>& rows, bool checked) {
  if (rows.size() * 2 <= static_cast<std::size_t>(row_count(list))) {
    for (int r : rows) set_check(list, r, checked);
    return;
  }
  std::vector<int> put_back;
  for (int r : other_rows(list, rows))
    if (sector_list_checked(list, r) != checked) put_back.push_back(r);
  set_check(list, -1, checked);
  for (int r : put_back) set_check(list, r, !checked);
}

// Every row given the state most rows are to have in one call, then the
// others changed one by one.
void invert_selection(HWND list) {
  std::vector<int> were_selected = selected_rows(list);
  bool most_were = were_selected.size() * 2 > static_cast<std::size_t>(row_count(list));
  std::vector<int> change = most_were ? other_rows(list, were_selected) : std::move(were_selected);
  set_selected(list, -1, !most_were);
  for (int r : change) set_selected(list, r, most_were);
}

void run_command(HWND list, WPARAM command) {
  switch (command) {
    case IDM_CHECK_ALL:
    case IDM_UNCHECK_ALL: {
      // Row -1: the list view changes every row in one call.
      QuietList quiet(list);
      set_check(list, -1, command == IDM_CHECK_ALL);
      break;
    }
    case IDM_CHECK_SELECTED:
    case IDM_UNCHECK_SELECTED: {
      QuietList quiet(list);
      check_rows(list, selected_rows(list), command == IDM_CHECK_SELECTED);
      break;
    }
    case IDM_INVERT_SELECTION: {
      QuietList quiet(list);
      invert_selection(list);
      break;
    }
    case IDM_ADD_SECTOR:
      add_sector(list);
      break;
    case IDM_REMOVE_SECTOR:
      if (message_box(list_owner, L"Are you sure you want to remove this sector?", L"Recoda",
                      MB_YESNO | MB_ICONQUESTION) == IDYES) {
        QuietList quiet(list);
        SendMessageW(list, LVM_DELETEITEM, menu_target_row, 0);
      }
      break;
    case IDM_CLEAR_LIST:
      if (message_box(list_owner, L"Are you sure you want to clear sector list?", L"Recoda",
                      MB_YESNO | MB_ICONQUESTION) == IDYES) {
        QuietList quiet(list);
        SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
      }
      break;
  }
}

}  // namespace

void init_sector_list(HWND list) {
  LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
  if ((style & LVS_TYPEMASK) != LVS_REPORT) SetWindowLongPtrW(list, GWL_STYLE, (style & ~LVS_TYPEMASK) | LVS_REPORT);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  RECT client;
  GetClientRect(list, &client);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.pszText = const_cast<wchar_t*>(L"Sector");
  column.cx = 100;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  column.pszText = const_cast<wchar_t*>(L"Info");
  column.cx = client.right - 100;
  SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));

  // 24-bit colour: in 16 colours the orange ball would come out olive.
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 3, 1);
  HBITMAP strip = LoadBitmapW(app_instance, MAKEINTRESOURCEW(IDB_ROW_IMAGES));
  ImageList_AddMasked(images, strip, RGB(255, 0, 255));
  DeleteObject(strip);
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
}

void sector_list_add(HWND list, std::int64_t number, const wchar_t* info) {
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  insert_row(list, number, info);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void sector_list_add_found(HWND list, const FoundRows& rows, bool repaint) {
  if (rows.empty()) return;
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  for (const FoundRow& row : rows) insert_row(list, row.sector, plat::utf8_to_wide(found_text(row.kind)).c_str());
  if (repaint) sector_list_show_added(list);
}

void sector_list_show_added(HWND list) {
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

void sector_list_show_changes(HWND list) {
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  sector_list_redraw(list);
}

void sector_list_redraw(HWND list) {
  // Only the rows on view can be drawn; asking for every row costs a pass over
  // the whole list, which made a long Regenerate take time with the square of
  // its rows.
  int count = row_count(list);
  if (count > 0) {
    int top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    int page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    int last = std::min(count - 1, top + page);
    if (top <= last) SendMessageW(list, LVM_REDRAWITEMS, top, last);
  }
  UpdateWindow(list);
}

bool sector_list_checked(HWND list, int row) {
  return ((SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

std::int64_t sector_list_number(HWND list, int row) {
  // Room for any number insert_row writes: a sign and 19 digits.
  wchar_t text[kNumberChars] = L"";
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = text;
  item.cchTextMax = kNumberChars;
  SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  return decimal_value(text);
}

void sector_list_set_result(HWND list, int row, int image, const wchar_t* info) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iImage = image;
  SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  LVITEMW sub{};
  sub.iSubItem = 1;
  sub.pszText = const_cast<wchar_t*>(info);
  SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&sub));
}

void subclass_sector_list(HWND list, HMENU menu, HWND owner) {
  list_menu = menu;
  list_owner = owner;
  menu_target_row = -1;
  previous_list_proc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sector_list_proc)));
}

LRESULT CALLBACK sector_list_proc(HWND list, UINT message, WPARAM wparam, LPARAM lparam) {
  if ((message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) && tooltip_window) {
    MSG relayed{list, message, wparam, lparam, static_cast<DWORD>(GetMessageTime()), {}};
    DWORD at = GetMessagePos();
    relayed.pt = {static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    SendMessageW(tooltip_window, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
  }
  switch (message) {
    case WM_CONTEXTMENU:
      show_popup_menu(list, lparam);
      return 0;
    case WM_COMMAND:
      if (wparam >= SECTOR_MENU_COMMANDS_FIRST && wparam <= SECTOR_MENU_COMMANDS_LAST) run_command(list, wparam);
      return 0;
  }
  return CallWindowProcW(previous_list_proc, list, message, wparam, lparam);
}

INT_PTR CALLBACK add_sector_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(dialog, IDC_SECTOR_NUMBER));
      return FALSE;
    case WM_COMMAND:
      if (wparam == IDOK) {
        GetDlgItemTextW(dialog, IDC_SECTOR_NUMBER, added_sector_text, 32);
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (wparam == IDCANCEL) {
        added_sector_text[0] = L'\0';
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      added_sector_text[0] = L'\0';
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

}  // namespace recoda
