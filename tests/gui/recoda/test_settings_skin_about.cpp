// Settings (registry and dialog), the skin (picture, colours, web link), the
// About box and Help.

#include "harness.h"

#include <commctrl.h>

#include "dialogs.h"
#include "seams.h"
#include "settings.h"
#include "skin.h"

using namespace gui;

namespace {

// Every field starts at 99, a value no check state has (unchecked is 0, checked 1, indeterminate
// 2), so a script that never ran can't pass for a dialog with empty boxes.
struct SettingsSeen {
  UINT fast = 99, secure = 99, fix = 99;
};

// Notes the dialog's check marks, clicks the given controls, then presses `button`.
Script in_settings(SettingsSeen* seen_here, std::vector<int> clicks, int button, const char* shot = nullptr) {
  // The capture is by value, so the list of clicks and the screenshot name live on in the script.
  // What `seen_here` points to is not copied and must still exist when the dialog runs. The marks
  // are read before the clicks, so they tell what the dialog opened with.
  return [=](HWND dialog) {
    seen_here->fast = IsDlgButtonChecked(dialog, IDC_FAST_SCANNING);
    seen_here->secure = IsDlgButtonChecked(dialog, IDC_SECURE_SCANNING);
    seen_here->fix = IsDlgButtonChecked(dialog, IDC_FIX_MODE2_FORM2);
    // Sent rather than posted, so each click has taken effect before the screenshot and before the
    // closing button.
    for (int id : clicks) SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
    if (shot) screenshot(dialog, shot);
    // Posted, so the script returns before the dialog handles the command that closes it.
    PostMessageW(dialog, WM_COMMAND, button, 0);
  };
}

// Builds a 24-bit uncompressed BMP in memory, filled with one colour: a 14-byte file header, a
// 40-byte info header, then the rows of pixels.
std::vector<std::uint8_t> bitmap_file(int w, int h, COLORREF colour) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 7 needs 21 bytes and takes (21 + 3) &
  // ~3 = 24.
  int stride = (w * 3 + 3) & ~3;
  // The zero fill also supplies the row padding and the header fields that are not set below,
  // among them the compression, where 0 means none.
  std::vector<std::uint8_t> bytes(54 + static_cast<size_t>(stride) * h, 0);
  // Writes the low `n` bytes of `v`, lowest byte first, as the BMP headers want them: 54 in four
  // bytes becomes 54, 0, 0, 0.
  auto put = [&](size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put(2, static_cast<std::uint32_t>(bytes.size()), 4);
  // The pixels begin right after both headers, at 14 + 40 = 54; the pixel loop starts from the
  // same offset.
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, w, 4);
  put(22, h, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t at = 54 + static_cast<size_t>(y) * stride + x * 3;
      // BMP keeps a pixel as blue, green, red, the reverse of the order in RGB().
      bytes[at] = GetBValue(colour);
      bytes[at + 1] = GetGValue(colour);
      bytes[at + 2] = GetRValue(colour);
    }
  return bytes;
}

// The middle of a control in the client coordinates of `window`, packed as the lParam of a mouse
// message, so the tests can send such messages without moving the real mouse.
LPARAM client_point_of(HWND window, HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  // A null source window stands for the screen. Passing 2 points converts both corners of the
  // rectangle in one call.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// What a window answers to WM_CTLCOLORSTATIC: the brush it returns, and the state it leaves in the
// device context for the control to draw with.
struct ColourAnswer {
  LRESULT brush;
  COLORREF text;
  int bk_mode;
  LOGFONTW font;
};

// Sends the message a static control sends its parent before it draws, with a memory device
// context in place of the control's own, then reads back what the handler changed.
ColourAnswer ask_colour(HWND window, HWND control) {
  HDC dc = CreateCompatibleDC(nullptr);
  // Known starting values show whether the handler touched them: a text colour still at 1,2,3 was
  // left alone, and a transparent mode can only have been set by the handler.
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkMode(dc, OPAQUE);
  ColourAnswer a{};
  a.brush = SendMessageW(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
  a.text = GetTextColor(dc);
  a.bk_mode = GetBkMode(dc);
  // The font's description is copied while the context still exists, since the selected font can't
  // be asked for after DeleteDC.
  GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof a.font, &a.font);
  DeleteDC(dc);
  return a;
}

// The hollow brush paints nothing, so a control given it keeps the background already there. It is
// a stock object, so its handle can be compared directly with the one a handler returns.
const LRESULT kHollow = reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));

}  // namespace

using Settings = RecodaTest;

TEST_F(Settings, FirstRunOffersFastWithoutForm2AndCancelWritesNothing) {
  SettingsSeen shown;
  // The script is set up before the click that opens the dialog. It ticks Secure and the Form 2
  // fix before cancelling, so there are changes to throw away.
  expect_dialog(in_settings(&shown, {IDC_SECURE_SCANNING, IDC_FIX_MODE2_FORM2}, IDCANCEL));
  click(item(IDC_SETTINGS));
  EXPECT_EQ(shown.fast, BST_CHECKED);
  EXPECT_EQ(shown.secure, BST_UNCHECKED);
  EXPECT_EQ(shown.fix, BST_UNCHECKED);
  // Still the values of a first run, although the script changed both controls before Cancel.
  EXPECT_EQ(recoda::fast_scanning, 1u);
  EXPECT_EQ(recoda::fix_mode2_form2, 0u);
  HKEY key;
  // Opening the key has to fail: neither the start of the program nor a cancelled dialog may
  // create it.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, recoda::REGISTRY_KEY, 0, KEY_READ, &key), ERROR_SUCCESS);

  // Closing the box from its system menu is a Cancel too.
  expect_dialog([](HWND dialog) {
    SendMessageW(GetDlgItem(dialog, IDC_SECURE_SCANNING), BM_CLICK, 0, 0);
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  click(item(IDC_SETTINGS));
  EXPECT_EQ(recoda::fast_scanning, 1u);
}

TEST_F(Settings, OkStoresBothValuesEveryTime) {
  SettingsSeen shown;
  expect_dialog(in_settings(&shown, {IDC_SECURE_SCANNING, IDC_FIX_MODE2_FORM2}, IDOK, "settings"));
  click(item(IDC_SETTINGS));
  // The choice is kept as one flag for Fast, so Secure is 0. The copy in `scan_settings` has to
  // follow in the same OK.
  EXPECT_EQ(recoda::fast_scanning, 0u);
  EXPECT_EQ(recoda::fix_mode2_form2, 1u);
  EXPECT_FALSE(recoda::scan_settings.fast_scanning);
  EXPECT_TRUE(recoda::scan_settings.fix_mode2_form2);
  std::wstring mode;
  DWORD fix = 0, bytes = 0;
  ASSERT_TRUE(read_registry_string(L"ScanningMode", mode, &bytes));
  EXPECT_EQ(mode, L"Secure");
  EXPECT_EQ(bytes, 6 * sizeof(wchar_t));  // stored without a terminating zero
  ASSERT_TRUE(read_registry_dword(L"Mode2Form2Fix", fix));
  EXPECT_EQ(fix, 1u);

  // OK without changes writes both values again.
  delete_settings_key();
  // The key was just deleted, so the values read below can only come from this second OK. The
  // marks must still show Secure and the fix, which therefore come from the running program and
  // not from the registry.
  expect_dialog(in_settings(&shown, {}, IDOK));
  click(item(IDC_SETTINGS));
  EXPECT_EQ(shown.secure, BST_CHECKED);
  EXPECT_EQ(shown.fix, BST_CHECKED);
  ASSERT_TRUE(read_registry_string(L"ScanningMode", mode));
  EXPECT_EQ(mode, L"Secure");
  ASSERT_TRUE(read_registry_dword(L"Mode2Form2Fix", fix));
  EXPECT_EQ(fix, 1u);
}

TEST_F(Settings, StoredValuesAreReadAtStart) {
  // The mode is compared exactly, so "secure" in small letters counts as Fast, as does a missing
  // value. Any fix value other than 0 ticks the box: 5 is shown as checked and written back as 1.
  struct Case {
    const wchar_t* mode;  // null: missing
    DWORD fix;
    bool fix_present;
    UINT want_fast, want_fix;
  } cases[] = {
      {L"Secure", 5, true, BST_UNCHECKED, BST_CHECKED},
      {L"secure", 0, true, BST_CHECKED, BST_UNCHECKED},
      {L"Fast", 1, true, BST_CHECKED, BST_CHECKED},
      {L"SecureSecureSecure", 0, false, BST_CHECKED, BST_UNCHECKED},  // cut to 9 characters: not "Secure"
      {nullptr, 0, false, BST_CHECKED, BST_UNCHECKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode ? c.mode : L"(missing)");
    // The values are read as the window opens, so it is closed before they change and opened again
    // afterwards. Deleting the key keeps one case's values out of the next.
    close_window();
    delete_settings_key();
    // The length leaves out the terminating zero, as the program's own writing does: "Secure" is
    // stored as 12 bytes.
    if (c.mode) write_registry_raw(L"ScanningMode", REG_SZ, c.mode, static_cast<DWORD>(wcslen(c.mode) * 2));
    if (c.fix_present) write_registry_raw(L"Mode2Form2Fix", REG_DWORD, &c.fix, 4);
    open_window();
    SettingsSeen shown;
    expect_dialog(in_settings(&shown, {}, IDOK));
    click(item(IDC_SETTINGS));
    EXPECT_EQ(shown.fast, c.want_fast);
    EXPECT_EQ(shown.fix, c.want_fix);
    DWORD fix = 99;
    ASSERT_TRUE(read_registry_dword(L"Mode2Form2Fix", fix));
    // OK writes the state of the box, not the number it was read from, and it creates the value
    // where it was missing.
    EXPECT_EQ(fix, c.want_fix == BST_CHECKED ? 1u : 0u);
  }
}

// F1 on a control, or the title bar's "?" and then a control, shows that
// control's topic (1, 2, 3) as an HTML Help text pop-up from the program's own
// strings, under the control; a request for the dialog itself shows nothing.
TEST_F(Settings, ContextHelpShowsEachControlsTopicAsAPopup) {
  // `says` is a piece of the text expected in the pop-up, enough to tell the three topics apart.
  struct Topic {
    int control;
    UINT topic;
    const wchar_t* says;
  } topics[] = {
      {IDC_FAST_SCANNING, 1, L"EDC"},
      {IDC_SECURE_SCANNING, 2, L"P and Q parity"},
      {IDC_FIX_MODE2_FORM2, 3, L"Form 2"},
  };
  expect_dialog([&](HWND dialog) {
    EXPECT_TRUE((GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_CONTEXTHELP) ||
                (GetWindowLongW(dialog, GWL_STYLE) & DS_CONTEXTHELP));
    for (const Topic& t : topics) {
      SCOPED_TRACE(t.control);
      HWND control = GetDlgItem(dialog, t.control);
      // F1 pressed on the control: a real key, which the system turns into WM_HELP.
      help_popup_calls.clear();
      // SendInput delivers keys to the window with the focus, so the control must have it before
      // F1 is pressed.
      SetFocus(control);
      INPUT keys[2] = {};
      keys[0].type = keys[1].type = INPUT_KEYBOARD;
      keys[0].ki.wVk = keys[1].ki.wVk = VK_F1;
      keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
      SendInput(2, keys, sizeof(INPUT));
      // The key arrives through the system's input queue, so messages must be pumped until the
      // pop-up is recorded. Waiting here also keeps its call ahead of the one from the help
      // button.
      pump_until([] { return !help_popup_calls.empty(); }, 2000);
      // The title bar's "?", then a click on the control.
      HELPINFO help{};
      help.cbSize = sizeof help;
      help.iContextType = HELPINFO_WINDOW;
      help.iCtrlId = t.control;
      help.hItemHandle = control;
      // Sent directly, so this second call is recorded by the time SendMessageW returns.
      SendMessageW(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
      ASSERT_EQ(help_popup_calls.size(), 2u) << "F1 and the help button each show one pop-up";
      RECT box;
      GetWindowRect(control, &box);
      for (const PopupCall& call : help_popup_calls) {
        EXPECT_EQ(call.window, control);
        EXPECT_EQ(call.popup.cbStruct, static_cast<int>(sizeof(HH_POPUP)));
        // The strings have consecutive numbers from the base: topic 2 is IDS_HELP_TOPIC + 2. A
        // null `pszText` goes with this, as the text is to be loaded from `hinst` by its number.
        EXPECT_EQ(call.popup.idString, static_cast<UINT>(IDS_HELP_TOPIC) + t.topic);
        EXPECT_EQ(call.popup.hinst, GetModuleHandleW(nullptr));
        EXPECT_EQ(call.popup.pszText, nullptr);
        EXPECT_NE(call.text.find(t.says), std::wstring::npos) << std::string(call.text.begin(), call.text.end());
        EXPECT_GE(call.popup.pt.y, box.bottom) << "below the control";
        EXPECT_GE(call.popup.pt.x, box.left);
        EXPECT_LE(call.popup.pt.x, box.right);
      }
    }
    // Two requests that name no control follow, one for the dialog's own window and one for a menu
    // item. The list is emptied first so that anything in it afterwards comes from them.
    help_popup_calls.clear();
    HELPINFO help{};
    help.cbSize = sizeof help;
    help.iContextType = HELPINFO_WINDOW;
    help.hItemHandle = dialog;
    SendMessageW(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
    help.iContextType = HELPINFO_MENUITEM;
    help.hItemHandle = nullptr;
    SendMessageW(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
    EXPECT_TRUE(help_popup_calls.empty());
    // The program's own call reaches HTML Help, which has no viewer here: it
    // must come back without harm (and shows nothing where the viewer is missing).
    HH_POPUP popup{};
    // This calls the default function itself, past the recording that fills `help_popup_calls`.
    // The values of -1 ask HTML Help for its default colours and margins.
    popup.cbStruct = sizeof popup;
    popup.hinst = GetModuleHandleW(nullptr);
    popup.idString = IDS_HELP_TOPIC + 2;
    popup.pt = {100, 100};
    popup.clrForeground = popup.clrBackground = static_cast<COLORREF>(-1);
    popup.rcMargins = {-1, -1, -1, -1};
    recoda::default_seams().help_popup(GetDlgItem(dialog, IDC_SECURE_SCANNING), popup);
    // Messages the call may have left behind are handled before the dialog is checked to be still
    // there.
    pump_for(100);
    EXPECT_TRUE(IsWindow(dialog));
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  click(item(IDC_SETTINGS));
  EXPECT_TRUE(take_unexpected().empty());
}

TEST_F(Settings, RegistryTextsLongerThanTheirBufferAreCut) {
  // 3 + 300 + 1 = 304 characters, more than the 260 the buffer is said to hold.
  std::wstring long_folder = L"C:\\" + std::wstring(300, L'f') + L"\\";
  write_registry_raw(L"ImagePath", REG_SZ, long_folder.c_str(), static_cast<DWORD>(long_folder.size() * 2));
  wchar_t buffer[261];
  // The buffer has one element more than the size passed to the reader. The mark in it shows
  // whether anything was written past that size.
  buffer[260] = L'#';
  recoda::registry_read_string(recoda::REGISTRY_KEY, L"ImagePath", buffer, 260);
  // 259 characters and the terminating zero fill the 260 places exactly.
  EXPECT_EQ(std::wstring(buffer), long_folder.substr(0, 259));
  EXPECT_EQ(buffer[260], L'#');

  // With or without a stored terminating zero the text ends at its length.
  write_registry_raw(L"ImagePath", REG_SZ, L"D:\\x\\", 12);
  // 12 bytes are the five characters and a stored zero, which must not be counted into the text.
  // The long folder above was stored without one.
  recoda::registry_read_string(recoda::REGISTRY_KEY, L"ImagePath", buffer, 260);
  EXPECT_STREQ(buffer, L"D:\\x\\");
  // Missing values leave the buffer alone.
  recoda::registry_read_string(recoda::REGISTRY_KEY, L"NoSuchValue", buffer, 260);
  EXPECT_STREQ(buffer, L"D:\\x\\");
  DWORD value = 7;
  recoda::registry_read_dword(recoda::REGISTRY_KEY, L"NoSuchValue", &value);
  EXPECT_EQ(value, 7u);
}

TEST(SkinColours, ColourTextsAreReadStrictly) {
  // Components are counted from 1. One that is missing reads as 0, so the result alone can't tell
  // "12,34" from "12,34,0"; the strict check of the whole text is in parse_color.
  EXPECT_EQ(recoda::color_component(1, L"12,34,56"), 12);
  EXPECT_EQ(recoda::color_component(2, L"12,34,56"), 34);
  EXPECT_EQ(recoda::color_component(3, L"12,34,56"), 56);
  EXPECT_EQ(recoda::color_component(3, L"12,34"), 0);
  EXPECT_EQ(recoda::color_component(2, L"1,2"), 2);
  EXPECT_EQ(recoda::color_component(1, L""), 0);
  const COLORREF fallback = RGB(9, 9, 9);
  // The fallback is a colour none of the valid texts gives, so a refusal shows. Refused are a part
  // of more than three digits (0255, though its value would fit), one above 255, an empty part,
  // too few or too many parts, and spaces, signs or letters.
  struct Case {
    const wchar_t* text;
    COLORREF want;
  } cases[] = {
      {L"0,0,128", RGB(0, 0, 128)}, {L"255,0,0", RGB(255, 0, 0)}, {L"1,22,255", RGB(1, 22, 255)},
      {L"0255,0,0", fallback},      {L"256,0,0", fallback},       {L"1,,3", fallback},
      {L"1,2", fallback},           {L"1,2,3,4", fallback},       {L" 1,2,3", fallback},
      {L"-1,2,3", fallback},        {L"", fallback},              {L"a,b,c", fallback},
  };
  for (const Case& c : cases) EXPECT_EQ(recoda::parse_color(c.text, fallback), c.want) << testing::PrintToString(c.text);
}

using Skin = RecodaTest;

TEST_F(Skin, LabelsAndRadioButtonsLetThePictureShowThrough) {
  for (int id : {IDC_MODE1, IDC_MODE2}) {
    ColourAnswer a = ask_colour(window, item(id));
    EXPECT_EQ(a.brush, kHollow);
    EXPECT_EQ(a.bk_mode, TRANSPARENT);
    // The starting colour of `ask_colour` is still there: the radio buttons get the hollow brush
    // and transparent mode, but no text colour of their own.
    EXPECT_EQ(a.text, RGB(1, 2, 3));
  }
  ColourAnswer info = ask_colour(window, item(IDC_INFO_LABEL));
  EXPECT_EQ(info.brush, kHollow);
  EXPECT_EQ(info.text, RGB(0, 0, 128));
  ColourAnswer link = ask_colour(window, item(IDC_WEB_LINK));
  EXPECT_EQ(link.brush, kHollow);
  EXPECT_EQ(link.text, RGB(0, 0, 128));
  EXPECT_TRUE(link.font.lfUnderline);
  // The Scan button gets no brush here, unlike the labels and radio buttons.
  EXPECT_EQ(ask_colour(window, item(IDC_SCAN)).brush, 0);
  EXPECT_EQ(recoda::hot_link_color(), RGB(255, 255, 255));
}

TEST_F(Skin, ColoursComeFromSkinIniBesideTheProgram) {
  std::wstring ini = recoda::skin_ini_path();
  WritePrivateProfileStringW(L"Colors", L"RGBLink", L"255,0,0", ini.c_str());
  WritePrivateProfileStringW(L"Colors", L"RGBInfo", L"0,128,0", ini.c_str());
  // Only two components, which parse_color refuses.
  WritePrivateProfileStringW(L"Colors", L"RGBActiveLink", L"1,2", ini.c_str());
  // The window is opened again so that it starts with the new file in place. The link and info
  // colours are checked after the file is deleted, so they must have been kept from that start.
  close_window();
  open_window();
  DeleteFileW(ini.c_str());
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());  // drop the cached copy
  EXPECT_EQ(recoda::link_color, RGB(255, 0, 0));
  EXPECT_EQ(ask_colour(window, item(IDC_WEB_LINK)).text, RGB(255, 0, 0));
  EXPECT_EQ(ask_colour(window, item(IDC_INFO_LABEL)).text, RGB(0, 128, 0));
  EXPECT_EQ(recoda::hot_link_color(), RGB(255, 255, 255));  // a broken text keeps the key's default
}

TEST_F(Skin, TheWebLinkLightsUpUnderTheMouseAndOpensThePage) {
  LPARAM on_link = client_point_of(window, item(IDC_WEB_LINK));
  LPARAM elsewhere = MAKELPARAM(150, 20);
  EXPECT_EQ(window_text(item(IDC_WEB_LINK)), L"example.org/recoda");
  SendMessageW(window, WM_MOUSEMOVE, 0, on_link);
  EXPECT_EQ(recoda::link_color, RGB(255, 255, 255));
  // With the mouse captured, the window still hears of moves outside it and so can put the link
  // out when the pointer leaves.
  EXPECT_EQ(GetCapture(), window);
  EXPECT_EQ(GetCursor(), recoda::window_state().link_cursor);
  SendMessageW(window, WM_MOUSEMOVE, 0, elsewhere);
  EXPECT_EQ(recoda::link_color, RGB(0, 0, 128));
  EXPECT_NE(GetCapture(), window);
  // A right press on the link lights it without a move before it.
  SendMessageW(window, WM_RBUTTONDOWN, 0, on_link);
  EXPECT_EQ(recoda::link_color, RGB(255, 255, 255));
  SendMessageW(window, WM_LBUTTONUP, 0, on_link);
  EXPECT_EQ(web_pages, (std::vector<std::wstring>{L"https://example.org/recoda"}));
  EXPECT_EQ(recoda::link_color, RGB(255, 255, 255));
  SendMessageW(window, WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(recoda::link_color, RGB(0, 0, 128));
  SendMessageW(window, WM_LBUTTONUP, 0, elsewhere);
  // The release away from the link opened nothing, so the count is still the one page from before.
  EXPECT_EQ(web_pages.size(), 1u);
  // The capture belongs to the whole thread's input, so it is given back before the next test.
  ReleaseCapture();
}

TEST_F(Skin, SkinBmpInTheCurrentDirectoryFillsTheWindowAtTheNextRepaint) {
  RECT client;
  GetClientRect(window, &client);
  // Two spots near opposite corners and one between them: a picture of 7 by 5 pixels that was
  // drawn just once at its own size could not reach them all.
  const POINT spots[] = {{150, 92}, {3, 3}, {client.right - 4, client.bottom - 4}};
  // Invalidates the window and its children with their background and paints at once. The short
  // pumping afterwards gives the screen time to show it before pixels are read.
  auto repaint = [&] {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pump_for(30);
  };
  repaint();
  screenshot(window, "main_idle");
  // No spot is red to begin with, so red later on can only come from the file.
  for (POINT p : spots) EXPECT_NE(screen_pixel(window, p.x, p.y), RGB(255, 0, 0));

  std::wstring folder = scratch_folder();
  write_file(folder + L"skin.bmp", bitmap_file(7, 5, RGB(255, 0, 0)));
  // The window stays open: the picture has to be found through the current directory when the
  // window repaints, not only at the start.
  SetCurrentDirectoryW(folder.c_str());
  repaint();
  for (POINT p : spots) EXPECT_EQ(screen_pixel(window, p.x, p.y), RGB(255, 0, 0)) << p.x << "," << p.y;

  DeleteFileW((folder + L"skin.bmp").c_str());
  // With the file gone the red must go too, so a picture from an earlier paint may not be kept.
  repaint();
  for (POINT p : spots) EXPECT_NE(screen_pixel(window, p.x, p.y), RGB(255, 0, 0));
}

using AboutAndHelp = RecodaTest;

TEST_F(AboutAndHelp, AboutShowsItsTextTitleAndLiveLink) {
  // Set inside the script and checked at the end, since expectations in a script that never ran
  // would not fail.
  bool checked = false;
  expect_dialog([&](HWND dialog) {
    checked = true;
    EXPECT_EQ(window_text(dialog), L"About");
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), window);
    // The box is modal: its owner is disabled while it is open and must be enabled again after it
    // closes.
    EXPECT_FALSE(IsWindowEnabled(window));
    HWND text = GetDlgItem(dialog, IDC_ABOUT_TEXT);
    std::wstring want;
    // Widening one char at a time is right for ASCII text, which this relies on.
    for (const char* p = recoda::about_text(); *p; ++p) want += static_cast<wchar_t>(*p);
    EXPECT_EQ(window_text(text), want);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the name and version.
    EXPECT_EQ(want.rfind(L"Recoda 1.41", 0), 0u);
    EXPECT_NE(want.find(L"1.11\r\n"), std::wstring::npos);
    EXPECT_NE(want.find(L"\r\n"), std::wstring::npos);
    EXPECT_TRUE(GetWindowLongW(text, GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(GetWindowLongW(text, GWL_STYLE) & WS_VSCROLL);
    // The text opens at its first line, not scrolled to its end.
    EXPECT_EQ(SendMessageW(text, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_EQ(window_text(GetDlgItem(dialog, IDC_ABOUT_TITLE)).rfind(L"Recoda 1.41", 0), 0u);
    EXPECT_EQ(window_text(GetDlgItem(dialog, IDC_WEB_LINK)), L"example.org/recoda");

    ColourAnswer title = ask_colour(dialog, GetDlgItem(dialog, IDC_ABOUT_TITLE));
    EXPECT_EQ(title.brush, kHollow);
    EXPECT_EQ(title.text, GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(title.font.lfWeight, FW_BOLD);
    ColourAnswer link = ask_colour(dialog, GetDlgItem(dialog, IDC_WEB_LINK));
    EXPECT_EQ(link.text, RGB(0, 0, 128));
    EXPECT_TRUE(link.font.lfUnderline);

    LPARAM on_link = client_point_of(dialog, GetDlgItem(dialog, IDC_WEB_LINK));
    SendMessageW(dialog, WM_MOUSEMOVE, 0, on_link);
    // The box keeps its link colour in a variable of its own and lights up blue, where the main
    // window's link turns white.
    EXPECT_EQ(recoda::about_link_color, RGB(0, 0, 255));
    EXPECT_EQ(GetCapture(), dialog);
    SendMessageW(dialog, WM_MOUSEMOVE, 0, MAKELPARAM(5, 150));
    EXPECT_EQ(recoda::about_link_color, RGB(0, 0, 128));
    SendMessageW(dialog, WM_LBUTTONUP, 0, on_link);
    EXPECT_EQ(web_pages, (std::vector<std::wstring>{L"https://example.org/recoda"}));
    SendMessageW(dialog, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(recoda::about_link_color, RGB(0, 0, 128));
    ReleaseCapture();

    screenshot(dialog, "about");
    // Escape leaves the box open; OK closes it.
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(IsWindow(dialog));
    // Posted, so the rest of the script is done before the box closes.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  click(item(IDC_ABOUT));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(AboutAndHelp, HelpOpensTheChmBesideTheProgramNotOneInTheImageFolder) {
  std::wstring folder = scratch_folder();
  // A decoy of three bytes under the same name in the current directory; the path asked for must
  // still be the one in the program's folder.
  write_file(folder + L"Recoda.chm", {1, 2, 3});
  SetCurrentDirectoryW(folder.c_str());
  click(item(IDC_HELP));
  ASSERT_EQ(html_help_calls.size(), 1u);
  EXPECT_EQ(html_help_calls[0].window, window);
  EXPECT_EQ(html_help_calls[0].path, recoda::program_folder() + L"\\Recoda.chm");
  auto chm = read_file(recoda::program_folder() + L"\\Recoda.chm");
  ASSERT_GT(chm.size(), 4096u);
  // "ITSF" is the signature a compiled help file starts with. Together with the size it shows that
  // a real help file lies there, not just the right name.
  EXPECT_EQ(std::string(chm.begin(), chm.begin() + 4), "ITSF");
  EXPECT_TRUE(take_seen().empty());
}
