// The sector list's selection when most of its rows are selected, as Invert
// selection leaves it: what the mouse and the keyboard select, where the focus
// goes, and that the check boxes stay as they were.

#include "harness.h"

#include <commctrl.h>

#include <set>

#include "sector_list.h"

using namespace gui;

namespace {

constexpr int kRows = 3000;

bool checked_at_start(int row) { return row % 3 == 0; }

LPARAM client_point(HWND list, int row) {
  POINT p = row_point(list, row);
  ScreenToClient(list, &p);
  return MAKELPARAM(p.x, p.y);
}

// A mouse click on a row's number, away from its check box.
void post_click(HWND list, int row, WPARAM keys) {
  PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | keys, client_point(list, row));
  PostMessageW(list, WM_LBUTTONUP, keys, client_point(list, row));
}

void post_key(HWND list, WPARAM key) {
  PostMessageW(list, WM_KEYDOWN, key, 1);
  PostMessageW(list, WM_KEYUP, key, 0xC0000001);
}

// A right click on a row; the popup menu it opens is closed with Escape.
void post_right_click(HWND list, int row) {
  run_later(300, [] {
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu && IsWindowVisible(menu)) PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  PostMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, client_point(list, row));
  PostMessageW(list, WM_RBUTTONUP, 0, client_point(list, row));
}

int focused_row(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

std::set<int> all_but(std::set<int> left_out) {
  std::set<int> rows;
  for (int r = 0; r < kRows; ++r)
    if (!left_out.count(r)) rows.insert(r);
  return rows;
}

std::set<int> from_to(int first, int last) {
  std::set<int> rows;
  for (int r = first; r <= last; ++r) rows.insert(r);
  return rows;
}

}  // namespace

class Selection : public RecodaTest {
 protected:
  void SetUp() override {
    RecodaTest::SetUp();
    SendMessageW(list(), WM_SETREDRAW, FALSE, 0);
    for (int r = 0; r < kRows; ++r) recoda::sector_list_add(list(), 150 + r, L"Mode 1 sector found");
    for (int r = 0; r < kRows; ++r) set_checked(list(), r, checked_at_start(r));
    recoda::sector_list_show_changes(list());
  }

  // Row 0 clicked, then Invert selection from the popup menu: every row but
  // the first selected, the focus and the selection mark on row 0.
  void select_most() {
    SendMessageW(list(), LVM_ENSUREVISIBLE, 0, FALSE);
    post_click(list(), 0, 0);
    pump_for(30);
    use_menu(list(), row_point(list(), 1), L'i');
    ASSERT_EQ(SendMessageW(list(), LVM_GETSELECTEDCOUNT, 0, 0), kRows - 1);
    ASSERT_EQ(focused_row(list()), 0);
  }

  void expect_rows(const std::set<int>& selected, int focus, int toggled_check = -1) {
    EXPECT_EQ(focused_row(list()), focus);
    std::vector<Row> rows = rows_of(list());
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
    int wrong = 0;
    for (int r = 0; r < kRows && wrong < 5; ++r) {
      bool want_checked = checked_at_start(r) != (r == toggled_check);
      if (rows[r].selected != (selected.count(r) > 0) || rows[r].checked != want_checked) {
        ++wrong;
        ADD_FAILURE() << "row " << r << ": selected " << rows[r].selected << ", checked " << rows[r].checked;
      }
    }
  }
};

TEST_F(Selection, EachInputOnAListWithMostRowsSelectedSelectsWhatItShould) {
  const int last = kRows - 1;
  struct Case {
    const char* name;
    std::function<void(HWND)> input;
    std::set<int> selected;
    int focus;
    int toggled_check = -1;
  } cases[] = {
      {"a click on a row", [](HWND l) { post_click(l, 3, 0); }, {3}, 3},
      {"Shift+End",
       [](HWND l) {
         set_modifiers(true, false);
         post_key(l, VK_END);
       },
       from_to(0, last), last},
      {"Home from the last row",
       [last](HWND l) {
         LVITEMW focus{};
         focus.stateMask = focus.state = LVIS_FOCUSED;
         SendMessageW(l, LVM_SETITEMSTATE, last, reinterpret_cast<LPARAM>(&focus));
         post_key(l, VK_HOME);
       },
       {0},
       0},
      {"Down", [](HWND l) { post_key(l, VK_DOWN); }, {1}, 1},
      {"Shift+Down",
       [](HWND l) {
         set_modifiers(true, false);
         post_key(l, VK_DOWN);
       },
       {0, 1},
       1},
      {"Shift+click on the last row",
       [last](HWND l) {
         SendMessageW(l, LVM_ENSUREVISIBLE, last, FALSE);
         UpdateWindow(l);
         set_modifiers(true, false);
         post_click(l, last, MK_SHIFT);
       },
       from_to(0, last), last},
      {"Ctrl+click on a selected row",
       [](HWND l) {
         set_modifiers(false, true);
         post_click(l, 3, MK_CONTROL);
       },
       all_but({0, 3}), 3},
      {"Ctrl+click on the unselected row",
       [](HWND l) {
         set_modifiers(false, true);
         post_click(l, 0, MK_CONTROL);
       },
       all_but({}), 0},
      {"Space", [](HWND l) { post_key(l, VK_SPACE); }, {0}, 0, 0},
      {"a right click on a selected row", [](HWND l) { post_right_click(l, 2); }, all_but({0}), 2},
      {"a right click on the unselected row", [](HWND l) { post_right_click(l, 0); }, {0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select_most();
    SetFocus(list());
    c.input(list());
    pump_for(100);
    set_modifiers(false, false);
    expect_rows(c.selected, c.focus, c.toggled_check);
    if (c.toggled_check >= 0) set_checked(list(), c.toggled_check, checked_at_start(c.toggled_check));
  }
  // The list shows the rows as they are: after Shift+End from row 0, every
  // row on view selected, with its check box.
  select_most();
  SetFocus(list());
  set_modifiers(true, false);
  post_key(list(), VK_END);
  pump_for(100);
  set_modifiers(false, false);
  screenshot(window, "selection_shift_end");
  EXPECT_TRUE(take_unexpected().empty());
}

// Typing a number selects the one row it finds, whatever was selected.
TEST_F(Selection, TypingSelectsTheRowFoundAlone) {
  select_most();
  SetFocus(list());
  for (wchar_t c : {L'2', L'0', L'5'}) PostMessageW(list(), WM_CHAR, c, 1);
  pump_for(100);
  expect_rows({205 - 150}, 205 - 150);
  EXPECT_TRUE(take_unexpected().empty());
}
