// Names for the Windows file functions: which paths get the extended form and
// how, the system's own resolution of relative names, "/", "." and ".." (under
// Wine), and every file call on a path past 260 characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_io.h"
#include "long_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Folder names of 60 letters, `count` of them, each after a backslash.
std::wstring segments(int count, wchar_t letter = L'd') {
  std::wstring out;
  // Each round adds 61 characters, so five folders make 305, past the classic limit of 260 before
  // any drive or file name is added.
  for (int i = 0; i < count; ++i) out += L"\\" + std::wstring(60, letter);
  return out;
}

// One row for either table: the name given, its full form, and the name expected for the system
// call. The system_path cases leave the full form empty because that function works it out itself.
struct NameCase {
  const char* what;
  std::wstring given, full, want;
};

TEST(SystemName, ExtendedFormOnlyForLongPathsThatAreNotVerbatimYet) {
  const std::wstring deep = L"C:\\images" + segments(5);  // 310 characters
  // The drive and its backslash take three characters, so the whole name is exactly
  // kPlainPathLimit long. That is the first length to get the prefix; one character less stays
  // plain.
  const std::wstring at_limit = L"C:\\" + std::wstring(plat::kPlainPathLimit - 3, L'x');
  const std::wstring below_limit = at_limit.substr(0, at_limit.size() - 1);
  const std::wstring unc = L"\\\\server\\share" + segments(5);
  const std::wstring extended = L"\\\\?\\C:\\images" + segments(5) + L"\\..\\x.bin";
  // The length of the full form decides, not that of the given name. A long full form gets the
  // prefix, so the short x/../y.bin is extended in a deep folder. If only the given name is long,
  // the full form is used plain. If both are short, the given name stays as it is. For a UNC path,
  // \\server\share becomes \\?\UNC\server\share: the prefix takes the place of the first
  // backslash.
  const NameCase cases[] = {
      {"short drive path", L"C:\\a\\b.bin", L"C:\\a\\b.bin", L"C:\\a\\b.bin"},
      {"short relative path keeps its plain form", L"../b.bin", L"C:\\b.bin", L"../b.bin"},
      {"long name of a short path: the full form", L"C:\\a" + segments(5) + L"\\..\\..\\..\\..\\..\\b.bin", L"C:\\a\\b.bin",
       L"C:\\a\\b.bin"},
      {"one below the limit", below_limit, below_limit, below_limit},
      {"at the limit", at_limit, at_limit, L"\\\\?\\" + at_limit},
      {"long drive path", deep + L"\\x.bin", deep + L"\\x.bin", L"\\\\?\\" + deep + L"\\x.bin"},
      {"long relative path: the full form, extended", L"x/../y.bin", deep + L"\\y.bin", L"\\\\?\\" + deep + L"\\y.bin"},
      {"long UNC path", unc + L"\\x.bin", unc + L"\\x.bin", L"\\\\?\\UNC\\server\\share" + segments(5) + L"\\x.bin"},
      {"already extended, \"..\" and all", extended, deep + L"\\x.bin", extended},
      {"already extended UNC", L"\\\\?\\UNC\\server\\share" + segments(5), unc, L"\\\\?\\UNC\\server\\share" + segments(5)},
      {"NT name", L"\\??\\C:\\images" + segments(5), deep, L"\\??\\C:\\images" + segments(5)},
      {"device name", L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
      {"full form already extended", L"//?/C:/images" + segments(5), L"\\\\?\\C:\\images" + segments(5),
       L"\\\\?\\C:\\images" + segments(5)},
      {"no full form: left to the file call", L"C:\\images" + segments(5), L"", L"C:\\images" + segments(5)},
      {"unknown shape: left to the file call", L"x" + segments(5), L"x" + segments(5), L"x" + segments(5)},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The full form comes in as an argument, so this rule is checked without asking the system and
    // runs on every platform.
    EXPECT_EQ(plat::system_name(c.given, c.full), c.want);
  }
}

// A folder of its own per test, a short path below the temporary folder, made
// the current folder; and a chain of five folders of 60 letters in it, taken
// away again through the extended form (std::filesystem on MinGW cannot).
class LongPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("platform-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::path folder = dir_;
    // The append changes folder itself, so each entry is the whole path down to its level: five
    // entries, letters k to o, with the deepest last.
    for (char letter = 'k'; letter < 'p'; ++letter) chain_.push_back(folder /= std::string(60, letter));
    // Clears what an interrupted run may have left behind. It needs chain_ filled first, as the
    // folders are removed by those names on Windows.
    remove_all();
    fs::create_directories(dir_);
    // Kept before the change below, since TearDown has to go back to it.
    original_folder_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leaves the folder before deleting it: Windows does not remove a folder that is some
    // process's current one.
    fs::current_path(original_folder_);
    remove_all();
  }
  // Makes the chain of folders; false when the system refused one.
  bool make_chain() {
    // Parents come first, as either call makes one level only. A folder that exists already also
    // counts as a failure, which is why SetUp clears the chain.
    for (const fs::path& folder : chain_) {
#ifdef _WIN32
      if (!CreateDirectoryW((L"\\\\?\\" + folder.wstring()).c_str(), nullptr)) return false;
#else
      if (!fs::create_directory(folder)) return false;
#endif
    }
    return true;
  }
  void remove_all() {
#ifdef _WIN32
    // Deepest first, because RemoveDirectoryW takes empty folders only.
    for (auto folder = chain_.rbegin(); folder != chain_.rend(); ++folder) {
      // The two file names the tests create in the chain. A test that leaves a file of another
      // name there must add it here, or its folder and those above it would stay.
      for (const wchar_t* name : {L"image.bin", L"moved.bin"})
        DeleteFileW((L"\\\\?\\" + (*folder / name).wstring()).c_str());
      RemoveDirectoryW((L"\\\\?\\" + folder->wstring()).c_str());
    }
#endif
    // With an error code the call does not throw, so clean-up can't end a test with an exception.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_, original_folder_;
  std::vector<fs::path> chain_;
};

#ifdef _WIN32
// What the system makes of relative names, "/", "." and "..", then the prefix.
TEST_F(LongPaths, SystemPathResolvesAgainstTheCurrentFolderFirst) {
  const std::wstring here = dir_.wstring();  // the current folder, short
  // The expected names below are built from this text, so the test stops here if the system spells
  // the current folder in another way.
  ASSERT_EQ(plat::full_path_name(L"."), here);
  const std::wstring drive = here.substr(0, 2);
  const std::wstring deep = segments(5);
  const std::wstring deep_slashed = [&] {
    std::wstring s = deep;
    for (wchar_t& c : s) c = c == L'\\' ? L'/' : c;
    return s;
  }();
  const std::wstring extended = L"\\\\?\\" + here + deep + L"\\.\\..\\x.bin";
  // Dropping the first backslash of deep makes it relative; keeping it makes it start at the
  // drive's root. In the case that climbs back, two ".." take away two of the five folders: 3 x 61
  // = 183 characters stay, 191 with the drive and \x.bin, so no prefix is wanted.
  const NameCase cases[] = {
      {"short relative path", L"sub\\..\\x.bin", L"", L"sub\\..\\x.bin"},
      {"long relative path", deep.substr(1) + L"\\x.bin", L"", L"\\\\?\\" + here + deep + L"\\x.bin"},
      {"long relative path with \"/\", \".\" and \"..\"", L"./" + deep_slashed.substr(1) + L"/sub/../x.bin", L"",
       L"\\\\?\\" + here + deep + L"\\x.bin"},
      {"long path from the drive's root", deep + L"\\x.bin", L"", L"\\\\?\\" + drive + deep + L"\\x.bin"},
      {"long drive path with \"/\" and \"..\"", drive + deep_slashed + L"/extra/../x.bin", L"",
       L"\\\\?\\" + drive + deep + L"\\x.bin"},
      {"long path whose \"..\" climb back below the limit: plain, resolved", drive + deep + L"\\..\\..\\x.bin", L"",
       drive + deep.substr(0, 3 * 61) + L"\\x.bin"},
      {"long UNC path with \"/\" and \"..\"", L"//server/share" + deep_slashed + L"/sub/../x.bin", L"",
       L"\\\\?\\UNC\\server\\share" + deep + L"\\x.bin"},
      {"already extended: not resolved again", extended, L"", extended},
      {"already extended, short", L"\\\\?\\C:\\a\\..\\b", L"", L"\\\\?\\C:\\a\\..\\b"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plat::system_path(c.given), c.want);
  }
}

TEST_F(LongPaths, FullPathNameGrowsPastAnyFirstGuess) {
  // The names grow to 244, 2,440 and 24,400 characters before the current folder and file name are
  // added, so a buffer of one fixed guess would fail. The longest still fits the system's own
  // limit of about 32,767.
  for (int count : {4, 40, 400}) {  // past MAX_PATH, past 2,048, past 16,384 characters
    SCOPED_TRACE(count);
    const std::wstring deep = segments(count);
    const std::wstring full = plat::full_path_name(deep.substr(1) + L"\\x.bin");
    // None of these folders is ever made: the name has to be resolved as text, without looking at
    // the disk.
    EXPECT_EQ(full, dir_.wstring() + deep + L"\\x.bin");
  }
  EXPECT_EQ(plat::full_path_name(L""), L"") << "no full form of an empty name";
}
#endif

// Every file call with a name past 260 characters, given whole or relative to
// the current folder (with "/", "." and ".."): under WINEDEBUG=+file the names
// that reach the system show the extended form (tests/unit/platform/windows_long_paths.py).
TEST_F(LongPaths, EveryFileCallTakesPathsPastTwoHundredSixtyCharacters) {
  ASSERT_TRUE(make_chain());
  const fs::path folder = chain_.back();
  std::string relative = ".";
  for (size_t i = 0; i < chain_.size(); ++i) {
    const std::string name = chain_[i].filename().string();
    // At the third folder the name goes down, back up and down again, so it still leads to the
    // same place but has to be resolved before the prefix is added.
    relative += "/" + name + (i == 2 ? "/../" + name : "");
  }
  const std::string file = (folder / "image.bin").string();
  const std::string moved = (folder / "moved.bin").string();
  // Guards for the test itself: with shorter names the calls below would pass without trying the
  // extended form.
  ASSERT_GT(file.size(), 300u);
  ASSERT_GT(relative.size(), 300u);

  plat::FileHandle f = plat::create_new_file(file);
  ASSERT_NE(f, plat::kNoFile) << plat::last_error_text();
  EXPECT_TRUE(plat::write_at(f, 0, "abc", 3));
  EXPECT_TRUE(plat::close_file(f));
  EXPECT_EQ(plat::create_new_file(file), plat::kNoFile) << "exists already";
  EXPECT_TRUE(plat::path_exists(file));

  // Created by its full name and opened by the relative one, so both must be turned into the same
  // path.
  f = plat::open_exclusive(relative + "/image.bin", plat::Access::ReadWrite);
  ASSERT_NE(f, plat::kNoFile) << plat::last_error_text();
  EXPECT_EQ(plat::file_size(f), 3);
  EXPECT_EQ(plat::open_exclusive(file, plat::Access::Read), plat::kNoFile) << "the same file under its full name";
  EXPECT_TRUE(plat::close_file(f));

  EXPECT_TRUE(plat::rename_file(file, moved, false)) << plat::last_error_text();
  EXPECT_FALSE(plat::path_exists(file));
  EXPECT_TRUE(plat::path_exists(relative + "/moved.bin"));
  // An empty file under the old name, while the moved one holds three bytes; the size read further
  // down tells which of them survived the renames.
  f = plat::create_new_file(file);
  ASSERT_NE(f, plat::kNoFile) << plat::last_error_text();
  EXPECT_TRUE(plat::close_file(f));
  EXPECT_FALSE(plat::rename_file(moved, file, false)) << "no replacing unless asked";
  EXPECT_TRUE(plat::rename_file(moved, file, true)) << plat::last_error_text();

  f = plat::open_exclusive(file, plat::Access::Read);
  ASSERT_NE(f, plat::kNoFile) << plat::last_error_text();
  EXPECT_EQ(plat::file_size(f), 3) << "the renamed file replaced the empty one";
  plat::close_file(f);
  EXPECT_TRUE(plat::remove_file(file)) << plat::last_error_text();
  EXPECT_FALSE(plat::path_exists(file));
  // Removing a name that is gone is a failure, not a silent success.
  EXPECT_FALSE(plat::remove_file(file));
}

}  // namespace
