#include "sector_list.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <unordered_map>
#include <utility>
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

// One row of the list. The info texts are few (found, added, the rebuild's
// results), so rows hold an index into `texts` rather than a string each.
struct ListRow {
  std::int64_t number;
  std::uint32_t info;
  std::uint8_t image;
  bool checked;
};

std::vector<ListRow> rows;
std::vector<std::wstring> texts;
std::unordered_map<std::wstring, std::uint32_t> text_index;

std::uint32_t text_id(const wchar_t* text) {
  auto [at, added] = text_index.try_emplace(text ? text : L"", static_cast<std::uint32_t>(texts.size()));
  if (added) texts.push_back(at->first);
  return at->second;
}

void forget_rows() {
  rows.clear();
  rows.shrink_to_fit();
  texts.clear();
  text_index.clear();
}

bool is_row(int row) { return row >= 0 && static_cast<std::size_t>(row) < rows.size(); }

int row_count(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// The text of any 64-bit sector number with its end mark.
constexpr int kNumberChars = 24;

void number_text(std::int64_t number, wchar_t* text, int chars) {
  swprintf(text, chars, L"%lld", static_cast<long long>(number));
}

// Tells the list how many rows there are after rows were appended; the rows
// already on view keep their place and are not drawn again.
void show_row_count(HWND list) {
  SendMessageW(list, LVM_SETITEMCOUNT, rows.size(), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

void append_row(std::int64_t number, std::uint32_t info) { rows.push_back({number, info, ROW_IMAGE_FOUND, false}); }

void redraw_row(HWND list, int row) { SendMessageW(list, LVM_REDRAWITEMS, row, row); }

// The check boxes are the program's: an owner-data list keeps only the
// selection and the focus.
void set_check(HWND list, int row, bool checked) {
  if (row == -1) {
    for (ListRow& r : rows) r.checked = checked;
    InvalidateRect(list, nullptr, FALSE);
  } else if (is_row(row) && rows[row].checked != checked) {
    rows[row].checked = checked;
    redraw_row(list, row);
  }
}

void set_selected(HWND list, int row, bool selected) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  item.state = selected ? LVIS_SELECTED : 0;
  SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

// While the list asks for the check boxes, a list view may put to the owner
// each question it asks itself about a row's selection, on a pass over every
// row a notice to the main window per row. The selection passes run with the
// check boxes not asked for: nothing is drawn meanwhile.
class NoCheckQuestions {
 public:
  explicit NoCheckQuestions(HWND list) : list_(list) { SendMessageW(list_, LVM_SETCALLBACKMASK, 0, 0); }
  ~NoCheckQuestions() { SendMessageW(list_, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0); }
  NoCheckQuestions(const NoCheckQuestions&) = delete;
  NoCheckQuestions& operator=(const NoCheckQuestions&) = delete;

 private:
  HWND list_;
};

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
  std::int64_t last = window_state(list_owner).image_last_sector;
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
int quiet_lists = 0;  // QuietLists alive

class QuietList {
 public:
  explicit QuietList(HWND list) : list_(list) {
    ++quiet_lists;
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  }
  ~QuietList() {
    --quiet_lists;
    sector_list_show_changes(list_);
  }
  QuietList(const QuietList&) = delete;
  QuietList& operator=(const QuietList&) = delete;

 private:
  HWND list_;
};

// The selected rows in rising order; the caller keeps a NoCheckQuestions.
std::vector<int> selected_rows(HWND list) {
  std::vector<int> selected;
  selected.reserve(static_cast<std::size_t>(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0)));
  for (int r = -1; (r = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(r), LVNI_SELECTED))) >= 0;)
    selected.push_back(r);
  return selected;
}

void check_rows(HWND list, const std::vector<int>& selected, bool checked) {
  for (int r : selected)
    if (is_row(r)) rows[r].checked = checked;
  InvalidateRect(list, nullptr, FALSE);
}

// Every row is given in one call the state most rows are to have, then the
// others are changed one by one, each with a notice of the list's own. The
// list keeps the selection as ranges: rows are deselected from the last one
// back, and selected from the first one on, so each change touches the end
// of its table of ranges.
void invert_selection(HWND list) {
  NoCheckQuestions asking(list);
  std::vector<int> were_selected = selected_rows(list);
  int count = row_count(list);
  if (were_selected.size() * 2 > static_cast<std::size_t>(count)) {
    std::vector<int> others;
    others.reserve(static_cast<std::size_t>(count) - were_selected.size());
    auto next = were_selected.begin();
    for (int r = 0; r < count; ++r) {
      if (next != were_selected.end() && *next == r) ++next;
      else others.push_back(r);
    }
    set_selected(list, -1, false);
    for (int r : others) set_selected(list, r, true);
  } else {
    set_selected(list, -1, true);
    for (auto r = were_selected.rbegin(); r != were_selected.rend(); ++r) set_selected(list, *r, false);
  }
}

void run_command(HWND list, WPARAM command) {
  switch (command) {
    case IDM_CHECK_ALL:
    case IDM_UNCHECK_ALL: {
      QuietList quiet(list);
      set_check(list, -1, command == IDM_CHECK_ALL);
      break;
    }
    case IDM_CHECK_SELECTED:
    case IDM_UNCHECK_SELECTED: {
      QuietList quiet(list);
      std::vector<int> selected;
      {
        NoCheckQuestions asking(list);
        selected = selected_rows(list);
      }
      check_rows(list, selected, command == IDM_CHECK_SELECTED);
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
        // The row leaves the store in sector_list_proc.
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
  forget_rows();
  LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
  if ((style & LVS_TYPEMASK) != LVS_REPORT) SetWindowLongPtrW(list, GWL_STYLE, (style & ~LVS_TYPEMASK) | LVS_REPORT);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  // The check boxes are asked for with the texts and row images.
  SendMessageW(list, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);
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
  append_row(number, text_id(info));
  show_row_count(list);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void sector_list_add_found(HWND list, const FoundRows& found, bool repaint) {
  if (found.empty()) return;
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  // A scan finds a handful of kinds: each kind's text is looked up once.
  std::vector<std::pair<SectorKind, std::uint32_t>> kinds;
  for (const FoundRow& row : found) {
    auto known = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == row.kind; });
    if (known == kinds.end())
      known = kinds.insert(kinds.end(), {row.kind, text_id(plat::utf8_to_wide(found_text(row.kind)).c_str())});
    append_row(row.sector, known->second);
  }
  show_row_count(list);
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

bool sector_list_checked(HWND, int row) { return is_row(row) && rows[row].checked; }

std::int64_t sector_list_number(HWND, int row) { return is_row(row) ? rows[row].number : 0; }

void sector_list_set_result(HWND list, int row, int image, const wchar_t* info) {
  if (!is_row(row)) return;
  rows[row].image = static_cast<std::uint8_t>(image);
  rows[row].info = text_id(info);
  redraw_row(list, row);
}

namespace {

void give_text(const wchar_t* text, NMLVDISPINFOW& shown) {
  if (!shown.item.pszText || shown.item.cchTextMax <= 0) return;
  wcsncpy(shown.item.pszText, text, static_cast<std::size_t>(shown.item.cchTextMax) - 1);
  shown.item.pszText[shown.item.cchTextMax - 1] = L'\0';
}

void answer_display(NMLVDISPINFOW& shown) {
  LVITEMW& item = shown.item;
  if (!is_row(item.iItem)) return;
  const ListRow& row = rows[item.iItem];
  if (item.mask & LVIF_TEXT) {
    if (item.iSubItem == 0) {
      wchar_t text[kNumberChars];
      number_text(row.number, text, kNumberChars);
      give_text(text, shown);
    } else if (item.iSubItem == 1) {
      give_text(texts[row.info].c_str(), shown);
    } else {
      give_text(L"", shown);
    }
  }
  if ((item.mask & LVIF_IMAGE) && item.iSubItem == 0) item.iImage = row.image;
  if (item.mask & LVIF_INDENT) item.iIndent = 0;
  if ((item.mask & LVIF_STATE) && (item.stateMask & LVIS_STATEIMAGEMASK))
    item.state = (item.state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(row.checked ? 2 : 1);
}

// Typing in the list looks for the next row whose number starts with what was
// typed, as an ordinary list view does with its rows' texts.
LRESULT find_row(const NMLVFINDITEMW& find) {
  if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz || rows.empty()) return -1;
  const wchar_t* wanted = find.lvfi.psz;
  std::size_t length = wcslen(wanted);
  bool whole = !(find.lvfi.flags & LVFI_PARTIAL);
  int count = static_cast<int>(rows.size());
  int start = find.iStart >= 0 && find.iStart < count ? find.iStart : 0;
  int span = (find.lvfi.flags & LVFI_WRAP) ? count : count - start;
  for (int n = 0; n < span; ++n) {
    int r = (start + n) % count;
    wchar_t text[kNumberChars];
    number_text(rows[r].number, text, kNumberChars);
    if (whole ? _wcsicmp(text, wanted) == 0 : _wcsnicmp(text, wanted, length) == 0) return r;
  }
  return -1;
}

// LVM_SETITEMSTATE: the check box bits are the program's, the rest (selection,
// focus) the list's own.
LRESULT set_item_state(HWND list, WPARAM wparam, LPARAM lparam) {
  auto* asked = reinterpret_cast<LVITEMW*>(lparam);
  if (!asked || !(asked->stateMask & LVIS_STATEIMAGEMASK))
    return CallWindowProcW(previous_list_proc, list, LVM_SETITEMSTATE, wparam, lparam);
  int row = static_cast<int>(wparam);
  if (row != -1 && !is_row(row)) return FALSE;
  set_check(list, row, ((asked->state & LVIS_STATEIMAGEMASK) >> 12) == 2);
  if (!(asked->stateMask & ~LVIS_STATEIMAGEMASK)) return TRUE;
  LVITEMW rest = *asked;
  rest.stateMask &= ~LVIS_STATEIMAGEMASK;
  return CallWindowProcW(previous_list_proc, list, LVM_SETITEMSTATE, wparam, reinterpret_cast<LPARAM>(&rest));
}

LRESULT set_states(HWND list, WPARAM wparam, LPARAM lparam) {
  // Every row at once: with redrawing on, the list view would ask for each
  // row, on view or not, to be repainted.
  if (static_cast<int>(wparam) == -1 && quiet_lists == 0) {
    QuietList quiet(list);
    return set_item_state(list, wparam, lparam);
  }
  return set_item_state(list, wparam, lparam);
}

// A click on a row's check box toggles it; the list view's own toggling of
// the state image changes nothing in an owner-data list.
void click(HWND list, LPARAM lparam) {
  LVHITTESTINFO hit{};
  hit.pt = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  int row = static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (is_row(row) && (hit.flags & LVHT_ONITEMSTATEICON)) set_check(list, row, !rows[row].checked);
}

// Space toggles the focused row's check box.
void space(HWND list) {
  int focused = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (is_row(focused)) set_check(list, focused, !rows[focused].checked);
}

// A list view may change the selection one row at a time over every row of
// the list, even for a plain click (Wine's deselects every row, selected or
// not, before it selects the one clicked): each row then asks the owner for
// its check box and, with redrawing on, repaints itself, a round trip to the
// system per row, half a minute at 300,000 rows. The input that may select
// rows is handled with redrawing off and the check boxes not asked for; the
// rows on view are repainted once afterwards.
class QuietSelection {
 public:
  explicit QuietSelection(HWND list) : quiet_(list), asking_(list) {}

 private:
  QuietList quiet_;
  NoCheckQuestions asking_;  // given back before the list repaints
};

bool selects_rows(UINT message, WPARAM wparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_CHAR:  // typing looks for a row and selects it
      return true;
    case WM_KEYDOWN:
      // Only the keys that move the focus or select: others may open a menu,
      // whose loop must not run with the list not drawing.
      switch (wparam) {
        case VK_SPACE:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_UP:
        case VK_DOWN:
        case VK_LEFT:
        case VK_RIGHT:
          return true;
      }
      return false;
  }
  return false;
}

// A right click selects the row under it as a left click does, then follows
// the mouse and opens the popup menu, which cannot wait with the list not
// drawing. The selection it would make is made here first, quietly, so that
// the list view finds nothing left to change.
void before_right_click(HWND list, WPARAM keys, LPARAM lparam) {
  LVHITTESTINFO hit{};
  hit.pt = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  int row = static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (is_row(row)) {
    if (keys & (MK_SHIFT | MK_CONTROL)) return;
    if (SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) return;
  }
  QuietSelection quiet(list);
  set_selected(list, -1, false);
  if (is_row(row)) {
    LVITEMW item{};
    item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, row);
  }
}

}  // namespace

LRESULT sector_list_notify(const NMHDR* header) {
  switch (header->code) {
    case LVN_GETDISPINFOW:
      answer_display(*reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(header)));
      return 0;
    case LVN_ODFINDITEMW:
      return find_row(*reinterpret_cast<const NMLVFINDITEMW*>(header));
    case LVN_DELETEALLITEMS:
      // Clear list and a new scan empty the list at once, without a notice per row.
      return TRUE;
  }
  return 0;
}

void subclass_sector_list(HWND list, HMENU menu, HWND owner) {
  list_menu = menu;
  list_owner = owner;
  menu_target_row = -1;
  previous_list_proc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sector_list_proc)));
}

LRESULT CALLBACK sector_list_proc(HWND list, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND tooltip_window = list_owner ? window_state(list_owner).tooltip_window : nullptr;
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
    case WM_LBUTTONDOWN:
      click(list, lparam);
      break;
    case WM_KEYDOWN:
      if (wparam == VK_SPACE) space(list);
      break;
    case WM_RBUTTONDOWN:
      before_right_click(list, wparam, lparam);
      break;
    case LVM_SETITEMSTATE:
      return set_states(list, wparam, lparam);
    case LVM_DELETEITEM:
      if (!is_row(static_cast<int>(wparam))) return FALSE;
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(wparam));
      break;
    case LVM_DELETEALLITEMS:
      forget_rows();
      break;
    case WM_NCDESTROY:
      forget_rows();
      break;
  }
  if (selects_rows(message, wparam)) {
    QuietSelection quiet(list);
    return CallWindowProcW(previous_list_proc, list, message, wparam, lparam);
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
