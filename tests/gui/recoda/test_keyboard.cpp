// The main window at the keyboard: Tab order, where the focus goes after boxes,
// dialogs and scans, the activation after a scan, Escape in the About box, and
// the list's tool tip under a real mouse.

#include "harness.h"

#include <commctrl.h>

#include "scan_window.h"

using namespace gui;

namespace {

// Tab or Shift+Tab; the message loop's dialog handling reads the Shift key's state.
void press_tab(bool shift) {
  gui::press_tab(shift, [] { pump_for(10); });
}

}  // namespace

using Keyboard = RecodaTest;

TEST_F(Keyboard, TabAndShiftTabFollowTheTemplateOrder) {
  ASSERT_TRUE(pump_until([&] { return GetFocus() == item(IDC_IMAGE_PATH); }, 5000));
  // Every control but the labels: the mode buttons and the list too.
  const std::vector<int> forward = {IDC_BROWSE,   IDC_MODE1,       IDC_MODE2,     IDC_AUTODETECT,
                                    IDC_SETTINGS, IDC_SECTOR_LIST, IDC_SCAN,      IDC_REGENERATE,
                                    IDC_HELP,     IDC_ABOUT,       IDC_IMAGE_PATH};
  std::vector<int> seen;
  for (size_t i = 0; i < forward.size(); ++i) {
    press_tab(false);
    seen.push_back(GetDlgCtrlID(GetFocus()));
  }
  EXPECT_EQ(seen, forward);
  seen.clear();
  const std::vector<int> backward = {IDC_ABOUT,       IDC_HELP,     IDC_REGENERATE, IDC_SCAN,
                                     IDC_SECTOR_LIST, IDC_SETTINGS, IDC_AUTODETECT, IDC_MODE2,
                                     IDC_MODE1,       IDC_BROWSE,   IDC_IMAGE_PATH};
  for (size_t i = 0; i < backward.size(); ++i) {
    press_tab(true);
    seen.push_back(GetDlgCtrlID(GetFocus()));
  }
  EXPECT_EQ(seen, backward);
  // Passing over the mode buttons chooses no mode; Space on one does.
  EXPECT_EQ(recoda::window_state().image_mode, 0);
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_MODE1), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_MODE2), BST_UNCHECKED);
  SetFocus(item(IDC_MODE2));
  PostMessageW(item(IDC_MODE2), WM_KEYDOWN, VK_SPACE, 0x00390001);
  PostMessageW(item(IDC_MODE2), WM_KEYUP, VK_SPACE, 0xC0390001);
  pump_for(50);
  EXPECT_EQ(recoda::window_state().image_mode, 2);
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_MODE2), BST_CHECKED);
  EXPECT_TRUE(take_unexpected().empty());
}

TEST_F(Keyboard, TheFocusComesBackToTheControlAfterBoxesDialogsAndScans) {
  std::wstring path = scratch_folder() + L"small.bin";
  write_file(path, make_image(300, [](std::int64_t n) { return n % 50 == 0 ? Sector::Mode1BadData : Sector::Mode1; }));
  auto focus_on = [&](int id) {
    SetFocus(item(id));
    ASSERT_EQ(GetFocus(), item(id));
  };
  auto expect_focus_back = [&](int id, const char* after) {
    EXPECT_TRUE(pump_until([&] { return GetFocus() == item(id); }, 5000))
        << "after " << after << " the focus is on control " << GetDlgCtrlID(GetFocus()) << ", not " << id;
  };

  focus_on(IDC_SETTINGS);
  expect_dialog([](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
  click(item(IDC_SETTINGS));
  expect_focus_back(IDC_SETTINGS, "the Settings dialog");

  focus_on(IDC_ABOUT);
  expect_dialog([](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDOK, 0); });
  click(item(IDC_ABOUT));
  expect_focus_back(IDC_ABOUT, "the About box");

  focus_on(IDC_AUTODETECT);
  SetDlgItemTextW(window, IDC_IMAGE_PATH, (scratch_folder() + L"missing.bin").c_str());
  expect_dialog(press(IDOK));
  take_seen();
  click(item(IDC_AUTODETECT));
  auto boxes = take_seen();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Error opening file.");
  expect_focus_back(IDC_AUTODETECT, "a message box");

  SetDlgItemTextW(window, IDC_IMAGE_PATH, path.c_str());
  focus_on(IDC_SCAN);
  click(item(IDC_SCAN));
  ASSERT_TRUE(pump_until([] { return !recoda::scan_thread_running; }, 30000));
  EXPECT_EQ(rows_of(list()).size(), 6u);
  expect_focus_back(IDC_SCAN, "a scan");
  // The main window is enabled before the progress dialog goes, so it keeps
  // the activation instead of losing it to another program.
  EXPECT_EQ(GetActiveWindow(), window);
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_TRUE(take_unexpected().empty());
}

TEST_F(Keyboard, EscapeInTheAboutTextLeavesTheBoxOpen) {
  bool open_after_escape = false;
  expect_dialog([&](HWND dialog) {
    HWND text = GetDlgItem(dialog, IDC_ABOUT_TEXT);
    SetFocus(text);
    // Through the box's own message loop, as the keyboard would have it.
    PostMessageW(text, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageW(text, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    run_later(300, [dialog, &open_after_escape] {
      open_after_escape = IsWindow(dialog) && IsWindowVisible(dialog);
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
  });
  click(item(IDC_ABOUT));
  EXPECT_TRUE(open_after_escape);
  EXPECT_TRUE(IsWindowEnabled(window));
  EXPECT_TRUE(take_unexpected().empty());
}

TEST_F(Keyboard, TheListsToolTipShowsUnderTheMouse) {
  RECT box;
  GetWindowRect(list(), &box);
  SetCursorPos((box.left + box.right) / 2, (box.top + box.bottom) / 2);
  HWND tips = recoda::window_state().tooltip_window;
  TOOLINFOW tool{};
  wchar_t text[128] = L"";
  auto shows_list_tip = [&] {
    if (!IsWindowVisible(tips)) return false;
    tool = {};
    tool.cbSize = sizeof tool;
    tool.lpszText = text;
    return SendMessageW(tips, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) &&
           reinterpret_cast<HWND>(tool.uId) == list();
  };
  EXPECT_TRUE(pump_until(shows_list_tip, 5000));
  EXPECT_STREQ(text, L"Right click to show sector list menu");
  SetCursorPos(0, 0);
  pump_for(20);
}

// Enter in the path box runs the default button, Scan, as in any dialog;
// Escape there does nothing at all.
TEST_F(Keyboard, EnterInThePathBoxStartsAScanAndEscapeDoesNothing) {
  std::wstring path = scratch_folder() + L"enter.bin";
  write_file(path, make_image(300, [](std::int64_t n) { return n % 50 == 0 ? Sector::Mode1BadData : Sector::Mode1; }));
  HWND box = item(IDC_IMAGE_PATH);
  SetWindowTextW(box, path.c_str());
  auto press_key = [&](WPARAM key) {
    SetFocus(box);
    ASSERT_EQ(GetFocus(), box);
    PostMessageW(box, WM_KEYDOWN, key, 0x00010001);
    PostMessageW(box, WM_KEYUP, key, 0xC0010001);
    pump_for(100);
  };

  press_key(VK_ESCAPE);
  EXPECT_FALSE(recoda::scan_thread_running);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(rows_of(list()).empty());

  press_key(VK_RETURN);
  ASSERT_TRUE(pump_until(
      [] { return !recoda::scan_thread_running && !IsWindow(recoda::window_state().progress_window); }, 30000));
  EXPECT_EQ(rows_of(list()).size(), 6u) << "Enter ran no scan";
  EXPECT_TRUE(take_unexpected().empty());
}
