// The About box: borderless picture with the web link, its placement on the
// first and later showings, the link's highlight, the link and the closing.
#include "fixture.h"

#include <commctrl.h>

namespace gui {
namespace {

// Drives the About box from inside its own modal loop and checks what it shows. ShowAbout queues a
// poll and then clicks the main window's button; that click does not return until the box closes,
// so the checks run in the polled callback, which must close the box itself. The same form object
// serves the repeated showings, so its placement and the link's highlight carry over from one to
// the next. Opening the link is redirected into calls_, which lets a test read the owner, verb and
// address that were requested.
struct ShellCall {
  HWND owner;
  std::wstring verb, file;
};

class AboutTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    // Away from the pointer, which may rest in the middle of the screen: the
    // label must get no mouse moves but the test's own.
    SetWindowPos(MainWindow(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The callback keeps a pointer to this fixture, so TearDown has to take it out again before
    // the fixture goes away.
    uAbout::SetShellOpen([this](HWND owner, const std::wstring& verb, const std::wstring& file) {
      calls_.push_back({owner, verb, file});
    });
  }
  void TearDown() override {
    uAbout::SetShellOpen(nullptr);
    PatcherTest::TearDown();
  }

  uAbout::TfrmAbout& About() { return *uAbout::frmAbout; }

  /// Clicks About and runs `inside` once the box is up; `inside` closes it.
  void ShowAbout(std::function<void()> inside) {
    bool ran = false;
    // A named std::function, so that the poll can queue itself again. It and ran are captured by
    // reference, which works because Click below holds this frame until the box has closed.
    std::function<void()> wait = [&] {
      if (!About().Visible()) return run_later(10, wait);
      ran = true;
      inside();
    };
    // Has to be queued before the click: once the modal loop runs, nothing after Click executes
    // until the box is gone.
    run_later(10, wait);
    Click(Main().btnAbout.Handle());
    EXPECT_TRUE(ran);
    EXPECT_FALSE(About().Visible());
    EXPECT_TRUE(IsWindowEnabled(MainWindow())) << "the main window is usable again";
  }

  // Sent straight to the window with client coordinates, so the real pointer stays where it is.
  void MouseOver(HWND w, int x, int y) { SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }

  std::vector<ShellCall> calls_;
};

RECT Rect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

}  // namespace

TEST_F(AboutTest, BoxLooksAsDesignedAndSitsCentredThenOffsetFromTheMainWindow) {
  HWND about = About().Handle();
  ShowAbout([&] {
    RECT main = Rect(MainWindow());
    RECT box = Rect(about);
    EXPECT_EQ(box.right - box.left, 320);
    EXPECT_EQ(box.bottom - box.top, 360);
    RECT client{};
    GetClientRect(about, &client);
    EXPECT_EQ(client.right, 320) << "no frame";
    EXPECT_EQ(client.bottom, 360);
    LONG style = GetWindowLongW(about, GWL_STYLE);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU));
    EXPECT_EQ(TextOf(about), "frmAbout ");
    EXPECT_EQ(box.left, main.left + ((main.right - main.left) - 320) / 2) << "first showing: centred";
    EXPECT_EQ(box.top, main.top + ((main.bottom - main.top) - 360) / 2);
    EXPECT_FALSE(IsWindowEnabled(MainWindow())) << "shown modally";

    forms::Bounds art = About().aboutImage.GetBounds();
    EXPECT_EQ(art.left, 0);
    EXPECT_EQ(art.top, 0);
    EXPECT_EQ(art.width, 320);
    EXPECT_EQ(art.height, 360);
    EXPECT_EQ(About().aboutImage.Info().bmBitsPixel, 32);

    HWND label = About().lblWeb.Handle();
    forms::Bounds b = About().lblWeb.GetBounds();
    EXPECT_EQ(b.left, 88);
    EXPECT_EQ(b.top, 166);
    EXPECT_EQ(b.width, 144);
    EXPECT_EQ(b.height, 16);
    // The label sits in the middle of the grey card the artwork draws for it:
    // the card's ends on the label's middle row lie as far from either side.
    BITMAP bm = About().aboutImage.Info();
    ASSERT_NE(bm.bmBits, nullptr);
    const int row = b.top + b.height / 2;
    const auto* pixels =
        static_cast<const std::uint8_t*>(bm.bmBits) + static_cast<std::size_t>(bm.bmHeight - 1 - row) * bm.bmWidthBytes;
    auto grey = [&](int x) { return pixels[x * 4] >= 150 && pixels[x * 4 + 1] >= 150 && pixels[x * 4 + 2] >= 150; };
    int card_left = 0, card_right = bm.bmWidth - 1;
    while (card_left < bm.bmWidth && !grey(card_left)) ++card_left;
    while (card_right > 0 && !grey(card_right)) --card_right;
    ASSERT_LT(card_left, b.left);
    ASSERT_GT(card_right, b.left + b.width);
    EXPECT_NEAR(b.left - card_left, card_right - (b.left + b.width - 1), 1)
        << "card " << card_left << ".." << card_right;
    EXPECT_EQ(TextOf(label), "example.org/mendora");
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    EXPECT_STREQ(lf.lfFaceName, L"MS Sans Serif");
    EXPECT_EQ(lf.lfHeight, -12);
    EXPECT_EQ(lf.lfCharSet, EASTEUROPE_CHARSET);
    wchar_t hint[64] = {};
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = about;
    ti.uId = reinterpret_cast<UINT_PTR>(label);
    ti.lpszText = hint;
    SendMessageW(About().Tips(), TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(Utf8(hint), "Odwiedź Korvel'a");
    EXPECT_EQ(forms::ToRGB(About().lblWeb.FontColor()), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_FALSE(About().lblWeb.Underlined());
    screenshot(about, "mendora3_about");
    Click(about, 10, 10);
  });

  // Later showings: 50 right of and 80 below the main window's corner, wherever it is.
  SetWindowPos(MainWindow(), nullptr, 100, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  for (int showing = 2; showing <= 3; ++showing) {
    ShowAbout([&] {
      RECT main = Rect(MainWindow());
      RECT box = Rect(about);
      EXPECT_EQ(box.left, main.left + 50) << "showing " << showing;
      EXPECT_EQ(box.top, main.top + 80) << "showing " << showing;
      Click(about, 10, 10);
    });
  }
}

TEST_F(AboutTest, LinkHighlightsOpensThePageAndThePictureCloses) {
  HWND about = About().Handle();
  ShowAbout([&] {
    HWND label = About().lblWeb.Handle();
    MouseOver(label, 20, 5);
    EXPECT_EQ(About().lblWeb.FontColor(), RGB(0, 0, 255));
    EXPECT_TRUE(About().lblWeb.Underlined());
    // The point lies outside the label, and it is this move over the form that takes the highlight
    // away.
    MouseOver(about, 30, 300);
    EXPECT_EQ(About().lblWeb.FontColor(), RGB(0, 0, 0));
    EXPECT_FALSE(About().lblWeb.Underlined());
    EXPECT_FALSE(About().lblWeb.Bold());

    Click(label, 20, 5);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].owner, about);
    EXPECT_EQ(calls_[0].verb, L"open");
    EXPECT_EQ(calls_[0].file, L"https://example.org/mendora");
    EXPECT_TRUE(About().Visible()) << "the link leaves the box open";

    // Left from the label without a move over the picture: the highlight stays.
    MouseOver(label, 20, 5);
    Click(about, 300, 340);
  });
  ShowAbout([&] {
    EXPECT_EQ(About().lblWeb.FontColor(), RGB(0, 0, 255)) << "the same box, still highlighted";
    EXPECT_TRUE(About().lblWeb.Underlined());
    Click(about, 5, 5);
  });
  EXPECT_TRUE(boxes().seen.empty());
}

}  // namespace gui
