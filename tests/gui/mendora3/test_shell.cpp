// Files from the shell: drops, the command line (in this process and by
// starting the program file itself), and the registration for *.veq files.
#include "fixture.h"

#include <sddl.h>

#include <algorithm>

#include "file_type.h"

namespace gui {
namespace {

// Box texts are compared as caption, colon, blank and message in one string. The blank at the end
// is part of the message, and the comparison is exact.
const std::string kRegistered = "Informacje: Program Mendora 3.0PL obsługuje pliki *.VEQ ";

std::string NotVeq(const std::string& path) {
  return "Ostrzeżenie: This file is no valid veq file (" + path + ")";
}

struct RegValue {
  // True once the key itself opens, even if it has no default value to read. The tests use it to
  // tell a missing key from an empty one.
  bool found = false;
  DWORD type = 0;
  std::wstring text;
  DWORD bytes = 0;
};

// Passing no value name reads the key's default value. The buffer starts zeroed, so text ends
// properly even if the stored string lacks its zero; only bytes shows that difference.
RegValue DefaultValue(HKEY root, const std::wstring& key) {
  RegValue v;
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return v;
  v.found = true;
  wchar_t data[1024] = {};
  DWORD size = sizeof data;
  if (RegQueryValueExW(k, nullptr, nullptr, &v.type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS) {
    v.bytes = size;
    v.text = data;
  }
  RegCloseKey(k);
  return v;
}

void ExpectRegistration(HKEY root, const std::string& exe) {
  const std::wstring program = Wide(exe);
  RegValue ext = DefaultValue(root, L".veq");
  EXPECT_TRUE(ext.found);
  EXPECT_EQ(ext.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(ext.text, L"veqfile");
  // Seven letters and the zero make 8 wide characters, so 16 bytes. A value stored without its
  // zero would give 14 and still pass the text check above.
  EXPECT_EQ(ext.bytes, sizeof(L"veqfile")) << "stored with its terminating zero";
  EXPECT_TRUE(DefaultValue(root, L"veqfile").found);
  EXPECT_EQ(DefaultValue(root, L"veqfile\\DefaultIcon").text, program + L",0");
  // Both parts are quoted so that a path with blanks stays one parameter: for C:\My Apps\m.exe the
  // value is "C:\My Apps\m.exe" "%1".
  EXPECT_EQ(DefaultValue(root, L"veqfile\\shell\\open\\command").text, L"\"" + program + L"\" \"%1\"");
}

// In the tests that drive the window inside this process, the running program is the test program,
// so its own path is what the registration must write.
std::string ThisProgram() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return Utf8(path);
}

// Windows of another process.
struct Found {
  DWORD pid;
  std::wstring cls;
  HWND hwnd = nullptr;
};

// Looks every 50 ms, by default for up to 300 rounds, because another process needs time to start
// and show its windows. Hidden windows do not count. Returns null when the time runs out, so
// callers must check the result before using it.
HWND WindowOf(DWORD pid, const wchar_t* cls, int timeout_ms = 15000) {
  Found f{pid, cls};
  for (int waited = 0; waited < timeout_ms && !f.hwnd; waited += 50) {
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
          auto* f = reinterpret_cast<Found*>(lp);
          DWORD owner = 0;
          GetWindowThreadProcessId(w, &owner);
          wchar_t name[64] = {};
          GetClassNameW(w, name, 64);
          if (owner == f->pid && f->cls == name && IsWindowVisible(w)) {
            f->hwnd = w;
            // Ends the enumeration at the first match, so a later window of the same class cannot
            // replace it.
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    if (!f.hwnd) Sleep(50);
  }
  return f.hwnd;
}

// The child window of `parent` with this class whose top lies at `top` client pixels.
HWND ChildAt(HWND parent, const wchar_t* cls, int top) {
  // Walks the direct children only; controls nested deeper are not found.
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t name[64] = {};
    GetClassNameW(c, name, 64);
    RECT r{};
    GetWindowRect(c, &r);
    // GetWindowRect gives screen pixels. Mapping both corners makes top relative to the parent's
    // client area, so it does not depend on where the window stands.
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    if (_wcsicmp(name, cls) == 0 && r.top == top) return c;
  }
  return nullptr;
}

class ShellTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    // The name holds a Polish letter and a blank, so the tests that pass it on also check the text
    // conversion and the quoting.
    patch_ = File("łatka gry.veq", Veq1("Demo", {{10, {1}, {}}}));
  }
  std::string patch_;
};

}  // namespace

TEST_F(ShellTest, DropsTakeTheLastNameByItsExtension) {
  const std::string upper = File("PATCH.VEQ", Veq1("Demo", {{10, {1}, {}}}));
  const std::string double_ext = File("game.iso.veq", Veq1("Demo", {{10, {1}, {}}}));
  const std::string disc = Dir() + "\\DISC.BIN";
  // Really created as a folder, yet expected in the image field: the extension alone decides. The
  // disc and cue names are not created here at all and are accepted too.
  const std::string folder = Dir() + "\\katalog.bin";
  CreateDirectoryW(Wide(folder).c_str(), nullptr);
  const std::string text = Dir() + "\\notatki.txt";
  const std::string cue = Dir() + "\\obraz.cue";
  const std::string bare = Dir() + "\\bez rozszerzenia";
  // The only dot is in the folder part. Looking for the last dot in the whole path would wrongly
  // take this for an image.
  const std::string dotted_folder = Dir() + "\\stare.bin\\plik";
  struct Case {
    std::vector<std::string> names;
    std::string image;  // expected fields afterwards ("=" keeps what was there)
    std::string patch;
  };
  // The cases run in order against the same window, so each builds on the fields left by those
  // before. After the first, the image is DISC.BIN; the next two change only the patch; the fourth
  // ends in a .txt name and changes nothing, although a good patch comes before it.
  std::vector<Case> cases = {
      {{disc}, disc, "="},
      {{upper}, "=", upper},
      {{double_ext}, "=", double_ext},
      {{patch_, text}, "=", "="},
      {{text, folder}, folder, "="},
      {{disc, patch_}, "=", patch_},
      {{bare}, "=", "="},
      {{cue}, cue, "="},  // a cue sheet stands for its disc
      {{dotted_folder}, "=", "="},
  };
  for (const char* ext : {".bin", ".gi", ".nrg", ".iso", ".img", ".C2D", ".DAO", ".CIF", ".GCD", ".P01", ".TAO"}) {
    std::string name = Dir() + "\\obraz" + ext;
    cases.push_back({{name}, name, "="});
  }
  std::string image, patch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    HGLOBAL drop = MakeDrop(c.names);
    // Sent, not posted, so the drop has been handled when the call returns and the fields can be
    // checked at once.
    SendMessageW(MainWindow(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    if (c.image != "=") image = c.image;
    if (c.patch != "=") patch = c.patch;
    EXPECT_EQ(ImageField(), image);
    EXPECT_EQ(PatchField(), patch);
    EXPECT_TRUE(drop_released(drop));
  }
  // Names with an unknown extension or none are passed over silently, without a warning.
  EXPECT_TRUE(boxes().seen.empty());
}

TEST_F(ShellTest, DroppedNonPatchWarnsIsReleasedAndLaterDropsWork) {
  // The extension is right but the content is not, so the name gets past the choice by extension
  // and the patch loader has to refuse it.
  const std::string bad = File("zepsuta.veq", {'N', 'O', 'T'});
  HGLOBAL drop = MakeDrop({bad});
  SendMessageW(MainWindow(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  EXPECT_EQ(boxes().Texts(), std::vector<std::string>{NotVeq(bad)});
  EXPECT_TRUE(drop_released(drop));
  Drop(MainWindow(), {patch_});
  EXPECT_EQ(PatchField(), patch_);
}

TEST_F(ShellTest, CommandLineLoadsTheFirstParameterOnly) {
  const std::string other = File("druga.veq", Veq1("Inna", {{10, {2}, {}}}));
  const std::string image = File("obraz.bin", ImageBytes(100));
  struct Case {
    std::wstring command_line;
    std::string patch;
    std::vector<std::string> boxes;
  };
  // The program name is part of the line, once bare and once quoted with a blank inside, so the
  // split must respect quotes. In the last case the image comes first and is tried as a patch:
  // unlike a drop, the command line does not sort by extension, and the good patch after it is
  // ignored.
  const Case cases[] = {
      {L"mendora3.exe", "", {}},
      {L"mendora3.exe \"" + Wide(patch_) + L"\"", patch_, {}},
      {L"\"C:\\Program Files\\mendora3.exe\" \"" + Wide(patch_) + L"\" \"" + Wide(other) + L"\"", patch_, {}},
      {L"mendora3.exe \"" + Wide(image) + L"\" \"" + Wide(patch_) + L"\"", "", {NotVeq(image)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.command_line));
    Start(c.command_line);
    EXPECT_TRUE(IsWindowVisible(MainWindow())) << "the window is shown all the same";
    EXPECT_EQ(PatchField(), c.patch);
    EXPECT_EQ(Panel().empty(), c.patch.empty());
    EXPECT_EQ(ImageField(), "");
    EXPECT_EQ(boxes().Texts(), c.boxes);
  }
}

TEST_F(ShellTest, TheProgramFileShowsThePatchNamedFirstOnItsCommandLine) {
  struct Case {
    std::string first;
    std::string box;  // the box the program shows first, if any
    std::string patch;
  };
  const std::string not_patch = File("nie łatka.txt", {'x'});
  const Case cases[] = {
      {patch_, "", patch_},
      {not_patch, "This file is no valid veq file (" + not_patch + ")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    std::wstring exe = Wide(MENDORA3_EXE);
    std::replace(exe.begin(), exe.end(), L'/', L'\\');
    // The second parameter names no file made here; it must have no effect.
    std::wstring command = L"\"" + exe + L"\" \"" + Wide(c.first) + L"\" \"ignored.veq\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer, not a
    // constant.
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // The warning comes before the main window and waits for an answer, so it must be closed
    // before the main window is looked for.
    if (!c.box.empty()) {
      HWND box = WindowOf(pi.dwProcessId, L"#32770");
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(TextOf(box), "Ostrzeżenie");
      // 0xFFFF is the control number of the message text in a standard message box.
      EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), c.box);
      PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    }
    HWND main = WindowOf(pi.dwProcessId, L"TfrmMain");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(TextOf(main), "::[: Mendora v3.0PL :]::");
    EXPECT_EQ(TextOf(GetWindow(main, GW_OWNER)), "::[ Mendora v3.0 ]::");
    // The edit fields share one class, so they are told apart by their top edge: 89 for the patch,
    // 180 for the panel.
    EXPECT_EQ(TextOf(ChildAt(main, L"Edit", 89)), c.patch);
    EXPECT_EQ(TextOf(ChildAt(main, L"Edit", 48)), "");
    std::vector<std::string> panel = Lines(TextOf(ChildAt(main, L"Edit", 180)));
    if (c.patch.empty()) {
      EXPECT_TRUE(panel.empty());
    } else {
      ASSERT_FALSE(panel.empty());
      EXPECT_EQ(panel[0], "Ścieżka Pliku  : " + c.patch);
    }
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 15000), WAIT_OBJECT_0) << "closing the window ends the program";
    // Starts at 1 so that a failed query cannot pass for a clean exit.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

TEST(ProgramFile, CarriesItsIconVersionAndManifest) {
  std::wstring exe = Wide(MENDORA3_EXE);
  std::replace(exe.begin(), exe.end(), L'/', L'\\');

  // The first icon, which the registration names as "<program>,0": 32 x 32 in 16 colours.
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  // The group starts with three words: reserved, type and the count at byte 4. The entries follow
  // at byte 6. Within an entry the bit count comes after four bytes and one word, so at byte 6; 4
  // bits give 16 colours.
  const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
  const WORD count = *reinterpret_cast<const WORD*>(dir + 4);
  ASSERT_GE(count, 1);
  const BYTE* first = dir + 6;  // width, height, colour count, reserved, planes, bit count, ...
  EXPECT_EQ(first[0], 32);
  EXPECT_EQ(first[1], 32);
  EXPECT_EQ(*reinterpret_cast<const WORD*>(first + 6), 4) << "16 colours";
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST), nullptr);
  FreeLibrary(module);
  // With index -1 and no arrays the call extracts nothing and returns the number of icons.
  EXPECT_GE(ExtractIconExW(exe.c_str(), -1, nullptr, nullptr, 0), 1u);

  const VersionInfo version(exe);
  ASSERT_TRUE(version.found());
  EXPECT_EQ(HIWORD(version.fixed().dwFileVersionMS), 3);
  // The block name joins language 0415, Polish, and code page 04B0, which is 1200, Unicode.
  EXPECT_EQ(version.string(L"\\StringFileInfo\\041504B0\\ProductName"), L"Mendora");
}

TEST_F(ShellTest, RegistrationWritesTheClassesAndSaysSo) {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".veq");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"veqfile");
  // Stops here if old entries remain, since they would make the checks below pass without any
  // registration.
  ASSERT_FALSE(DefaultValue(HKEY_CLASSES_ROOT, L".veq").found);

  // Through the system menu with the keyboard (Alt+Space, then the item's access key) ...
  HWND w = MainWindow();
  // Must be set up before the menu opens: the SendMessageW below does not return until the menu
  // closes, so the keys have to arrive from within its message loop.
  run_later(100, [w] {
    PostMessageW(w, WM_KEYDOWN, 'O', 0x00180001);
    PostMessageW(w, WM_CHAR, 'o', 0x00180001);
  });
  run_later(3000, [] { EndMenu(); });  // never left hanging in the menu
  SendMessageW(w, WM_SYSCOMMAND, SC_KEYMENU, ' ');
  // Lets a command that the menu posted on closing be handled before the boxes are checked.
  pump_for(50);
  ASSERT_EQ(boxes().Texts(), std::vector<std::string>{kRegistered});
  EXPECT_EQ(boxes().seen[0].icon, Icon::Information);
  ExpectRegistration(HKEY_CLASSES_ROOT, ThisProgram());

  // ... and once more by the command itself: the same entries, the same box.
  SendMessageW(MainWindow(), WM_SYSCOMMAND, 0xF200, 0);
  EXPECT_EQ(boxes().Texts(), (std::vector<std::string>{kRegistered, kRegistered}));
  ExpectRegistration(HKEY_CLASSES_ROOT, ThisProgram());
}

namespace {

// A classes root whose ".veq" key the user may only read: creating it for
// writing is refused for lack of rights, as HKEY_CLASSES_ROOT is for a user
// without administrator rights.
HKEY RefusingRoot(const wchar_t* name) {
  std::wstring path = std::wstring(L"Software\\Mendora3Tests\\") + name;
  HKEY root = nullptr, ext = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr);
  RegCreateKeyExW(root, L".veq", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &ext, nullptr);
  PSECURITY_DESCRIPTOR sd = nullptr;
  // The P keeps out entries inherited from the parent key, which could otherwise grant write
  // access again. What remains is read access for everyone.
  ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &sd, nullptr);
  RegSetKeySecurity(ext, DACL_SECURITY_INFORMATION, sd);
  LocalFree(sd);
  RegCloseKey(ext);
  return root;
}

void RemoveRefusingRoot(HKEY root) {
  HKEY ext = nullptr;
  // The owner of a key may change its access list even when that list grants only reading, so this
  // open works. Full access has to be back before the key can be deleted.
  if (RegOpenKeyExW(root, L".veq", 0, WRITE_DAC, &ext) == ERROR_SUCCESS) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr);
    RegSetKeySecurity(ext, DACL_SECURITY_INFORMATION, sd);
    LocalFree(sd);
    RegCloseKey(ext);
  }
  RegCloseKey(root);
}

}  // namespace

TEST_F(ShellTest, RegistrationFallsBackToTheUsersClassesAndReportsWhenBothRefuse) {
  HKEY machine = RefusingRoot(L"Machine");
  HKEY user = RefusingRoot(L"User");
  HKEY probe = nullptr;
  ASSERT_EQ(RegCreateKeyExW(machine, L".veq", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &probe, nullptr),
            ERROR_ACCESS_DENIED)
      << "the refusing root must refuse";
  // Cleans up in a destructor because a failed ASSERT leaves the test early. The order matters:
  // the program lets go of the test roots before their handles close, and the access is restored
  // before the trees are deleted.
  struct Restore {
    HKEY machine, user;
    ~Restore() {
      uStd::SetClassesRoots(nullptr, nullptr);
      RemoveRefusingRoot(machine);
      RemoveRefusingRoot(user);
      RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Mendora3Tests");
      RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\.veq");
      RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\veqfile");
    }
  } restore{machine, user};
  HKEY user_classes = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &user_classes, nullptr),
            ERROR_SUCCESS);
  RegDeleteTreeW(user_classes, L".veq");
  RegDeleteTreeW(user_classes, L"veqfile");

  // With null as the second root the program uses the real classes of the user, which is where the
  // entries are looked for next.
  uStd::SetClassesRoots(machine, nullptr);
  SendMessageW(MainWindow(), WM_SYSCOMMAND, 0xF200, 0);
  EXPECT_EQ(boxes().Texts(), std::vector<std::string>{kRegistered});
  ExpectRegistration(user_classes, ThisProgram());
  // The refused root must not be left half registered: veqfile could have been created there, as
  // only .veq refuses.
  EXPECT_FALSE(DefaultValue(machine, L"veqfile").found);
  RegCloseKey(user_classes);

  uStd::SetClassesRoots(machine, user);
  // The list of boxes keeps growing, so it is emptied to let the next check see this attempt
  // alone.
  boxes().seen.clear();
  SendMessageW(MainWindow(), WM_SYSCOMMAND, 0xF200, 0);
  ASSERT_EQ(boxes().Texts(), std::vector<std::string>{"::[ Mendora v3.0 ]::: Failed to create key .veq."})
      << "the general error box, and no information box";
  EXPECT_EQ(boxes().seen[0].icon, Icon::Error);
  EXPECT_EQ(boxes().seen[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(IsWindow(MainWindow())) << "the program goes on";
}

}  // namespace gui
