// The patcher from the keyboard alone: a key for every command (named in the
// buttons' hints), Space and Enter on a focused button, and the focus on a
// control after every box, an undo's success box included.

#include "fixture.h"

#include <functional>
#include <set>

#include "resource.h"

using namespace gui;

namespace {

// A key pressed on the focused window (or, with none, the active one), with
// or without Ctrl, handled by the program's own message loop.
void PressKey(WPARAM key, bool ctrl) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_CONTROL] = ctrl ? 0x80 : 0;
  SetKeyboardState(keys);
  HWND target = GetFocus() ? GetFocus() : GetActiveWindow();
  PostMessageW(target, WM_KEYDOWN, key, 0x00000001);
  PostMessageW(target, WM_KEYUP, key, 0xC0000001);
  app::Instance().ProcessMessages();
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
}

class KeyboardTest : public PatcherTest {
 protected:
  /// Waits until an enabled control of the main window has the focus.
  bool FocusOnAControl() {
    for (int i = 0; i < 200; ++i) {
      HWND focus = GetFocus();
      if (focus && IsChild(MainWindow(), focus) && IsWindowEnabled(focus) && IsWindowVisible(focus)) return true;
      pump_for(10);
    }
    return false;
  }
};

}  // namespace

TEST_F(KeyboardTest, EveryCommandHasItsKeyAndTheFocusComesBackAfterItsBox) {
  struct Case {
    const char* name;
    WPARAM key;
    bool ctrl;
    std::function<void()> plan;
    std::function<void()> check;
  };
  bool about_was_shown = false;
  const Case cases[] = {
      {"Ctrl+B: the image", 'B', true, [&] { boxes().PlanFile({std::nullopt}); },
       [&] {
         ASSERT_EQ(boxes().dialogs.size(), 1u);
         EXPECT_EQ(boxes().dialogs[0].title, "Open CD-Image...");
       }},
      {"Ctrl+O: the patch", 'O', true, [&] { boxes().PlanFile({std::nullopt}); },
       [&] {
         ASSERT_EQ(boxes().dialogs.size(), 1u);
         EXPECT_EQ(boxes().dialogs[0].title, "Open VEQ-File");
       }},
      {"Ctrl+S: Zapisz", 'S', true, [] {},
       [&] {
         ASSERT_EQ(boxes().seen.size(), 1u);
         EXPECT_EQ(boxes().seen[0].text, "musisz wybrać plik obrazu do załatania ");
       }},
      {"Ctrl+Q: Wyjdź", 'Q', true, [&] { boxes().Plan(Reply::No); },
       [&] {
         ASSERT_EQ(boxes().seen.size(), 1u);
         EXPECT_EQ(boxes().seen[0].text, "Czy zamknąć program?       ");
         EXPECT_TRUE(IsWindow(MainWindow()));
       }},
      {"F1: O Programie", VK_F1, false,
       [&] {
         about_was_shown = false;
         run_later(200, [&] {
           HWND about = uAbout::frmAbout->Handle();
           about_was_shown = IsWindowVisible(about) != FALSE;
           Click(about, 10, 10);
         });
       },
       [&] {
         EXPECT_TRUE(about_was_shown);
         EXPECT_FALSE(IsWindowVisible(uAbout::frmAbout->Handle()));
         EXPECT_TRUE(IsWindowEnabled(MainWindow()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes().seen.clear();
    boxes().dialogs.clear();
    SetFocus(Main().edtVEQ.Handle());
    c.plan();
    PressKey(c.key, c.ctrl);
    pump_for(50);
    c.check();
    EXPECT_TRUE(FocusOnAControl()) << "the focus is on " << GetFocus();
    EXPECT_EQ(GetFocus(), Main().edtVEQ.Handle()) << "back where it was";
  }
  // A letter without Ctrl is no command.
  boxes().seen.clear();
  PressKey('S', false);
  pump_for(50);
  EXPECT_TRUE(boxes().seen.empty());
}

TEST_F(KeyboardTest, SpaceAndEnterOnAFocusedButtonRunItsCommand) {
  uMain::TfrmMain& m = Main();
  SetFocus(m.btnClose.Handle());
  ASSERT_EQ(GetFocus(), m.btnClose.Handle());
  screenshot(MainWindow(), "mendora3_keyboard_focus_on_close");
  boxes().Plan(Reply::No);
  PressKey(VK_SPACE, false);
  ASSERT_EQ(boxes().seen.size(), 1u);
  EXPECT_EQ(boxes().seen[0].text, "Czy zamknąć program?       ");
  EXPECT_TRUE(FocusOnAControl());
  EXPECT_EQ(GetFocus(), m.btnClose.Handle());

  SetFocus(m.btnApply.Handle());
  PressKey(VK_RETURN, false);
  ASSERT_EQ(boxes().seen.size(), 2u);
  EXPECT_EQ(boxes().seen[1].text, "musisz wybrać plik obrazu do załatania ");
  EXPECT_EQ(GetFocus(), m.btnApply.Handle());
}

// Choose both files, tick "Odłatuj Obraz", Zapisz and Enter on the success box,
// all from the keyboard: the image is restored and the focus is on a control,
// from which Tab goes on through the window.
TEST_F(KeyboardTest, AnUndoFromTheKeyboardLeavesTheFocusOnAControl) {
  uMain::TfrmMain& m = Main();
  Bytes image = ImageBytes(4096);
  image[16] = 1;
  image[17] = 2;
  const std::string image_path = File("obraz.bin", image);
  const std::string patch_path =
      File("cofalna.veq", Veq3(0, 0, 1, Bytes(1024, 0), {{16, {1, 2}, {3, 4}}}, std::nullopt));
  boxes().PlanFile({image_path});
  PressKey('B', true);
  boxes().PlanFile({patch_path});
  PressKey('O', true);
  ASSERT_EQ(ImageField(), image_path);
  ASSERT_EQ(PatchField(), patch_path);
  ASSERT_TRUE(UndoEnabled());

  SetFocus(m.cbUndo.Handle());
  PressKey(VK_SPACE, false);
  ASSERT_TRUE(UndoTicked());
  PressKey('U', true);
  EXPECT_FALSE(UndoTicked()) << "Ctrl+U unticks";
  PressKey('U', true);
  ASSERT_TRUE(UndoTicked());

  boxes().Plan(Reply::Ok);
  PressKey('S', true);
  ASSERT_EQ(boxes().seen.size(), 1u);
  EXPECT_EQ(boxes().seen[0].caption, "Informacje");
  Bytes after = ReadFile(image_path);
  ASSERT_EQ(after.size(), image.size());
  EXPECT_EQ(after[16], 3);
  EXPECT_EQ(after[17], 4);
  EXPECT_TRUE(Empty());

  ASSERT_TRUE(FocusOnAControl()) << "after the success box the focus is on " << GetFocus();
  std::vector<HWND> seen;
  for (int i = 0; i < 4; ++i) {
    press_tab(false, [] { app::Instance().ProcessMessages(); });
    ASSERT_TRUE(FocusOnAControl()) << "Tab " << i + 1 << " left the focus on " << GetFocus();
    seen.push_back(GetFocus());
  }
  EXPECT_EQ(std::set<HWND>(seen.begin(), seen.end()).size(), 4u) << "each Tab moves on";
  // Ctrl+U does nothing to the disabled box.
  PressKey('U', true);
  EXPECT_FALSE(UndoTicked());
  EXPECT_EQ(boxes().seen.size(), 1u);
}
