// The main window: its class, template, controls, tool tips and start state;
// Browse, drops, Autodetect and the mode buttons; command dispatch; closing.

#include "harness.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <map>

#include "main_dialog.h"
#include "scan_window.h"

using namespace gui;

namespace {

// Drives a live main window, held by the fixture in `window`, and after each action compares three
// places that must agree: the controls on screen, recoda::window_state() and the ImagePath value
// in the registry. A click that opens a modal dialog does not return until the dialog closes, so a
// test queues its script with expect_dialog first, clicks, and then reads what appeared. The
// helpers build small images whose first sector decides the detected mode, and normalise paths
// before comparing them. The last test starts the built recoda.exe as a second process and talks
// to its window through messages.
struct ControlLayout {
  int id;
  const wchar_t* class_name;
  const wchar_t* text;
  RECT dlu;  // left, top, width, height in dialog units
};

// Each row is looked up by its control id, so the order here does not affect the layout check. The
// Tab order is checked against a separate list of ids.
const ControlLayout kControls[] = {
    {IDC_IMAGE_PATH, L"Edit", L"", {8, 35, 170, 14}},
    {IDC_BROWSE, L"Button", L"...", {188, 35, 17, 14}},
    {IDC_MODE1, L"Button", L"Mode 1 (PC)", {8, 57, 55, 10}},
    {IDC_MODE2, L"Button", L"Mode 2 (PSX / PC)", {8, 68, 77, 10}},
    {IDC_AUTODETECT, L"Button", L"Autodetect", {128, 60, 50, 14}},
    {IDC_SETTINGS, L"Button", L"Settings", {188, 60, 17, 14}},
    {IDC_SECTOR_LIST, L"SysListView32", L"SectorList", {8, 85, 197, 67}},
    {IDC_SCAN, L"Button", L"Scan", {8, 160, 50, 14}},
    {IDC_REGENERATE, L"Button", L"Regenerate", {68, 160, 50, 14}},
    {IDC_HELP, L"Button", L"Help", {128, 160, 50, 14}},
    {IDC_ABOUT, L"Button", L"?", {188, 160, 17, 14}},
    {IDC_INFO_LABEL, L"Static", L"Recoda 1.41 - CD sector repair", {8, 178, 120, 8}},
    {IDC_WEB_LINK, L"Static", L"example.org/recoda", {131, 178, 73, 8}},
};

// Sector numbers start at 150, so just the first sector gets the kind asked for and the rest are
// Mode 1. image_of(Sector::Form1) is therefore detected as mode 2 although its other nine sectors
// are Mode 1.
std::vector<std::uint8_t> image_of(gui::Sector first, int count = 10) {
  return make_image(count, [first](std::int64_t n) { return n == 150 ? first : Sector::Mode1; });
}

// Filled by the choose_file script while the dialog is up. The index starts at -1 so that a script
// that did not run cannot pass for a dialog opened on its first filter, index 0.
struct OpenDialogSeen {
  std::vector<std::wstring> filters;
  int filter_index = -1;
  std::wstring folder;
};

// Fills the open dialog's file name and presses Open, noting what the dialog offered.
Script choose_file(const std::wstring& name, OpenDialogSeen* seen_here) {
  // The name is captured by value, but seen_here stays a plain pointer: the struct it points to
  // has to outlive the dialog.
  return [name, seen_here](HWND dialog) {
    HWND filter = GetDlgItem(dialog, cmb1);
    int count = static_cast<int>(SendMessageW(filter, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      // CB_GETLBTEXT takes no buffer length, so this array has to be larger than the longest
      // filter name.
      wchar_t text[128] = L"";
      SendMessageW(filter, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      seen_here->filters.push_back(text);
    }
    seen_here->filter_index = static_cast<int>(SendMessageW(filter, CB_GETCURSEL, 0, 0));
    wchar_t folder[MAX_PATH] = L"";
    // The folder may come back without its closing backslash, which is why the caller compares it
    // through without_slash.
    SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
    seen_here->folder = folder;
    // Explorer-style dialogs keep the file name in the combo box cmb13; others have the plain edit
    // box edt1, so that is the fallback.
    HWND name_box = GetDlgItem(dialog, cmb13);
    if (!name_box) name_box = GetDlgItem(dialog, edt1);
    SetWindowTextW(name_box, name.c_str());
    // Posted rather than sent, so the script returns before the dialog starts to close.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  };
}

// Windows paths and window class names ignore case, and the system may return them in another case
// than they were given, so both sides of such a comparison go through here.
std::wstring lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

// Takes off one closing backslash, so "C:\img\" and "C:\img" compare equal. The empty test comes
// first because back() on an empty string is undefined.
std::wstring without_slash(std::wstring s) {
  if (!s.empty() && s.back() == L'\\') s.pop_back();
  return s;
}

// The window under test runs in this same process, so a directory change made while it handles
// Browse is visible here.
std::wstring current_directory() {
  wchar_t buffer[MAX_PATH] = L"";
  GetCurrentDirectoryW(MAX_PATH, buffer);
  return buffer;
}

}  // namespace

using MainWindow = RecodaTest;

TEST_F(MainWindow, OpensWithEveryControlOfTheTemplateInPlace) {
  wchar_t name[32] = L"";
  GetClassNameW(window, name, 32);
  EXPECT_STREQ(name, L"Recoda");
  EXPECT_EQ(window_text(window), L"Recoda 1.41");
  WNDCLASSEXW wc{};
  // GetClassInfoExW needs the structure size filled in before the call.
  wc.cbSize = sizeof wc;
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"Recoda", &wc));
  // A dialog whose template names its own window class needs this many extra bytes, because the
  // dialog manager keeps its data there.
  EXPECT_EQ(wc.cbWndExtra, DLGWINDOWEXTRA);
  EXPECT_EQ(wc.style & (CS_HREDRAW | CS_VREDRAW), static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
  // A class background may be a system colour number plus one in place of a real brush handle.
  EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  EXPECT_NE(wc.hIcon, nullptr);
  EXPECT_NE(wc.hIconSm, nullptr);
  LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_STATICEDGE);

  for (const ControlLayout& expected : kControls) {
    SCOPED_TRACE(expected.id);
    HWND control = item(expected.id);
    ASSERT_NE(control, nullptr);
    wchar_t cls[32] = L"";
    GetClassNameW(control, cls, 32);
    EXPECT_EQ(lower(cls), lower(expected.class_name));
    EXPECT_EQ(window_text(control), expected.text);
    // The dialog manager converts position and size each on its own.
    RECT want = expected.dlu;
    // Right and bottom hold a width and a height here, so they are scaled as sizes and the origin
    // is added afterwards. Rounding makes the order matter: with a horizontal base unit of 6
    // pixels, the web link's 131 becomes 197 and its 73 becomes 110, ending at 307, while scaling
    // 204 in one go gives 306.
    MapDialogRect(window, &want);
    want.right += want.left;
    want.bottom += want.top;
    RECT got;
    GetWindowRect(control, &got);
    // The rectangle is passed as two points, which turns its screen coordinates into client
    // coordinates, the same space as the mapped template position.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&got), 2);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
  }
  // Template order is the Tab order, the radio buttons and the list included.
  std::vector<int> tabs;
  HWND at = item(IDC_IMAGE_PATH);
  // Eleven controls take part in the Tab order; the twelfth entry is the path box again and proves
  // that the cycle closes.
  for (int i = 0; i < 12; ++i, at = GetNextDlgTabItem(window, at, FALSE)) tabs.push_back(GetDlgCtrlID(at));
  EXPECT_EQ(tabs, (std::vector<int>{300, 400, 415, 416, 417, 418, 500, 401, 402, 403, 405, 300}));
  // Enter in the path box presses the default button, so this style is what makes Enter start a
  // scan.
  EXPECT_TRUE(GetWindowLongW(item(IDC_SCAN), GWL_STYLE) & BS_DEFPUSHBUTTON);
  for (int radio : {IDC_MODE1, IDC_MODE2}) {
    EXPECT_EQ(IsDlgButtonChecked(window, radio), BST_UNCHECKED);
    EXPECT_TRUE(GetWindowLongW(item(radio), GWL_EXSTYLE) & WS_EX_TRANSPARENT);
  }
  for (int button : {IDC_BROWSE, IDC_ABOUT, IDC_SETTINGS})
    EXPECT_NE(SendMessageW(item(button), BM_GETIMAGE, IMAGE_ICON, 0), 0) << button;

  LONG list_style = GetWindowLongW(list(), GWL_STYLE);
  // The list view type is a number within a masked field and not a single bit, so it is compared
  // after masking.
  EXPECT_EQ(list_style & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_TRUE(list_style & LVS_SHOWSELALWAYS);
  EXPECT_TRUE(list_style & LVS_NOSORTHEADER);
  // The list view's own extended styles are not part of GWL_EXSTYLE and have to be asked for by
  // message.
  DWORD extended = static_cast<DWORD>(SendMessageW(list(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
  EXPECT_EQ(extended & (LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT), DWORD(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT));
  RECT client;
  GetClientRect(list(), &client);
  const wchar_t* headings[] = {L"Sector", L"Info"};
  int widths[] = {100, client.right - 100};
  for (int c = 0; c < 2; ++c) {
    wchar_t text[32] = L"";
    LVCOLUMNW column{};
    // The mask selects which fields the list fills in; the heading is copied into the buffer that
    // pszText names.
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = text;
    column.cchTextMax = 32;
    ASSERT_TRUE(SendMessageW(list(), LVM_GETCOLUMNW, c, reinterpret_cast<LPARAM>(&column)));
    EXPECT_STREQ(text, headings[c]);
    EXPECT_NEAR(column.cx, widths[c], 4);  // the check box column may take a scroll-bar's worth
  }
  auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(list(), LVM_GETIMAGELIST, LVSIL_SMALL, 0));
  ASSERT_NE(images, nullptr);
  // One picture for each row state: found, regenerated and failed. The check box pictures belong
  // to the state image list and are not counted.
  EXPECT_EQ(ImageList_GetImageCount(images), 3);

  // Focus can arrive after the window is shown, so the test pumps messages for up to five seconds
  // instead of checking once.
  EXPECT_TRUE(pump_until([&] { return GetFocus() == item(IDC_IMAGE_PATH); }, 5000)) << "the path box has the focus";
  EXPECT_EQ(window_text(item(IDC_IMAGE_PATH)), L"");
  // Mode 0 stands for no detected or chosen mode, in line with both radio buttons being unchecked.
  EXPECT_EQ(recoda::window_state().image_mode, 0);
  EXPECT_NE(recoda::window_state().link_cursor, nullptr);
  EXPECT_NE(recoda::window_state().sector_menu, nullptr);
}

TEST_F(MainWindow, EveryButtonAndTheListCarryTheirToolTip) {
  HWND tips = recoda::window_state().tooltip_window;
  ASSERT_NE(tips, nullptr);
  EXPECT_EQ(GetWindow(tips, GW_OWNER), window);
  EXPECT_TRUE(GetWindowLongW(tips, GWL_STYLE) & TTS_ALWAYSTIP);
  EXPECT_EQ(SendMessageW(tips, TTM_GETMAXTIPWIDTH, 0, 0), 120);
  // Keyed by control id, so the order in which the tools were registered does not matter.
  // Comparing whole maps catches a missing tip as well as one too many, such as a tip on the path
  // box or a mode button.
  std::map<int, std::wstring> want = {
      {400, L"Choose a RAW CD image file"},      {401, L"Scan file looking for bad EDC/ECC"},
      {402, L"Rebuild bad EDC/ECC"},             {403, L"Show help index"},
      {405, L"Show info"},                       {500, L"Right click to show sector list menu"},
      {417, L"Force detection of CD image format"}, {418, L"Choose scanning setting"},
  };
  std::map<int, std::wstring> got;
  int count = static_cast<int>(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    ASSERT_TRUE(SendMessageW(tips, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(&tool)));
    // This flag says that uId holds a window handle, which the casts below depend on.
    EXPECT_TRUE(tool.uFlags & TTF_IDISHWND);
    // The list relays its own mouse messages (the tip under a real mouse is in
    // the keyboard tests); the buttons let the tool tip subclass them.
    bool relayed = reinterpret_cast<HWND>(tool.uId) == list();
    EXPECT_EQ((tool.uFlags & TTF_SUBCLASS) != 0, !relayed);
    wchar_t text[256] = L"";
    // The tool keeps the owner and id that the enumeration filled in, and they tell TTM_GETTEXTW
    // which tip to copy into this buffer.
    tool.lpszText = text;
    SendMessageW(tips, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
    got[GetDlgCtrlID(reinterpret_cast<HWND>(tool.uId))] = text;
  }
  EXPECT_EQ(got, want);
}

TEST_F(MainWindow, BrowseTakesTheChosenImageAndRemembersItsFolder) {
  std::wstring folder = scratch_folder();
  // The first sector is Mode 2 Form 1, so Browse must end in mode 2. Twelve sectors of 2352 bytes
  // make the expected size 28224.
  auto bytes = image_of(Sector::Form1, 12);
  write_file(folder + L"game.bin", bytes);
  // The byte count leaves out the terminating null, so the reopened window has to read the folder
  // correctly from a value that lacks one.
  write_registry_raw(L"ImagePath", REG_SZ, folder.c_str(), static_cast<DWORD>(folder.size() * 2));
  // The folder is read when a window opens, hence the restart. The value survives the close
  // because the path box is empty, and closing with an empty box leaves ImagePath alone.
  close_window();
  open_window();
  EXPECT_STREQ(recoda::window_state().image_folder, folder.c_str());

  // Cancelled: nothing changes.
  expect_dialog(press(IDCANCEL));
  click(item(IDC_BROWSE));
  EXPECT_EQ(window_text(item(IDC_IMAGE_PATH)), L"");

  OpenDialogSeen offered;
  // The pointer stays valid because `offered` lives until the end of the test and the click below
  // returns after the dialog has closed.
  expect_dialog(choose_file(L"game.bin", &offered));
  click(item(IDC_BROWSE));
  EXPECT_EQ(offered.filters, (std::vector<std::wstring>{L"All supported image formats", L"CDRWin image format (*.bin)",
                                                        L"BlindWrite image format (*.bwi)",
                                                        L"CloneCD image format (*.img)", L"All Files (*.*)"}));
  EXPECT_EQ(offered.filter_index, 0);
  EXPECT_EQ(lower(without_slash(offered.folder)), lower(without_slash(folder)));
  EXPECT_EQ(lower(window_text(item(IDC_IMAGE_PATH))), lower(folder + L"game.bin"));
  EXPECT_EQ(recoda::window_state().image_size, bytes.size());
  EXPECT_EQ(recoda::window_state().image_mode, 2);
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_MODE2), BST_CHECKED);
  std::wstring stored;
  ASSERT_TRUE(read_registry_string(L"ImagePath", stored));
  EXPECT_EQ(lower(stored), lower(folder));
  EXPECT_EQ(lower(without_slash(current_directory())), lower(without_slash(folder)));
  EXPECT_TRUE(take_unexpected().empty());
}

TEST_F(MainWindow, DropOfOneFileOpensItAndDetectsItsMode) {
  std::wstring folder = scratch_folder();
  struct Case {
    const wchar_t* name;
    std::vector<std::uint8_t> bytes;
    int mode;
    UINT mode1, mode2;  // radio states afterwards
  } cases[] = {
      {L"one.bin", image_of(Sector::Mode1), 1, BST_CHECKED, BST_UNCHECKED},
      {L"two.img", image_of(Sector::Form2), 2, BST_UNCHECKED, BST_CHECKED},
      // Unsupported: the mode becomes 0 but the buttons keep the previous state.
      {L"plain.iso", std::vector<std::uint8_t>(4096, 0x41), 0, BST_UNCHECKED, BST_CHECKED},
      {L"mode0.bwi", image_of(Sector::Mode0), 0, BST_UNCHECKED, BST_CHECKED},
  };
  // The rows share one window and their order matters: plain.iso and mode0.bwi expect the Mode 2
  // button that two.img left checked.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring path = folder + c.name;
    write_file(path, c.bytes);
    drop_files(window, {path});
    EXPECT_EQ(window_text(item(IDC_IMAGE_PATH)), path);
    EXPECT_EQ(recoda::window_state().image_size, c.bytes.size());
    EXPECT_EQ(recoda::window_state().image_mode, c.mode);
    EXPECT_EQ(IsDlgButtonChecked(window, IDC_MODE1), c.mode1);
    EXPECT_EQ(IsDlgButtonChecked(window, IDC_MODE2), c.mode2);
    std::wstring stored;
    ASSERT_TRUE(read_registry_string(L"ImagePath", stored));
    // The folder is stored with its closing backslash, and also when the file turns out to be
    // unsupported.
    EXPECT_EQ(stored, folder);
  }
  // A drop of an unsupported image raises no message; it is Scan that reports the format.
  EXPECT_TRUE(take_seen().empty());
}

TEST_F(MainWindow, DropOfTwoFilesChangesNothing) {
  std::wstring folder = scratch_folder();
  write_file(folder + L"a.bin", image_of(Sector::Mode1));
  write_file(folder + L"b.bin", image_of(Sector::Form1));
  drop_files(window, {folder + L"a.bin"});
  // Replaces the folder that the first drop stored with a marker, so a later write would show. Its
  // eight characters take 16 bytes without the null.
  write_registry_raw(L"ImagePath", REG_SZ, L"X:\\kept\\", 16);
  drop_files(window, {folder + L"a.bin", folder + L"b.bin"});
  // A drop that carries no file is ignored just like one that carries two.
  drop_files(window, {});
  EXPECT_EQ(window_text(item(IDC_IMAGE_PATH)), folder + L"a.bin");
  // b.bin would have given mode 2, so mode 1 shows that neither file of the pair replaced the
  // first drop.
  EXPECT_EQ(recoda::window_state().image_mode, 1);
  std::wstring stored;
  ASSERT_TRUE(read_registry_string(L"ImagePath", stored));
  EXPECT_EQ(stored, L"X:\\kept\\");
  EXPECT_TRUE(take_seen().empty());
}

TEST_F(MainWindow, DropOfAFileThatCannotBeOpenedReportsItAndForgetsTheSize) {
  std::wstring folder = scratch_folder();
  write_file(folder + L"a.bin", image_of(Sector::Mode1));
  drop_files(window, {folder + L"a.bin"});
  EXPECT_NE(recoda::window_state().image_size, 0u);
  expect_dialog(press(IDOK));
  drop_files(window, {folder + L"missing.bin"});
  auto boxes = take_seen();
  // One failed drop gives one message, whereas Scan on a missing file gives two.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Error");
  EXPECT_EQ(boxes[0].text, L"Error opening file.");
  EXPECT_EQ(boxes[0].icon, BoxIcon::Stop);
  EXPECT_EQ(recoda::window_state().image_size, 0u);
  // The failed drop clears the size but leaves the mode and its radio button as a.bin set them.
  EXPECT_EQ(recoda::window_state().image_mode, 1);
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_MODE1), BST_CHECKED);
}

TEST_F(MainWindow, AutodetectReadsTheFirstSectorOfThePathTyped) {
  std::wstring folder = scratch_folder();
  auto mode1 = image_of(Sector::Mode1);
  // A raw sector begins with twelve sync bytes, then the address at offsets 12 to 14 and the mode
  // byte at offset 15. Changing byte 12 must therefore not alter the result, while short.bin, 15
  // bytes long, ends just before the mode byte and gives 0.
  auto changed_address = mode1;
  changed_address[12] = 0x99;  // address bytes play no part
  struct Case {
    const wchar_t* name;
    std::vector<std::uint8_t> bytes;
    int mode;
  } cases[] = {
      {L"m1.bin", mode1, 1},
      {L"f1.bin", image_of(Sector::Form1), 2},
      {L"audio.bin", image_of(Sector::Audio), 0},
      {L"m2.bin", image_of(Sector::Form2NoEdc), 2},
      {L"short.bin", std::vector<std::uint8_t>(mode1.begin(), mode1.begin() + 15), 0},
      {L"address.bin", changed_address, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(folder + c.name, c.bytes);
    // Setting the text stands for typing; the click on Autodetect is what makes the window take
    // the path over into image_path.
    SetWindowTextW(item(IDC_IMAGE_PATH), (folder + c.name).c_str());
    click(item(IDC_AUTODETECT));
    EXPECT_EQ(recoda::window_state().image_mode, c.mode);
    EXPECT_EQ(std::wstring(recoda::window_state().image_path), folder + c.name);
  }
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_MODE1), BST_CHECKED);
  EXPECT_TRUE(take_seen().empty());

  expect_dialog(press(IDOK));
  SetWindowTextW(item(IDC_IMAGE_PATH), (folder + L"nothing.bin").c_str());
  click(item(IDC_AUTODETECT));
  auto boxes = take_seen();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Error opening file.");
  // A file that cannot be opened leaves the mode that address.bin gave, unlike audio.bin and
  // short.bin, which opened and set it to 0.
  EXPECT_EQ(recoda::window_state().image_mode, 1);
}

TEST_F(MainWindow, ModeButtonsSetTheModeAndNothingElse) {
  click(item(IDC_MODE2));
  EXPECT_EQ(recoda::window_state().image_mode, 2);
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_MODE2), BST_CHECKED);
  click(item(IDC_MODE1));
  EXPECT_EQ(recoda::window_state().image_mode, 1);
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_MODE2), BST_UNCHECKED);
  EXPECT_TRUE(take_seen().empty());
  EXPECT_EQ(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0), 0);
}

// WM_COMMAND carries the control id in the low word and the notification in the high word.
// BN_CLICKED is 0, so a plain click on Settings is just 418, and 419 is the first number past the
// range.
TEST_F(MainWindow, OnlyPlainClicksAreCommands) {
  // A notification code in the high half, or a number outside 400-418, does nothing.
  for (WPARAM w : {MAKEWPARAM(IDC_ABOUT, 1), MAKEWPARAM(IDC_SETTINGS, EN_CHANGE), WPARAM(IDOK), WPARAM(IDCANCEL),
                   WPARAM(IDC_STOP), WPARAM(IDM_CLEAR_LIST), WPARAM(419)})
    SendMessageW(window, WM_COMMAND, w, 0);
  // Gives a dialog that was started through a posted message time to appear before the check.
  pump_for(50);
  EXPECT_TRUE(take_seen().empty());
}

TEST_F(MainWindow, ClosingStoresTheFolderOfThePathBox) {
  write_registry_raw(L"ImagePath", REG_SZ, L"X:\\kept\\", 16);
  // The path box is still empty here, so closing has no folder to store and must keep the old
  // value.
  close_window();
  std::wstring stored;
  ASSERT_TRUE(read_registry_string(L"ImagePath", stored));
  EXPECT_EQ(stored, L"X:\\kept\\");

  open_window();
  SetWindowTextW(item(IDC_IMAGE_PATH), L"D:\\img\\game.bin");
  close_window();
  ASSERT_TRUE(read_registry_string(L"ImagePath", stored));
  // What is stored is the path up to and including its last backslash.
  EXPECT_EQ(stored, L"D:\\img\\");
  open_window();  // for TearDown
}

TEST_F(MainWindow, TheProgramTakesNoFileFromItsCommandLineAndQuitsWithZero) {
  std::wstring exe = recoda::program_folder() + L"\\recoda.exe";
  ASSERT_NE(GetFileAttributesW(exe.c_str()), INVALID_FILE_ATTRIBUTES);
  const VersionInfo version(exe);
  ASSERT_TRUE(version.found());
  // The high word holds the major version and the low word the minor one, so MAKELONG(41, 1) reads
  // as 1.41.
  EXPECT_EQ(version.fixed().dwFileVersionMS, MAKELONG(41, 1));

  std::wstring folder = scratch_folder();
  write_file(folder + L"arg.bin", image_of(Sector::Mode1));
  // Both paths are quoted because either may contain spaces. The string is not const because
  // CreateProcessW may write to the command line it is given.
  std::wstring command = L"\"" + exe + L"\" \"" + folder + L"arg.bin\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  // Asks for a minimised start, which the program is expected to ignore.
  startup.wShowWindow = SW_SHOWMINIMIZED;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  HWND other = nullptr;
  pump_until(
      [&] {
        // The test's own window has the same class and may be found first, so the search steps
        // past it to the window of the new process.
        other = FindWindowW(L"Recoda", nullptr);
        while (other == window) other = FindWindowExW(nullptr, other, L"Recoda", nullptr);
        return other && IsWindowVisible(other);
      },
      15000);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(IsIconic(other));  // always opened normally
  // Starts as "x" so that a read that fails cannot look like an empty path box.
  wchar_t path_box[MAX_PATH] = L"x";
  // WM_GETTEXT is sent directly because GetWindowText does not fetch a control's text from another
  // process.
  SendMessageW(GetDlgItem(other, IDC_IMAGE_PATH), WM_GETTEXT, MAX_PATH, reinterpret_cast<LPARAM>(path_box));
  EXPECT_STREQ(path_box, L"");
  // arg.bin is a Mode 1 image, so opening it from the command line would have checked this button.
  EXPECT_EQ(SendMessageW(GetDlgItem(other, IDC_MODE1), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(GetDlgItem(other, IDC_MODE2), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  PostMessageW(other, WM_CLOSE, 0, 0);
  // The exit code is final once the process has ended; before that the call below would return
  // STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 15000), WAIT_OBJECT_0);
  // Starts as 99 so that a failed query cannot pass for exit code 0.
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}
