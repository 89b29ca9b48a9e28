// The sector list: its popup menu with the enabled and greyed items, the eight
// commands, Add sector with its range check, Remove and Clear with their questions.

#include "harness.h"

#include <commctrl.h>

#include "sector_list.h"

using namespace gui;

namespace {

// Fills the Add sector box and presses Add (or Cancel).
Script add_sector_text(const std::wstring& text, int button = IDOK) {
  // The text and button are captured by value because the script runs later, when the dialog is
  // up. The button press is posted, not sent, so the script returns before the dialog acts on it.
  return [text, button](HWND dialog) {
    EXPECT_EQ(window_text(dialog), L"Add sector");
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_SECTOR_NUMBER));
    SetDlgItemTextW(dialog, IDC_SECTOR_NUMBER, text.c_str());
    PostMessageW(dialog, WM_COMMAND, button, 0);
  };
}

// Numbers come back as the text of the rows, in list order and with duplicates kept, so comparing
// two results also checks where a row was added.
std::vector<std::wstring> numbers(HWND list) {
  std::vector<std::wstring> out;
  for (const Row& r : rows_of(list)) out.push_back(r.sector);
  return out;
}

// A screen point in the list's header control, taken from the header's own window rectangle and
// not from the list's.
POINT header_point(HWND list) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  RECT r;
  GetWindowRect(header, &r);
  return {(r.left + r.right) / 2 + 20, (r.top + r.bottom) / 2};
}

// A screen point 6 pixels above the list's bottom edge. It is blank only while the rows end higher
// up, so it suits lists of a few rows; the test with 2000 rows points at rows instead.
POINT below_rows(HWND list) {
  RECT r;
  GetWindowRect(list, &r);
  return {r.left + 30, r.bottom - 6};
}

}  // namespace

// Fixture for every test here; each one starts from its own window and fills the list either
// directly or through an image and the menu.
class SectorList : public RecodaTest {
 protected:
  // Rows go straight into the list, past the Add sector box and its range check. No path or image
  // size is set on the way, so Add sector stays greyed after this.
  void add_rows(std::initializer_list<int> sectors) {
    for (int n : sectors) recoda::sector_list_add(list(), n, L"Mode 1 sector found");
  }
  std::wstring image;  // a 1000-sector image dropped on the window

  // 1000 sectors of 2352 bytes give the 2352000 checked at the end. Sector numbers start at 150,
  // so the image covers 150 to 1149. The ASSERT returns from this helper only; the calling test
  // goes on.
  void drop_1000_sector_image() {
    image = scratch_folder() + L"thousand.bin";
    write_file(image, make_image(1000, [](std::int64_t) { return Sector::Mode1; }));
    drop_files(window, {image});
    ASSERT_EQ(recoda::window_state().image_size, 2352000u);
  }
};

// The loops step through the command ids as numbers, so they need the ids from IDM_CHECK_ALL to
// IDM_CLEAR_LIST to stay consecutive.
TEST_F(SectorList, OnAnEmptyListOnlyAddSectorCanBeEnabledAndOnlyWithAPath) {
  POINT inside = below_rows(list());
  MenuShown shown = use_menu(list(), inside, 0);
  ASSERT_TRUE(shown.shown);
  for (UINT id = IDM_CHECK_ALL; id <= IDM_CLEAR_LIST; ++id) EXPECT_FALSE(shown.is_enabled(id)) << id;

  // Text in the path box is enough to enable Add sector; no image has been loaded at this point.
  SetWindowTextW(item(IDC_IMAGE_PATH), L"C:\\some.bin");
  shown = use_menu(list(), inside, 0);
  ASSERT_TRUE(shown.shown);
  for (UINT id = IDM_CHECK_ALL; id <= IDM_CLEAR_LIST; ++id) EXPECT_EQ(shown.is_enabled(id), id == IDM_ADD_SECTOR) << id;

  // The header is a child window of the list, yet a right click on it must not bring up the list's
  // menu.
  EXPECT_FALSE(use_menu(list(), header_point(list()), 0).shown);
}

// Two things are varied apart from each other: the selection decides the two "selected" commands,
// while the clicked point decides Remove. The selected row is row 0 and the clicked one row 1, so
// a mix-up of the two would show.
TEST_F(SectorList, MenuItemsFollowTheRowsTheSelectionAndThePointClicked) {
  add_rows({150, 151, 152});
  struct Case {
    const char* name;
    bool select_first;
    bool on_row;
    bool want_selected_items, want_remove;
  } cases[] = {
      {"no selection, on a row", false, true, false, true},
      {"selection, below the rows", true, false, true, false},
      {"selection, on a row", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is shared by the cases, so the selection is set again for every row. The first case
    // then also shows that opening the menu on a row does not select it, since the "selected"
    // commands stay greyed.
    for (int r = 0; r < 3; ++r) set_selected(list(), r, c.select_first && r == 0);
    MenuShown shown = use_menu(list(), c.on_row ? row_point(list(), 1) : below_rows(list()), 0);
    ASSERT_TRUE(shown.shown);
    for (UINT id : {IDM_CHECK_ALL, IDM_UNCHECK_ALL, IDM_INVERT_SELECTION, IDM_CLEAR_LIST})
      EXPECT_TRUE(shown.is_enabled(id)) << id;
    EXPECT_EQ(shown.is_enabled(IDM_CHECK_SELECTED), c.want_selected_items);
    EXPECT_EQ(shown.is_enabled(IDM_UNCHECK_SELECTED), c.want_selected_items);
    EXPECT_EQ(shown.is_enabled(IDM_REMOVE_SECTOR), c.want_remove);
    EXPECT_FALSE(shown.is_enabled(IDM_ADD_SECTOR));  // the path box is empty
    // The row under the mouse is kept as an index, with -1 for a click below the rows.
    EXPECT_EQ(recoda::menu_target_row, c.on_row ? 1 : -1);
  }
}

TEST_F(SectorList, CheckUncheckAndInvertCommandsFromTheMenu) {
  add_rows({150, 151, 152});
  // Taken once and reused, which works because none of these commands moves or removes a row.
  POINT at = row_point(list(), 0);
  auto checks = [&] {
    std::vector<bool> v;
    for (const Row& r : rows_of(list())) v.push_back(r.checked);
    return v;
  };
  auto selection = [&] {
    std::vector<bool> v;
    for (const Row& r : rows_of(list())) v.push_back(r.selected);
    return v;
  };
  EXPECT_EQ(checks(), (std::vector<bool>{false, false, false}));
  use_menu(list(), at, L'c');
  EXPECT_EQ(checks(), (std::vector<bool>{true, true, true}));
  use_menu(list(), at, L'u');
  EXPECT_EQ(checks(), (std::vector<bool>{false, false, false}));

  set_selected(list(), 0, false);
  set_selected(list(), 1, true);
  set_selected(list(), 2, true);
  use_menu(list(), at, L'h');
  EXPECT_EQ(checks(), (std::vector<bool>{false, true, true}));
  // Rows 1 and 2 are both checked here. With only row 1 left selected, the next command must clear
  // that one and leave row 2 checked.
  set_selected(list(), 2, false);
  use_menu(list(), at, L'e');
  EXPECT_EQ(checks(), (std::vector<bool>{false, false, true}));

  // Invert selection: rows two and three selected from row one selected; checks stay.
  for (int r = 0; r < 3; ++r) set_selected(list(), r, r == 0);
  use_menu(list(), at, L'i');
  EXPECT_EQ(selection(), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(checks(), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(take_seen().empty());
}

TEST_F(SectorList, AddSectorAcceptsOnlyNumbersInsideTheImage) {
  drop_1000_sector_image();
  struct Case {
    const wchar_t* typed;
    const wchar_t* added;  // null: refused with the range message; "": nothing at all
  } cases[] = {
      {L"150", L"150"},  {L"1149", L"1149"}, {L"1150", nullptr}, {L"149", nullptr},
      {L"abc", nullptr}, {L"-200", nullptr}, {L"200abc", L"200"}, {L"", L""},
      {L"150", L"150"},  // a number already listed is appended again
  };
  // The list is not emptied between cases, so this grows with each accepted number and ends as
  // 150, 1149, 200, 150.
  std::vector<std::wstring> want;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.typed)));
    expect_dialog(add_sector_text(c.typed));
    // A refused number brings up a second box, so its answer has to be lined up before the menu
    // command starts the dialogs.
    if (!c.added) expect_dialog(press(IDOK));
    use_menu(list(), below_rows(list()), L'd');
    auto boxes = take_seen();
    if (!c.added) {
      // The first entry is the Add sector dialog itself, the second the range message.
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[1].caption, L"Recoda");
      EXPECT_EQ(boxes[1].text, L"You must enter a sector number between 150 and 1149.");
      EXPECT_EQ(boxes[1].icon, BoxIcon::Stop);
      EXPECT_EQ(boxes[1].owner, window);
    } else {
      EXPECT_EQ(boxes.size(), 1u);
      // An empty string means the box closed without a message and without a new row, so nothing
      // is expected to be added.
      if (*c.added) want.push_back(c.added);
    }
    EXPECT_EQ(numbers(list()), want);
  }
  for (const Row& r : rows_of(list())) {
    EXPECT_EQ(r.info, L"Sector added by user");
    EXPECT_FALSE(r.checked);
    EXPECT_EQ(r.image, ROW_IMAGE_FOUND);
  }
  // Cancel adds nothing whatever the box holds.
  expect_dialog(add_sector_text(L"300", IDCANCEL));
  use_menu(list(), below_rows(list()), L'd');
  EXPECT_EQ(numbers(list()), want);
  take_seen();
}

// With an image size of zero the last allowed number is 150 + 0 - 1 = 149, below the first. Even
// 150 is refused, and the message shows the empty range as it is.
TEST_F(SectorList, WithoutAnImageSizeEveryNumberIsRefused) {
  SetWindowTextW(item(IDC_IMAGE_PATH), L"C:\\typed\\only.bin");
  expect_dialog(add_sector_text(L"150"));
  expect_dialog(press(IDOK));
  use_menu(list(), below_rows(list()), L'd');
  auto boxes = take_seen();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, L"You must enter a sector number between 150 and 149.");
  EXPECT_TRUE(numbers(list()).empty());
}

TEST_F(SectorList, RemoveTakesTheRowUnderTheMouseAfterAskingAndClearEmptiesAfterAsking) {
  add_rows({150, 151, 152, 153});
  // Rows 0 and 3 are selected but the click is on row 1, so Remove must go by the mouse and leave
  // the selected rows alone.
  set_selected(list(), 0, true);
  set_selected(list(), 3, true);
  for (int answer : {IDNO, IDYES}) {
    expect_dialog(press(answer));
    use_menu(list(), row_point(list(), 1), L'r');
    auto boxes = take_seen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Recoda");
    EXPECT_EQ(boxes[0].text, L"Are you sure you want to remove this sector?");
    EXPECT_EQ(boxes[0].icon, BoxIcon::Question);
    EXPECT_TRUE(boxes[0].yes_no);
    EXPECT_EQ(boxes[0].owner, window);
  }
  // One check covers both answers: had No removed 151 already, Yes would have taken 152 from row 1
  // and left only 150 and 153.
  EXPECT_EQ(numbers(list()), (std::vector<std::wstring>{L"150", L"152", L"153"}));

  // No comes first because Yes leaves no row to click on.
  for (int answer : {IDNO, IDYES}) {
    expect_dialog(press(answer));
    use_menu(list(), row_point(list(), 0), L'l');
    auto boxes = take_seen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Are you sure you want to clear sector list?");
    EXPECT_EQ(boxes[0].icon, BoxIcon::Question);
    EXPECT_TRUE(boxes[0].yes_no);
    EXPECT_EQ(numbers(list()).size(), answer == IDNO ? 3u : 0u);
  }
}

TEST_F(SectorList, TheMenuKeyOpensTheMenuAtTheFocusedRowWhichRemoveTakes) {
  add_rows({150, 151, 152});
  LVITEMW focus{};
  // The mask names only the focus bit, so row 2 gets the focus without being selected. Remove
  // therefore has to find it by focus.
  focus.stateMask = LVIS_FOCUSED;
  focus.state = LVIS_FOCUSED;
  SendMessageW(list(), LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&focus));
  expect_dialog(press(IDYES));
  MenuShown shown = use_menu(list(), {}, L'r', true);
  EXPECT_TRUE(shown.is_enabled(IDM_REMOVE_SECTOR));
  EXPECT_EQ(numbers(list()), (std::vector<std::wstring>{L"150", L"151"}));
  take_seen();
}

TEST_F(SectorList, CommandsOutsideTheMenuRangeAreDropped) {
  add_rows({150});
  // 405 and 414 lie just outside the eight menu ids. The third value has a valid id but 1 in the
  // high word, where a menu command carries 0.
  for (WPARAM w : {WPARAM(405), WPARAM(414), MAKEWPARAM(IDM_CLEAR_LIST, 1)}) SendMessageW(list(), WM_COMMAND, w, 0);
  pump_for(30);
  EXPECT_TRUE(take_seen().empty());
  EXPECT_EQ(numbers(list()).size(), 1u);
}

// Each command on a list of a few thousand rows, with the selection a minority
// and a majority of the rows (the commands change rows one by one or all at
// once and put some back): exactly the rows the command names change, and
// only in what it changes.
TEST_F(SectorList, EachCommandOnThousandsOfRowsChangesExactlyItsRows) {
  constexpr int kRows = 2000;
  // Stops the list repainting for each of the 2000 inserts; the changes are shown once, after the
  // loop.
  SendMessageW(list(), WM_SETREDRAW, FALSE, 0);
  for (int r = 0; r < kRows; ++r) recoda::sector_list_add(list(), 150 + r, r % 2 ? L"Mode 1 sector found" : L"Sector added by user");
  recoda::sector_list_show_changes(list());
  // The checks repeat every 5 rows and the selection every 3, so all four mixes of checked and
  // selected occur. In the first start, rows 0 to 3 already have them: both, checked only,
  // neither, selected only.
  struct Start {
    const char* name;
    bool (*checked)(int);
    bool (*selected)(int);
  } starts[] = {
      {"a third selected", [](int r) { return r % 5 < 2; }, [](int r) { return r % 3 == 0; }},
      {"two thirds selected", [](int r) { return r % 5 < 2; }, [](int r) { return r % 3 != 0; }},
  };
  // Each command is described as what a row's two flags become, given the flags it had before.
  // Clear, Remove and Add sector change the set of rows and are not in this table.
  struct Command {
    wchar_t mnemonic;
    bool (*checked_after)(bool checked, bool selected);
    bool (*selected_after)(bool checked, bool selected);
  } commands[] = {
      {L'c', [](bool, bool) { return true; }, [](bool, bool s) { return s; }},
      {L'u', [](bool, bool) { return false; }, [](bool, bool s) { return s; }},
      {L'h', [](bool c, bool s) { return c || s; }, [](bool, bool s) { return s; }},
      {L'e', [](bool c, bool s) { return c && !s; }, [](bool, bool s) { return s; }},
      {L'i', [](bool c, bool) { return c; }, [](bool, bool s) { return !s; }},
  };
  for (const Start& start : starts) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(start.name) + ", command " + static_cast<char>(command.mnemonic));
      SendMessageW(list(), WM_SETREDRAW, FALSE, 0);
      for (int r = 0; r < kRows; ++r) {
        set_checked(list(), r, start.checked(r));
        set_selected(list(), r, start.selected(r));
      }
      recoda::sector_list_show_changes(list());
      // Expected results are worked out from what the list really held before the command, not
      // from the start functions.
      std::vector<Row> before = rows_of(list());
      use_menu(list(), row_point(list(), 0), command.mnemonic);
      std::vector<Row> after = rows_of(list());
      ASSERT_EQ(after.size(), before.size());
      int wrong = 0;
      // Stops after five wrong rows, so a broken command does not print 2000 failures.
      for (int r = 0; r < kRows && wrong < 5; ++r) {
        // Starting from a copy of the whole row means that whatever else the comparison covers
        // must come through unchanged.
        Row want = before[r];
        want.checked = command.checked_after(before[r].checked, before[r].selected);
        want.selected = command.selected_after(before[r].checked, before[r].selected);
        if (after[r] != want) {
          ++wrong;
          ADD_FAILURE() << "row " << r << ": checked " << after[r].checked << ", selected " << after[r].selected;
        }
      }
    }
  }
  EXPECT_TRUE(take_seen().empty());

  // Remove takes the one row under the mouse; Clear empties the whole list.
  std::vector<std::wstring> want = numbers(list());
  want.erase(want.begin() + 1);
  expect_dialog(press(IDYES));
  use_menu(list(), row_point(list(), 1), L'r');
  EXPECT_EQ(numbers(list()), want);
  expect_dialog(press(IDYES));
  use_menu(list(), row_point(list(), 0), L'l');
  EXPECT_TRUE(numbers(list()).empty());
  // One question for Remove and one for Clear.
  EXPECT_EQ(take_seen().size(), 2u);
  screenshot(window, "list_cleared");
}

// What a row's number reads back as is the number the row was given, however
// many digits it has.
TEST_F(SectorList, ARowsNumberReadsBackWithAllItsDigits) {
  // The first two fit in a signed 32-bit number, the others do not; the last is the largest signed
  // 64-bit value.
  const std::int64_t cases[] = {150, 2147483647, 9999999999, 12345678901, 1234567890123456789,
                                9223372036854775807};
  for (std::int64_t n : cases) recoda::sector_list_add(list(), n, L"Sector added by user");
  for (int r = 0; r < static_cast<int>(std::size(cases)); ++r)
    EXPECT_EQ(recoda::sector_list_number(list(), r), cases[r]) << numbers(list())[r];
}

// The check boxes belong to the rows whatever sets them: a click on a row's
// box, Space on the focused row, and typing looks for a row by its number.
TEST_F(SectorList, ClicksSpaceAndTypingReachTheRows) {
  // 1520 stands before 152 so that typing 152 has two rows whose numbers start with it.
  add_rows({150, 151, 1520, 152});
  auto checks = [&] {
    std::vector<bool> v;
    for (const Row& r : rows_of(list())) v.push_back(r.checked);
    return v;
  };
  // The point on row `row`'s check box, found by asking the list.
  auto box_point = [&](int row) {
    RECT bounds{};
    // LVM_GETITEMRECT reads which part of the row is wanted from the left field, then overwrites
    // the rectangle with the answer.
    bounds.left = LVIR_BOUNDS;
    SendMessageW(list(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
    for (int x = bounds.left; x < bounds.left + 40; ++x) {
      LVHITTESTINFO hit{};
      hit.pt = {x, (bounds.top + bounds.bottom) / 2};
      // LVHT_ONITEM combines the icon, label and state icon bits, so equality after masking means
      // the state icon alone was hit. The row must match as well, because the state icon bit has
      // the same value as LVHT_ABOVE.
      if (SendMessageW(list(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == row &&
          (hit.flags & LVHT_ONITEM) == LVHT_ONITEMSTATEICON)
        return hit.pt;
    }
    ADD_FAILURE() << "no check box on row " << row;
    return POINT{};
  };
  auto click_at = [&](POINT p) {
    // Both messages are queued before either is handled. A list view waits for the release inside
    // its button-down handling, so a sent press would not return in time for the release to
    // follow.
    PostMessageW(list(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    PostMessageW(list(), WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    pump_for(50);
  };
  click_at(box_point(1));
  EXPECT_EQ(checks(), (std::vector<bool>{false, true, false, false}));
  click_at(box_point(3));
  // The second click on row 1 takes its check away again, while row 3 keeps the one it just got.
  click_at(box_point(1));
  EXPECT_EQ(checks(), (std::vector<bool>{false, false, false, true}));
  // A click on the row's text checks nothing.
  POINT text = row_point(list(), 0);
  // The click messages carry client coordinates, whereas row_point gives screen ones.
  ScreenToClient(list(), &text);
  click_at(text);
  EXPECT_EQ(checks(), (std::vector<bool>{false, false, false, true}));
  screenshot(window, "list_clicked");

  SetFocus(list());
  LVITEMW focus{};
  focus.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  focus.state = LVIS_FOCUSED | LVIS_SELECTED;
  SendMessageW(list(), LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&focus));
  for (bool want : {true, false}) {
    PostMessageW(list(), WM_KEYDOWN, VK_SPACE, 0);
    // The two top bits of lParam say that the key was down before and is now being released.
    PostMessageW(list(), WM_KEYUP, VK_SPACE, 0xC0000000);
    pump_for(50);
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, want, true}));
  }

  // Typing selects the row whose number starts with what was typed; a number
  // no row has changes nothing.
  auto selected = [&] {
    std::vector<std::wstring> v;
    for (const Row& r : rows_of(list()))
      if (r.selected) v.push_back(r.sector);
    return v;
  };
  // Only 151 is selected at the start, so a search that finds nothing must leave exactly that row
  // selected.
  for (int r = 0; r < 4; ++r) set_selected(list(), r, r == 1);
  PostMessageW(list(), WM_CHAR, L'9', 1);  // lParam: one key press
  pump_for(50);
  EXPECT_EQ(selected(), std::vector<std::wstring>{L"151"});
  // Without the pause the digits would join the earlier 9 and the list would look for 9152.
  Sleep(1200);  // the list starts a new search after a pause
  for (wchar_t c : {L'1', L'5', L'2'}) PostMessageW(list(), WM_CHAR, c, 1);
  pump_for(50);
  std::vector<std::wstring> found = selected();
  ASSERT_EQ(found.size(), 1u);
  // Either 1520 or 152 satisfies this; the test does not fix which of the two the search stops at.
  EXPECT_EQ(found[0].substr(0, 3), L"152");
  EXPECT_TRUE(take_seen().empty());
}
