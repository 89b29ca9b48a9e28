// Making a patch in the patcher's window: the system-menu item and /create, the
// dialog's keyboard, the patch it writes against mendora-cli.exe create, the
// overwrite question, Stop, the refusals, and loading the new patch.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <chrono>
#include <memory>
#include <cstdio>
#include <thread>

#include "create_dialog.h"
#include "fixture.h"
#include "resource.h"

namespace gui {
namespace {

// Runs the create dialog inside its modal loop and holds the patches it writes against those of
// the command-line program for the same inputs. WithDialog schedules the test body, then sends the
// menu command, which blocks until the dialog is gone. Within a body, Fill sets the three paths
// and CreateAndWait presses the button and pumps messages until the work has ended. Replies to
// message boxes must be planned before the action that raises them, and the seen boxes cleared
// before a loop's next round. Several tests also count the files in the test folder, so whatever a
// helper writes there has to be removed again.
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Looks through this thread's top-level windows for the one that owns the original-image field, so
// it depends on neither title nor window class. Returns null when no such window exists.
HWND FindCreateDialog() {
  struct Found {
    HWND dlg = nullptr;
  } found;
  // The callback has no captures, as a Win32 function pointer requires, so the result travels
  // through the LPARAM. Returning FALSE stops the enumeration at the first hit.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM lp) -> BOOL {
        if (!GetDlgItem(w, IDC_CREATE_ORIGINAL)) return TRUE;
        reinterpret_cast<Found*>(lp)->dlg = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.dlg;
}

std::string Field(HWND dlg, int id) { return TextOf(GetDlgItem(dlg, id)); }
void SetField(HWND dlg, int id, const std::string& text) { SetDlgItemTextW(dlg, id, Wide(text).c_str()); }
// BM_CLICK is sent, not posted, so the dialog's handler for the button has already run when this
// returns.
void Press(HWND dlg, int id) { SendMessageW(GetDlgItem(dlg, id), BM_CLICK, 0, 0); }

// Runs a program to its end, without a console of its own; its exit code.
int RunProgram(const std::wstring& command_line) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line it is given, so it gets a copy it can modify.
  std::wstring line = command_line;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return -1;
  // Waits a minute at most. A program still running then yields the exit code STILL_ACTIVE, 259,
  // so a caller that expects 0 fails instead of hanging.
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

// The test paths contain spaces and would otherwise be split into several arguments.
std::wstring Quoted(const std::string& s) { return L"\"" + Wide(s) + L"\""; }

// The names in a folder, "." and ".." left out.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Wide(folder + "\\*").c_str(), &fd);
  // A folder that cannot be listed gives the same empty result as an empty one.
  if (h == INVALID_HANDLE_VALUE) return out;
  // FindFirstFileW has already delivered the first entry, so the loop handles an entry before
  // asking for the next.
  do {
    const std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..") out.push_back(Utf8(n));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

// Gives each test a 200 KiB original and a modified image made from it, both in memory and on
// disk, along with the helpers that open, fill and run the dialog.
class CreateDialogTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    original_ = ImageBytes(200 * 1024);
    modified_ = original_;
    // Four runs of 300 bytes. XOR with a non-zero value changes every byte it touches, so exactly
    // 1200 bytes differ. The second and third runs lie 100 equal bytes apart: 40000 to 40299 and
    // 40400 to 40699.
    for (std::size_t at : {100u, 40000u, 40400u, 150000u}) {
      for (std::size_t k = 0; k < 300; ++k) modified_[at + k] ^= 0x3C;
    }
    modified_.insert(modified_.end(), 1000, 0x42);  // and longer
    orig_ = File("oryginał.bin", original_);
    mod_ = File("zmieniony ąę.bin", modified_);
  }

  /// Opens the dialog through its system-menu item and runs `body` inside the
  /// dialog's own modal loop; the dialog is closed (asking nothing) when the body
  /// has not closed it. Returns when the dialog is gone.
  void WithDialog(const std::function<void(HWND)>& body, WPARAM command = uMain::cmCreatePatch) {
    bool ran = false;
    // A timer that outlives this call (no dialog came up) must not touch it.
    auto alive = std::make_shared<bool>(true);
    // Scheduled before the command is sent, because the command does not return while the dialog
    // is up. The flag is captured by value and read first; everything else is a reference into
    // this call.
    run_later(20, [&, alive] {
      if (!*alive) return;
      HWND dlg = FindCreateDialog();
      ran = true;
      // The window can be found before it is shown, so the body waits until it is visible.
      pump_until([&] { return !dlg || IsWindowVisible(dlg); }, 3000);
      if (!dlg) {
        ADD_FAILURE() << "no dialog";
        return;
      }
      body(dlg);
      // EndDialog goes past the dialog's own close handling, so no question comes up. The check
      // skips a dialog that the body has already closed.
      if (IsWindow(dlg) && FindCreateDialog() == dlg) EndDialog(dlg, IDCANCEL);
    });
    SendMessageW(MainWindow(), WM_SYSCOMMAND, command, 0);
    *alive = false;
    EXPECT_TRUE(ran) << "no dialog came up";
  }

  /// Clicks "Utwórz" and waits until the work has ended: a box came up, or the
  /// status line says it stopped.
  void CreateAndWait(HWND dlg) {
    // Boxes add up, so the end of the work is recognised by a new one and not by there being any.
    const std::size_t boxes_before = boxes().seen.size();
    Press(dlg, IDOK);
    pump_until([&] {
      return boxes().seen.size() > boxes_before || !IsWindowEnabled(GetDlgItem(dlg, IDC_CREATE_STOP));
    });
    // The work's end can show before the dialog is ready again. Waiting for the create button lets
    // a body read fields or press it once more; a dialog that closed itself ends the wait too.
    pump_until([&] { return !IsWindow(dlg) || IsWindowEnabled(GetDlgItem(dlg, IDOK)); });
    pump_for(0);
  }

  // The patch path is set last, over the name that filling the modified image puts into that
  // field.
  void Fill(HWND dlg, const std::string& original, const std::string& modified, const std::string& patch) {
    SetField(dlg, IDC_CREATE_ORIGINAL, original);
    SetField(dlg, IDC_CREATE_MODIFIED, modified);
    SetField(dlg, IDC_CREATE_PATCH, patch);
  }

  /// What mendora-cli.exe create writes for the same inputs and options.
  Bytes CliPatch(const std::vector<std::wstring>& options, const std::string& original, const std::string& modified) {
    // Written next to the inputs and deleted after reading, so the file counts in the tests stay
    // right.
    const std::string out = Dir() + "\\z wiersza poleceń.veq";
    std::wstring line = Quoted(MENDORA_CLI_EXE) + L" create --force";
    for (const std::wstring& o : options) line += L" " + o;
    line += L" " + Quoted(original) + L" " + Quoted(modified) + L" " + Quoted(out);
    EXPECT_EQ(RunProgram(line), 0) << Utf8(line);
    Bytes b = ReadFile(out);
    DeleteFileW(Wide(out).c_str());
    return b;
  }

  Bytes original_, modified_;
  std::string orig_, mod_;
};

TEST_F(CreateDialogTest, SystemMenuItemStandsAfterASeparatorAndBeforeTheRegisterItemWhichStaysLast) {
  HMENU menu = GetSystemMenu(MainWindow(), FALSE);
  const int n = GetMenuItemCount(menu);
  int mine = -1, close = -1;
  for (int i = 0; i < n; ++i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id == uMain::cmCreatePatch) mine = i;
    if (id == SC_CLOSE) close = i;
  }
  // Not just "found": the item directly before this one is read below, so it must not be the
  // first.
  ASSERT_GE(mine, 1);
  EXPECT_GT(mine, close) << "after the system's own items";
  EXPECT_EQ(GetMenuItemID(menu, n - 1), uMain::cmRegisterType);
  // GetMenuState returns several flags in one value, so the separator bit is masked out before it
  // is compared.
  EXPECT_NE(GetMenuState(menu, n - 2, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR))
      << "no separator directly before the register item";
  EXPECT_EQ(GetMenuState(menu, mine - 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  wchar_t text[64] = L"";
  GetMenuStringW(menu, mine, text, 64, MF_BYPOSITION);
  EXPECT_EQ(Utf8(text), "Utwórz łatkę…");

  // The system passes its own bits in the low four: they do not change the command.
  WithDialog([](HWND) {}, uMain::cmCreatePatch | 0x3);
}

TEST_F(CreateDialogTest, CreateSwitchOpensTheDialogAtOnce) {
  // Static, so the timer's lambda needs no capture and can fire even after the test's own frame is
  // gone. It keeps its value between runs, hence the reset.
  static bool seen;
  seen = false;
  // Set up before Start, so the dialog gets closed even if Start itself does not return while it
  // is open.
  run_later(50, [] {
    HWND dlg = FindCreateDialog();
    seen = dlg != nullptr;
    if (dlg) EndDialog(dlg, IDCANCEL);
  });
  Start(L"mendora3.exe /create");
  // Covers the other case, in which the dialog only comes up once messages are pumped.
  pump_until([&] { return seen; }, 5000);
  EXPECT_TRUE(seen);
}

TEST_F(CreateDialogTest, KeyboardFocusStartsInTheFirstFieldTabFollowsTheLayoutAndAccessKeysAreUnique) {
  WithDialog([&](HWND dlg) {
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_CREATE_ORIGINAL);
    const int order[] = {IDC_CREATE_ORIGINAL, IDC_CREATE_ORIGINAL_BROWSE, IDC_CREATE_MODIFIED,
                         IDC_CREATE_MODIFIED_BROWSE, IDC_CREATE_PATCH, IDC_CREATE_PATCH_BROWSE,
                         IDC_CREATE_DESCRIPTION, IDC_CREATE_DIZ, IDC_CREATE_DIZ_BROWSE, IDC_CREATE_FORMAT,
                         IDC_CREATE_UNDO, IDC_CREATE_BLOCK, IDC_CREATE_GI, IDOK, IDCANCEL};  // Stop: disabled
    // GetNextDlgTabItem walks the controls as the Tab key does and passes over disabled ones,
    // which is why Stop is not in the list.
    HWND at = GetDlgItem(dlg, order[0]);
    for (std::size_t i = 1; i < std::size(order); ++i) {
      at = GetNextDlgTabItem(dlg, at, FALSE);
      EXPECT_EQ(GetDlgCtrlID(at), order[i]) << "after " << order[i - 1];
    }
    // Every label and button has its own access key.
    std::string keys;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      wchar_t cls[32] = L"";
      GetClassNameW(c, cls, 32);
      const std::wstring text = window_text(c);
      const int id = GetDlgCtrlID(c);
      // Checks buttons, which by window class include check boxes, and the statics that serve as
      // labels. Edit fields, lists and the status line have no access key of their own and are
      // skipped.
      if (std::wstring(cls) != L"Button" && !(std::wstring(cls) == L"Static" && id == IDC_CREATE_LABEL)) continue;
      const std::size_t amp = text.find(L'&');
      ASSERT_NE(amp, std::wstring::npos) << Utf8(text);
      // The access key is the character after the ampersand. Lower case makes it independent of
      // how the letter is written in the caption.
      const char key = static_cast<char>(towlower(text[amp + 1]));
      EXPECT_EQ(keys.find(key), std::string::npos) << "access key " << key << " twice: " << Utf8(text);
      keys += key;
    }
    screenshot(dlg, "mendora3_create_dialog_empty");
  });
}

TEST_F(CreateDialogTest, PatchIsByteForByteWhatTheCommandLineWritesForPlainImagesAndCueDiscs) {
  // A disc of two files against a single file of the same bytes changed.
  const std::string sheet_text = "FILE \"płyta 1.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                                 "FILE \"płyta 2.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n";
  const std::size_t half = 100 * 1024;
  // The two files are the halves of the original image, 102400 bytes each, so the disc read
  // through the sheet equals the plain file.
  File("płyta 1.bin", Bytes(original_.begin(), original_.begin() + half));
  File("płyta 2.bin", Bytes(original_.begin() + half, original_.end()));
  const std::string sheet = File("płyta.cue", AsBytes(sheet_text));
  const std::string diz = File("file_id.diz", AsBytes("Łatka testowa\r\nwiersz 2\r\n"));
  // Each case states the same choices twice, once for the dialog's controls and once as
  // command-line options. Undo and block data are on by default on the command line, so only
  // switching them off takes an option, while GI has to be asked for.
  struct Case {
    const char* name;
    std::string original;
    int format;  // the list's index: 3.0, 2.0, 1.0
    bool undo, block, gi;
    const char* description;
    bool with_diz;
    std::vector<std::wstring> cli;
  } cases[] = {
      {"3.0 as it comes", orig_, 0, true, true, false, "", false, {}},
      {"3.0 no undo, GI, description and diz", orig_, 0, false, true, true, "Łatka żółć", true,
       {L"--no-undo", L"--gi", L"--description", L"\"Łatka żółć\"", L"--diz", Quoted(diz)}},
      {"2.0 with diz", orig_, 1, true, true, false, "", true, {L"--format", L"2.0", L"--diz", Quoted(diz)}},
      {"1.0, no block", orig_, 2, true, true, false, "x", false, {L"--format", L"1.0", L"--description", L"x"}},
      {"3.0 from a cue disc", sheet, 0, true, false, false, "", false, {L"--no-block"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string patch = Dir() + "\\okno.veq";
    // Without this the patch of the previous case would bring up the overwrite question, which
    // would use up the one planned reply.
    DeleteFileW(Wide(patch).c_str());
    boxes().Plan(Reply::No);  // the result box: stay in the dialog
    WithDialog([&](HWND dlg) {
      Fill(dlg, c.original, mod_, patch);
      SendDlgItemMessageW(dlg, IDC_CREATE_FORMAT, CB_SETCURSEL, c.format, 0);
      // CB_SETCURSEL does not notify the parent, so the message a user's choice would cause is
      // sent by hand.
      SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_CREATE_FORMAT, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_CREATE_FORMAT)));
      CheckDlgButton(dlg, IDC_CREATE_UNDO, c.undo ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dlg, IDC_CREATE_BLOCK, c.block ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dlg, IDC_CREATE_GI, c.gi ? BST_CHECKED : BST_UNCHECKED);
      SetField(dlg, IDC_CREATE_DESCRIPTION, c.description);
      SetField(dlg, IDC_CREATE_DIZ, c.with_diz ? diz : "");
      if (c.format == 1) screenshot(dlg, "mendora3_create_dialog_filled");
      CreateAndWait(dlg);
    });
    ASSERT_EQ(boxes().seen.size(), 1u) << ::testing::PrintToString(boxes().Texts());
    const SeenBox& box = boxes().seen[0];
    EXPECT_EQ(box.caption, "Informacje");
    EXPECT_EQ(box.text.rfind(std::string(create_dialog::kResultHead) + "\r(" + patch + ")\r\rRekordy: ", 0), 0u)
        << box.text;
    // 4 * 300 changed bytes plus the 1000 appended ones make 2200, shown with grouped digits. The
    // count is the same for the disc, whose bytes equal the plain image.
    EXPECT_NE(box.text.find("\rZmienione bajty: 2 200\r"), std::string::npos) << box.text;
    EXPECT_EQ(box.buttons, (std::vector<std::string>{"Tak", "Nie"}));
    const Bytes made = ReadFile(patch);
    EXPECT_NE(box.text.find("\rRozmiar łatki: "), std::string::npos);
    EXPECT_EQ(made, CliPatch(c.cli, c.original, mod_));
    // Two images, two disc files, the sheet, the diz and the new patch make seven; a leftover
    // temporary file would be the eighth.
    EXPECT_EQ(Names(Dir()).size(), 7u) << "no temporary file left";
    // The next case again expects exactly one box.
    boxes().seen.clear();
  }
}

TEST_F(CreateDialogTest, DefaultPatchNameIsTheModifiedImagesWithVeqAndDropsFillTheFieldUnderThem) {
  WithDialog([&](HWND dlg) {
    SetField(dlg, IDC_CREATE_MODIFIED, mod_);
    // The suggested name keeps the folder and base name of the modified image and replaces .bin
    // with .veq.
    EXPECT_EQ(Field(dlg, IDC_CREATE_PATCH), Dir() + "\\zmieniony ąę.veq");
    SetField(dlg, IDC_CREATE_PATCH, Dir() + "\\moja.veq");
    SetField(dlg, IDC_CREATE_MODIFIED, orig_);
    EXPECT_EQ(Field(dlg, IDC_CREATE_PATCH), Dir() + "\\moja.veq") << "the user's own name stays";
    // A drop over a field fills it; elsewhere, the first empty image field.
    SetField(dlg, IDC_CREATE_MODIFIED, "");
    RECT r{};
    GetWindowRect(GetDlgItem(dlg, IDC_CREATE_MODIFIED), &r);
    POINT over{r.left + 5, r.top + 5};
    // The drop point in a DROPFILES structure is in client coordinates here, while GetWindowRect
    // reports screen coordinates.
    ScreenToClient(dlg, &over);
    HGLOBAL drop = MakeDrop({mod_});
    // The structure sits at the start of the global block, so the point can be put in before the
    // message is sent.
    reinterpret_cast<DROPFILES*>(GlobalLock(drop))->pt = over;
    GlobalUnlock(drop);
    SendMessageW(dlg, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    EXPECT_EQ(Field(dlg, IDC_CREATE_MODIFIED), mod_);
    EXPECT_TRUE(Field(dlg, IDC_CREATE_ORIGINAL).empty());
    // The modified field is filled by now, so the first empty image field is the original one.
    Drop(dlg, {orig_});  // at the dialog's corner, over no field
    EXPECT_EQ(Field(dlg, IDC_CREATE_ORIGINAL), orig_);
  });
}

TEST_F(CreateDialogTest, ExistingPatchIsReplacedOnlyAfterTak) {
  const std::string patch = File("istniejąca.veq", AsBytes("stara"));
  // The refusal comes first, so the old contents are still there for the second round to replace.
  for (Reply answer : {Reply::No, Reply::Yes}) {
    SCOPED_TRACE(answer == Reply::Yes ? "Tak" : "Nie");
    boxes().Plan(answer);
    // Agreeing leads to a second box, the result, whose No keeps the patch out of the main window.
    if (answer == Reply::Yes) boxes().Plan(Reply::No);  // the result box
    WithDialog([&](HWND dlg) {
      Fill(dlg, orig_, mod_, patch);
      CreateAndWait(dlg);
    });
    ASSERT_GE(boxes().seen.size(), 1u);
    EXPECT_EQ(boxes().seen[0].caption, "Potwierdź");
    EXPECT_EQ(boxes().seen[0].text, "Plik łatki już istnieje:\r(" + patch + ")\rZastąpić go?");
    EXPECT_EQ(boxes().seen[0].buttons, (std::vector<std::string>{"Tak", "Nie"}));
    if (answer == Reply::No) {
      EXPECT_EQ(boxes().seen.size(), 1u);
      EXPECT_EQ(ReadFile(patch), AsBytes("stara"));
    } else {
      EXPECT_EQ(boxes().seen.size(), 2u);
      // The whole file has to be the new patch, with nothing left of the old contents.
      EXPECT_EQ(ReadFile(patch), CliPatch({}, orig_, mod_));
    }
    boxes().seen.clear();
  }
}

TEST_F(CreateDialogTest, EnterMakesThePatchAndEscapeClosesTheDialog) {
  const std::string patch = Dir() + "\\enter.veq";
  boxes().Plan(Reply::No);
  bool closed_by_escape = false;
  // The keys go through the dialog's keyboard handling, as in its own loop.
  set_message_filter([](MSG& m) {
    HWND dlg = FindCreateDialog();
    return dlg && IsDialogMessageW(dlg, &m) != FALSE;
  });
  WithDialog([&](HWND dlg) {
    Fill(dlg, orig_, mod_, patch);
    SetFocus(GetDlgItem(dlg, IDC_CREATE_DESCRIPTION));
    // Keys are posted because the filter only sees messages that come through the queue.
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(GetFocus(), WM_KEYUP, VK_RETURN, 0xC01C0001);
    pump_until([&] { return !boxes().seen.empty(); });
    // Escape has to wait until the work is over: closing a working dialog raises a question, for
    // which no reply is planned here.
    pump_until([&] { return IsWindowEnabled(GetDlgItem(dlg, IDOK)) != FALSE; });
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageW(GetFocus(), WM_KEYUP, VK_ESCAPE, 0xC0010001);
    closed_by_escape = pump_until([&] { return !IsWindowVisible(dlg); }, 3000);
  });
  // The filter is taken out again so that it does not act on the messages of later tests.
  set_message_filter(nullptr);
  EXPECT_TRUE(closed_by_escape);
  ASSERT_EQ(boxes().seen.size(), 1u) << ::testing::PrintToString(boxes().Texts());
  EXPECT_EQ(boxes().seen[0].caption, "Informacje");
  EXPECT_EQ(ReadFile(patch), CliPatch({}, orig_, mod_));
}

TEST_F(CreateDialogTest, TakInTheResultBoxLoadsTheNewPatchIntoTheMainWindow) {
  const std::string patch = Dir() + "\\do okna.veq";
  // Yes to the only box that comes up, the result, is what asks for the patch to be loaded.
  boxes().Plan(Reply::Yes);
  WithDialog([&](HWND dlg) {
    Fill(dlg, orig_, mod_, patch);
    CreateAndWait(dlg);
    EXPECT_FALSE(IsWindowVisible(dlg)) << "the dialog closes to show the patch";
  });
  EXPECT_EQ(PatchField(), patch);
  ASSERT_FALSE(Panel().empty());
  // The path field alone does not prove that the patch was read; the panel's first line has to
  // name it too.
  EXPECT_NE(Panel()[0].find("do okna.veq"), std::string::npos) << Panel()[0];
}

// Two images of 64 MiB that differ all along: a patch of several MiB.
std::pair<std::string, std::string> BigPair(const std::string& dir) {
  const std::size_t size = 64u << 20;
  Bytes big(size, 0x11);
  WriteFile(dir + "\\duży a.bin", big);
  // One byte in every 4096 changes, 16384 in all, spread over the whole length so that the work
  // does not finish early. The first file is already written, so the same buffer serves for the
  // second.
  for (std::size_t i = 0; i < size; i += 4096) big[i] = 0x22;
  WriteFile(dir + "\\duży b.bin", big);
  return {dir + "\\duży a.bin", dir + "\\duży b.bin"};
}

TEST_F(CreateDialogTest, StopEndsTheWorkAtOnceLeavesNoFileAndTheWindowsAnswerMeanwhile) {
  const auto [a, b] = BigPair(Dir());
  const std::string patch = Dir() + "\\przerwana.veq";
  double stop_ms = -1;
  bool answered = false;
  WithDialog([&](HWND dlg) {
    Fill(dlg, a, b, patch);
    Press(dlg, IDOK);
    // Press has returned while the work is still going on, and the two buttons have swapped
    // states: Stop can be used, creating cannot.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, IDC_CREATE_STOP)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDOK)));
    const auto t0 = std::chrono::steady_clock::now();
    Press(dlg, IDC_CREATE_STOP);
    // Another program's messages to both windows are answered while the work ends.
    HWND main = MainWindow();
    // SendMessageTimeoutW from another thread only succeeds if this thread handles messages, so it
    // fails if either window stays blocked during the stop.
    std::thread other([&] {
      DWORD_PTR r = 0;
      answered = SendMessageTimeoutW(dlg, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &r) &&
                 SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &r);
    });
    pump_until([&] { return IsWindowEnabled(GetDlgItem(dlg, IDOK)) != FALSE; });
    stop_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Pumping goes on until both answers are in. Joining first could block this thread while the
    // other still waits for it to handle a message.
    pump_until([&] { return answered; }, 10000);
    other.join();
    EXPECT_EQ(Field(dlg, IDC_CREATE_STATUS), create_dialog::kStopped);
    EXPECT_EQ(SendDlgItemMessageW(dlg, IDC_CREATE_PROGRESS, PBM_GETPOS, 0, 0), 0);
    screenshot(dlg, "mendora3_create_dialog_stopped");
  });
  EXPECT_TRUE(answered);
  EXPECT_TRUE(boxes().seen.empty()) << ::testing::PrintToString(boxes().Texts());
  // The fixture's two images and the two big ones; neither a patch nor a temporary file has joined
  // them.
  EXPECT_EQ(Names(Dir()).size(), 4u) << ::testing::PrintToString(Names(Dir()));
  std::printf("stop took effect after %.1f ms\n", stop_ms);
}

TEST_F(CreateDialogTest, ClosingWhileWorkingAsksFirstAndLeavesNoPartOfAPatch) {
  const auto [a, b] = BigPair(Dir());
  const std::string patch = Dir() + "\\zamknięta.veq";
  boxes().Plan(Reply::Yes);
  WithDialog([&](HWND dlg) {
    Fill(dlg, a, b, patch);
    Press(dlg, IDOK);
    // Sent, so the question has been asked and answered by the planned Yes when this returns.
    SendMessageW(dlg, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(dlg));
  });
  ASSERT_EQ(boxes().seen.size(), 1u) << ::testing::PrintToString(boxes().Texts());
  EXPECT_EQ(boxes().seen[0].caption, "Potwierdź");
  EXPECT_EQ(boxes().seen[0].text, create_dialog::kCloseQuestion);
  // Stopped, or already made whole while the question was up: never a part of a patch.
  const std::vector<std::string> names = Names(Dir());
  // Four input files, plus a fifth if the patch was finished before the answer. In that case it
  // must equal the command line's patch in full.
  if (names.size() == 5u)
    EXPECT_EQ(ReadFile(patch), CliPatch({}, a, b));
  else
    EXPECT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
}

TEST_F(CreateDialogTest, EachRefusalNamesTheFileAndTheReasonAndLeavesNoFile) {
  const std::string missing = Dir() + "\\brak.bin";
  // A TRACK line with no FILE before it makes the sheet unreadable at its first line, hence "linia
  // 1" in the expected text.
  const std::string bad_sheet = File("zły.cue", AsBytes("TRACK 01 MODE1/2352\r\n"));
  // A second file with the same bytes, so that the images are identical although their paths
  // differ.
  const std::string copy = File("kopia.bin", original_);
  struct Case {
    const char* name;
    std::string original, modified, patch;
    std::vector<std::string> in_text;  // what the box names
  } cases[] = {
      {"identical images", orig_, copy, Dir() + "\\p.veq", {"Obrazy są identyczne", orig_, copy}},
      {"a missing image", missing, mod_, Dir() + "\\p.veq", {"Nie można otworzyć obrazu.\r(" + missing + ")\r"}},
      {"a sheet that cannot be read", bad_sheet, mod_, Dir() + "\\p.veq",
       {"Nie można odczytać arkusza CUE", bad_sheet + ", linia 1)"}},
      {"an output that cannot be written", orig_, mod_, Dir() + "\\nie ma\\p.veq",
       {"Nie można zapisać pliku łatki.\r(" + Dir() + "\\nie ma\\p.veq)\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared with the listing after the attempt, so it does not matter which files a case starts
    // with.
    const std::vector<std::string> before = Names(Dir());
    WithDialog([&](HWND dlg) {
      Fill(dlg, c.original, c.modified, c.patch);
      CreateAndWait(dlg);
    });
    ASSERT_EQ(boxes().seen.size(), 1u) << ::testing::PrintToString(boxes().Texts());
    EXPECT_EQ(boxes().seen[0].caption, "Error");
    for (const std::string& part : c.in_text)
      EXPECT_NE(boxes().seen[0].text.find(part), std::string::npos) << part << "\nin: " << boxes().seen[0].text;
    const std::string& text = boxes().seen[0].text;
    // An expected text that ends with a line break is followed by a reason from the system. Only
    // its presence is checked, since its wording can vary.
    if (c.in_text[0].back() == '\r') {
      EXPECT_GT(text.size(), text.find(c.in_text[0]) + c.in_text[0].size()) << "a reason";
    }
    EXPECT_EQ(Names(Dir()), before);
    boxes().seen.clear();
  }
}

TEST_F(CreateDialogTest, FullDiskShowsTheWriteErrorAndLeavesNoPatchNorTemporaryFile) {
  const std::string mount_point = Dir() + "\\mały dysk";
  LinuxMount disk(Wide(mount_point), LinuxMount::kSmallDisk);
  // Where the small disk cannot be mounted the test is skipped, not failed.
  if (!disk.mounted()) GTEST_SKIP() << "no small disk: " << disk.why();
  // A patch of about 400 KiB on a disk of 64 KiB.
  Bytes other = original_;
  // Every second byte is flipped, giving 102400 separate changes with an equal byte after each, so
  // they cannot join into long runs and the patch outgrows the disk.
  for (std::size_t i = 0; i < other.size(); i += 2) other[i] ^= 0xFF;
  const std::string noisy = File("szum.bin", other);
  const std::string patch = mount_point + "\\łatka.veq";
  WithDialog([&](HWND dlg) {
    Fill(dlg, orig_, noisy, patch);
    CreateAndWait(dlg);
  });
  ASSERT_EQ(boxes().seen.size(), 1u) << ::testing::PrintToString(boxes().Texts());
  // The box names the patch the user asked for and is followed by a reason, as with other write
  // errors.
  EXPECT_EQ(boxes().seen[0].text.rfind("Nie można zapisać pliku łatki.\r(" + patch + ")\r", 0), 0u)
      << boxes().seen[0].text;
  // The small disk holds nothing but what the dialog wrote, so an empty listing covers the patch
  // and any temporary file alike.
  EXPECT_TRUE(Names(mount_point).empty()) << ::testing::PrintToString(Names(mount_point));
}

}  // namespace
}  // namespace gui
