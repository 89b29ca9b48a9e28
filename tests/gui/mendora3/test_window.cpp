// The main window as it stands: frame, controls, fonts, colours, hints,
// system menu, minimising, and closing with its question.
#include "fixture.h"

#include <algorithm>

#include <commctrl.h>

namespace gui {
namespace {

// Starting from a zeroed record means a null or stale handle gives an empty face name and height
// 0, so the font checks fail instead of comparing garbage.
LOGFONTW FontOf(HFONT font) {
  LOGFONTW lf{};
  GetObjectW(font, sizeof lf, &lf);
  return lf;
}

// WM_GETFONT answers null for a control that was never given a font, which ends as the zeroed
// record above.
LOGFONTW FontOf(HWND w) { return FontOf(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0))); }

RECT BoundsIn(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  // Both corners are mapped in one call, from screen to parent client coordinates. A child from
  // (15,126) to (142,151) comes back as {15, 126, 127, 25}.
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};  // left, top, width, height
}

// The ground the form gives a child, as the child would paint it.
COLORREF GroundOf(HWND child, UINT message) {
  // A memory DC takes the place of the control's paint DC. The parent's handler sets the
  // background colour on it, and that colour has to be read before the DC is deleted.
  HDC dc = CreateCompatibleDC(nullptr);
  SendMessageW(GetParent(child), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(child));
  COLORREF c = GetBkColor(dc);
  DeleteDC(dc);
  return c;
}

std::string HintOf(HWND tips, HWND owner, HWND control) {
  wchar_t text[128] = {};
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  // The tooltip finds a tool by the pair of owner window and uId, here the control's handle. If
  // the pair is unknown the buffer stays empty and the result is "".
  ti.hwnd = owner;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.lpszText = text;
  SendMessageW(tips, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&ti));
  return Utf8(text);
}

std::string MenuText(HMENU menu, int pos) {
  wchar_t text[128] = {};
  // The text is fetched by position, not by command id, and keeps the ampersand that marks the
  // mnemonic.
  GetMenuStringW(menu, static_cast<UINT>(pos), text, 128, MF_BYPOSITION);
  return Utf8(text);
}

}  // namespace

TEST_F(PatcherTest, MainWindowFrameTitleAndPlacement) {
  HWND w = MainWindow();
  EXPECT_EQ(Caption(), "::[: Mendora v3.0PL :]::");
  HWND application = GetWindow(w, GW_OWNER);
  // Fatal, because the title check below reads from this handle.
  ASSERT_EQ(application, app::Instance().Handle());
  EXPECT_EQ(TextOf(application), "::[ Mendora v3.0 ]::");

  RECT client{};
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 410);
  EXPECT_EQ(client.bottom, 345);
  LONG style = GetWindowLongW(w, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME) << "the window must not be resizable";
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a
  // plain truth test would pass with a border alone.
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);

  RECT outer{};
  GetWindowRect(w, &outer);
  // Centred on the whole screen, not on the work area without the taskbar. A 416 pixel wide window
  // on a 1920 pixel screen starts at (1920 - 416) / 2 = 752.
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2);
  EXPECT_TRUE(Empty());
  screenshot(w, "mendora3_main_empty");
}

TEST_F(PatcherTest, ControlsSitAtTheirBoundsWithTheirHints) {
  uMain::TfrmMain& m = Main();
  struct Expected {
    const char* name;
    HWND hwnd;
    RECT bounds;  // left, top, width, height
    const char* hint;
  };
  const Expected controls[] = {
      {"btnApply", m.btnApply.Handle(), {15, 126, 127, 25}, "Wszczepia plik VEQ (Ctrl+S)"},
      {"btnVEQ", m.btnVEQ.Handle(), {358, 89, 23, 22}, "Otwiera plik VEQ (Ctrl+O)"},
      {"btnImage", m.btnImage.Handle(), {358, 48, 23, 22}, "Otwiera plik Obrazu (Ctrl+B)"},
      {"btnAbout", m.btnAbout.Handle(), {150, 126, 112, 25}, "O programie - Mendora v3.0PL (F1)"},
      {"btnClose", m.btnClose.Handle(), {270, 126, 122, 25}, "Zamknij program (Ctrl+Q)"},
      {"edtImage", m.edtImage.Handle(), {112, 48, 241, 21}, ""},
      {"edtVEQ", m.edtVEQ.Handle(), {112, 89, 241, 21}, ""},
      {"infMemo", m.infMemo.Handle(), {0, 180, 410, 165}, "VEQ Informacje"},
      {"cbUndo", m.cbUndo.Handle(), {15, 159, 161, 17}, "Odwracaj zapis (Ctrl+U)"},
  };
  for (const Expected& c : controls) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.hwnd, nullptr);
    RECT b = BoundsIn(c.hwnd);
    EXPECT_EQ(b.left, c.bounds.left);
    EXPECT_EQ(b.top, c.bounds.top);
    EXPECT_EQ(b.right, c.bounds.right);
    EXPECT_EQ(b.bottom, c.bounds.bottom);
    EXPECT_EQ(HintOf(m.Tips(), MainWindow(), c.hwnd), c.hint);
  }
  forms::Bounds art = m.bgImage.GetBounds();
  EXPECT_EQ(art.left, 0);
  EXPECT_EQ(art.top, 0);
  EXPECT_EQ(art.width, 410);
  EXPECT_EQ(art.height, 180);
  EXPECT_EQ(m.bgImage.Info().bmBitsPixel, 24);

  // The five speed buttons carry no caption (the artwork labels them) but take
  // the focus from Tab.
  for (HWND b : {m.btnApply.Handle(), m.btnVEQ.Handle(), m.btnImage.Handle(), m.btnAbout.Handle(),
                 m.btnClose.Handle()}) {
    EXPECT_EQ(TextOf(b), "");
    EXPECT_TRUE(GetWindowLongW(b, GWL_STYLE) & WS_TABSTOP);
  }

  // Tab order: panel, patch field, image field, undo box, then the buttons.
  std::vector<HWND> tab_stops;
  for (HWND c = GetWindow(MainWindow(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) tab_stops.push_back(c);
  }
  EXPECT_EQ(tab_stops, (std::vector<HWND>{m.infMemo.Handle(), m.edtVEQ.Handle(), m.edtImage.Handle(), m.cbUndo.Handle(),
                                          m.btnApply.Handle(), m.btnVEQ.Handle(), m.btnImage.Handle(),
                                          m.btnAbout.Handle(), m.btnClose.Handle()}));
}

TEST_F(PatcherTest, FieldsPanelAndUndoBoxSettings) {
  uMain::TfrmMain& m = Main();
  for (HWND edit : {m.edtImage.Handle(), m.edtVEQ.Handle()}) {
    LONG style = GetWindowLongW(edit, GWL_STYLE);
    EXPECT_TRUE(style & ES_READONLY);
    EXPECT_FALSE(style & ES_MULTILINE);
    // A read-only edit control asks its parent for colours with WM_CTLCOLORSTATIC, not
    // WM_CTLCOLOREDIT. The fields must still show the normal window colour.
    EXPECT_EQ(GroundOf(edit, WM_CTLCOLORSTATIC), GetSysColor(COLOR_WINDOW));
  }
  LONG memo = GetWindowLongW(m.infMemo.Handle(), GWL_STYLE);
  EXPECT_TRUE(memo & ES_READONLY);
  EXPECT_TRUE(memo & ES_MULTILINE);
  EXPECT_TRUE(memo & WS_VSCROLL);
  EXPECT_TRUE(memo & WS_HSCROLL);
  // A multiline edit control wraps its lines exactly when this style is absent.
  EXPECT_FALSE(memo & ES_AUTOHSCROLL) << "word wrap is on";
  EXPECT_EQ(GroundOf(m.infMemo.Handle(), WM_CTLCOLORSTATIC), RGB(191, 191, 191));

  EXPECT_EQ(TextOf(m.cbUndo.Handle()), "Odłatuj Obraz");
  EXPECT_FALSE(UndoEnabled());
  EXPECT_FALSE(UndoTicked());
  EXPECT_EQ(GroundOf(m.cbUndo.Handle(), WM_CTLCOLORSTATIC), RGB(191, 191, 191));

  struct ExpectedFont {
    const char* what;
    LOGFONTW font;
    const wchar_t* face;
    LONG weight;
    bool fixed;
  };
  const ExpectedFont fonts[] = {
      {"form", FontOf(m.FontHandle()), L"MS Sans Serif", FW_NORMAL, false},
      {"edtImage", FontOf(m.edtImage.Handle()), L"MS Sans Serif", FW_NORMAL, false},
      {"edtVEQ", FontOf(m.edtVEQ.Handle()), L"MS Sans Serif", FW_NORMAL, false},
      {"infMemo", FontOf(m.infMemo.Handle()), L"Courier New", FW_BOLD, true},
      {"cbUndo", FontOf(m.cbUndo.Handle()), L"Verdana", FW_NORMAL, false},
  };
  for (const ExpectedFont& f : fonts) {
    SCOPED_TRACE(f.what);
    EXPECT_STREQ(f.font.lfFaceName, f.face);
    // A negative height counts the character height without internal leading: 8 points at 96 dpi
    // is 8 * 96 / 72 = 10.67, rounded to 11.
    EXPECT_EQ(f.font.lfHeight, -11);
    EXPECT_EQ(f.font.lfWeight, f.weight);
    EXPECT_EQ(f.font.lfCharSet, EASTEUROPE_CHARSET);
    // The two low bits hold the pitch and the higher bits the font family, so the family is masked
    // off before comparing.
    EXPECT_EQ((f.font.lfPitchAndFamily & 3) == FIXED_PITCH, f.fixed);
  }
}

TEST_F(PatcherTest, SystemMenuEndsWithTheRegistrationItem) {
  // FALSE returns the window's current menu. TRUE would reset it to the default and throw the
  // added item away.
  HMENU menu = GetSystemMenu(MainWindow(), FALSE);
  int n = GetMenuItemCount(menu);
  // Fatal, so that positions n - 1 and n - 2 below are valid.
  ASSERT_GE(n, 2);
  EXPECT_EQ(GetMenuItemID(menu, n - 1), 0xF200u);
  EXPECT_EQ(MenuText(menu, n - 1), "&Obsługiwany typ *.VEQ");
  EXPECT_FALSE(GetMenuState(menu, static_cast<UINT>(n - 2), MF_BYPOSITION) & MF_SEPARATOR)
      << "no separator before the item";
  EXPECT_NE(GetMenuItemID(menu, n - 2), 0xF200u) << "the item is added once";
}

TEST_F(PatcherTest, MinimisingHidesTheWindowUntilTheTaskbarEntryIsRestored) {
  SendMessageW(MainWindow(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  // The command goes to the main window, but it is the application window that becomes iconic; the
  // main window is only hidden. That is why the restore below is sent to the application window.
  EXPECT_TRUE(IsIconic(app::Instance().Handle()));
  EXPECT_FALSE(IsWindowVisible(MainWindow()));
  SendMessageW(app::Instance().Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
  pump_for(20);
  EXPECT_FALSE(IsIconic(app::Instance().Handle()));
  EXPECT_TRUE(IsWindowVisible(MainWindow()));
}

TEST_F(PatcherTest, CloseAsksAndOnlyTakCloses) {
  // Escape, the close button and Alt+F4 answer "Nie", as the button does.
  for (Reply r : {Reply::No, Reply::Escape, Reply::CloseButton, Reply::AltF4}) {
    // The answer has to be planned before the click, because the click opens the box.
    boxes().Plan(r);
    Click(Main().btnClose.Handle());
    // Fatal, since the next round needs the window to click again.
    ASSERT_TRUE(IsWindow(MainWindow())) << "answer " << static_cast<int>(r);
  }
  ASSERT_EQ(boxes().seen.size(), 4u);
  const SeenBox& box = boxes().seen[0];
  EXPECT_EQ(box.caption, "Potwierdź");
  EXPECT_EQ(box.text, "Czy zamknąć program?       ");
  EXPECT_EQ(box.icon, Icon::Question);
  EXPECT_EQ(box.buttons, (std::vector<std::string>{"Tak", "Nie"}));
  EXPECT_EQ(box.default_button, "Tak");
  EXPECT_EQ(box.rect.left, (GetSystemMetrics(SM_CXSCREEN) - (box.rect.right - box.rect.left)) / 2);
  EXPECT_EQ(box.rect.top, (GetSystemMetrics(SM_CYSCREEN) - (box.rect.bottom - box.rect.top)) / 2);

  boxes().Plan(Reply::Yes);
  // The handle is kept from before the click, so that IsWindow asks about the very window that was
  // closed.
  HWND w = MainWindow();
  Click(Main().btnClose.Handle());
  EXPECT_FALSE(IsWindow(w));
  EXPECT_TRUE(app::Instance().Terminated());
}

// Tab or Shift+Tab, handled by the program's own message loop.
void PressTab(bool shift) {
  press_tab(shift, [] { app::Instance().ProcessMessages(); });
}

bool FocusComesTo(HWND control) {
  // Waits for up to 200 rounds of 10 ms, about two seconds. GetFocus sees only the calling
  // thread's focus, so the control must belong to this thread.
  for (int i = 0; i < 200 && GetFocus() != control; ++i) pump_for(10);
  return GetFocus() == control;
}

TEST_F(PatcherTest, TabFollowsTheTabOrderFromThePanelAndPassesThroughIt) {
  uMain::TfrmMain& m = Main();
  const HWND memo = m.infMemo.Handle(), patch = m.edtVEQ.Handle(), image = m.edtImage.Handle(),
             undo = m.cbUndo.Handle();
  EXPECT_TRUE(FocusComesTo(memo)) << "at start the focus is on the first control in tab order";
  auto walk = [&](bool shift, int steps) {
    std::vector<HWND> seen;
    for (int i = 0; i < steps; ++i) {
      PressTab(shift);
      seen.push_back(GetFocus());
    }
    return seen;
  };
  const HWND apply = m.btnApply.Handle(), open_patch = m.btnVEQ.Handle(), open_image = m.btnImage.Handle(),
             about = m.btnAbout.Handle(), close = m.btnClose.Handle();
  // The disabled undo box is no stop; the read-only panel passes Tab on.
  EXPECT_EQ(walk(false, 9),
            (std::vector<HWND>{patch, image, apply, open_patch, open_image, about, close, memo, patch}));
  EXPECT_EQ(walk(true, 4), (std::vector<HWND>{memo, close, about, open_image}));

  // With a 3.0 patch that carries undo data the box takes its place.
  std::string patch_path = File("cofalna.veq", Veq3(0, 0, 1, Bytes(1024, 0), {{16, {1, 2}, {3, 4}}}, std::nullopt));
  Drop(MainWindow(), {patch_path});
  ASSERT_TRUE(UndoEnabled());
  SetFocus(memo);
  EXPECT_EQ(walk(false, 4), (std::vector<HWND>{patch, image, undo, apply}));
  EXPECT_EQ(walk(true, 2), (std::vector<HWND>{undo, image}));
  EXPECT_TRUE(boxes().seen.empty());
}

TEST_F(PatcherTest, TheFocusComesBackToAFieldAfterABox) {
  uMain::TfrmMain& m = Main();
  // Waits for the start-up focus first; if it arrived after SetFocus it would take the focus away
  // from the field.
  ASSERT_TRUE(FocusComesTo(m.infMemo.Handle()));
  SetFocus(m.edtImage.Handle());
  boxes().Plan(Reply::No);
  Click(m.btnClose.Handle());
  ASSERT_EQ(boxes().seen.size(), 1u);
  EXPECT_TRUE(FocusComesTo(m.edtImage.Handle())) << "the focus is on " << GetFocus();
}

// The hint over the undo box, with the real mouse, while the box is disabled (a
// disabled window gets no mouse messages of its own) and while it is enabled.
TEST_F(PatcherTest, TheUndoHintShowsWhetherTheBoxIsEnabledOrNot) {
  uMain::TfrmMain& m = Main();
  HWND tips = m.Tips();
  auto hint_under_mouse = [&](HWND control) {
    RECT box;
    GetWindowRect(control, &box);
    SetCursorPos((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    wchar_t text[64] = L"";
    for (int i = 0; i < 300; ++i) {
      pump_for(10);
      if (!IsWindowVisible(tips)) continue;
      TTTOOLINFOW ti{};
      ti.cbSize = TTTOOLINFOW_V2_SIZE;
      ti.lpszText = text;
      if (SendMessageW(tips, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&ti)) &&
          reinterpret_cast<HWND>(ti.uId) == control)
        break;
      text[0] = L'\0';
    }
    SetCursorPos(0, 0);
    pump_for(50);
    return Utf8(text);
  };
  ASSERT_FALSE(UndoEnabled());
  EXPECT_EQ(hint_under_mouse(m.cbUndo.Handle()), "Odwracaj zapis (Ctrl+U)");
  for (int i = 0; i < 100 && IsWindowVisible(tips); ++i) pump_for(10);

  std::string patch_path = File("cofalna.veq", Veq3(0, 0, 1, Bytes(1024, 0), {{16, {1, 2}, {3, 4}}}, std::nullopt));
  Drop(MainWindow(), {patch_path});
  ASSERT_TRUE(UndoEnabled());
  EXPECT_EQ(hint_under_mouse(m.cbUndo.Handle()), "Odwracaj zapis (Ctrl+U)");
}

// The cases fit a comparison of the last character's code with that of the dot, 0x2E. A quote
// (0x27) and a closing bracket (0x29) lie below it and get no period, a dot equals it, letters lie
// above it, and empty text stays empty.
TEST(ErrorBoxText, PeriodAppendedAfterALastCharacterBeyondTheDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"Failed to create key .veq", "Failed to create key .veq."},
      {"Failed to set data for ''", "Failed to set data for ''"},
      {"Integer overflow", "Integer overflow."},
      {"Range check error", "Range check error."},
      {"Ends with a period.", "Ends with a period."},
      {"Zapis nieudany: dysk pełny", "Zapis nieudany: dysk pełny."},
      {"(-)", "(-)"},
      {"", ""},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(app::ErrorBoxText(text), shown) << text;
}

// The disabled undo box's caption stays readable on its grey ground: drawn in
// the system's colour for disabled text, darker than the ground, and lighter
// than the enabled caption.
TEST_F(PatcherTest, TheDisabledUndoCaptionIsDrawnInTheDisabledTextColour) {
  uMain::TfrmMain& m = Main();
  ASSERT_FALSE(UndoEnabled());
  auto darkest = [&] {
    RedrawWindow(m.cbUndo.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    pump_for(50);
    int least = 255 * 3;
    for (int y = 160; y < 175; ++y) {
      for (int x = 32; x < 120; ++x) {
        COLORREF c = screen_pixel(MainWindow(), x, y);
        least = std::min(least, GetRValue(c) + GetGValue(c) + GetBValue(c));
      }
    }
    return least / 3;
  };
  const int disabled = darkest();
  screenshot(MainWindow(), "mendora3_undo_disabled");
  const COLORREF gray = GetSysColor(COLOR_GRAYTEXT);
  const int gray_level = (GetRValue(gray) + GetGValue(gray) + GetBValue(gray)) / 3;
  EXPECT_LE(disabled, gray_level + 20) << "the caption all but vanishes on grey 191";
  std::string patch_path = File("cofalna.veq", Veq3(0, 0, 1, Bytes(1024, 0), {{16, {1, 2}, {3, 4}}}, std::nullopt));
  Drop(MainWindow(), {patch_path});
  ASSERT_TRUE(UndoEnabled());
  const int enabled = darkest();
  screenshot(MainWindow(), "mendora3_undo_enabled");
  EXPECT_LT(enabled, disabled) << "enabled, the caption is drawn darker";
}

}  // namespace gui
