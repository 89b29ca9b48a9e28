// Discs that are more than one file: a cue sheet given in the path box (typed,
// dropped or chosen under "All Files") is scanned track by track and rewritten
// through its files; images whose sectors carry 96 bytes of subchannel data are
// scanned and regenerated at their own stride; an image whose sectors cannot be
// found is refused.

#include "harness.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include "scan_window.h"
#include "sector_list.h"

using namespace gui;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The tests compare these texts whole with what the program shows, so their spelling has to follow
// the program's, letter for letter.
const std::wstring kFound1 = L"Mode 2 form 1 sector found";
const std::wstring kRegenerated = L"EDC/ECC succesfully regenerated";
const std::wstring kUnsupported = L"This isn't a supported image format, I can't proceed.";

// Sector numbers as the list shows them, top to bottom, so a comparison checks the order of the
// rows as well as their content.
std::vector<std::wstring> numbers(HWND list) {
  std::vector<std::wstring> out;
  for (const Row& r : rows_of(list)) out.push_back(r.sector);
  return out;
}

std::vector<std::wstring> infos(HWND list) {
  std::vector<std::wstring> out;
  for (const Row& r : rows_of(list)) out.push_back(r.info);
  return out;
}

// `bytes` (whole 2352-byte sectors) with the codes of file sectors `indexes` put right.
Bytes regenerated(Bytes bytes, std::initializer_list<std::size_t> indexes, std::size_t stride = recoda::RAW_SECTOR_SIZE) {
  // Indexes count from 0 at the start of the file, not from disc sector 150: disc sector 162 of
  // the three-file disc is index 2 of its data file. Work is done on the by-value copy, so the
  // caller's bytes stay available as the original.
  for (std::size_t k : indexes) {
    std::uint8_t* s = bytes.data() + k * stride;
    recoda::regenerate_sector(s, recoda::classify_sector(s));
  }
  return bytes;
}

// 96 subchannel bytes after each sector: never zero, never a sync pattern.
Bytes with_subchannel(const Bytes& plain) {
  Bytes out;
  // The bound takes whole sectors only; a shorter tail would be dropped.
  for (std::size_t at = 0; at + recoda::RAW_SECTOR_SIZE <= plain.size(); at += recoda::RAW_SECTOR_SIZE) {
    out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(at),
               plain.begin() + static_cast<std::ptrdiff_t>(at + recoda::RAW_SECTOR_SIZE));
    // The value runs from 1 to 250, so neither 00 nor FF, the bytes of a sync field, can occur.
    // The start moves by 7 per sector: sector 0 begins with 1, sector 1 with 8. Blocks written
    // back to a neighbouring sector would therefore show up in a comparison.
    for (int i = 0; i < 96; ++i) out.push_back(static_cast<std::uint8_t>((at / recoda::RAW_SECTOR_SIZE * 7 + i) % 250 + 1));
  }
  return out;
}

Script add_sector_text(const std::wstring& text) {
  // The text is captured by value because the script runs later, when the dialog opens, and the
  // caller's temporary string is gone by then.
  return [text](HWND dialog) {
    SetDlgItemTextW(dialog, IDC_SECTOR_NUMBER, text.c_str());
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  };
}

POINT below_rows(HWND list) {
  RECT r;
  // GetWindowRect gives screen coordinates, which use_menu expects. The point lies just above the
  // list's bottom edge, so it misses the rows as long as they do not fill the list.
  GetWindowRect(list, &r);
  return {r.left + 30, r.bottom - 6};
}

// Presses OK on a box, taking its picture first.
Script shoot_and_press(const std::string& name) {
  return [name](HWND box) {
    // The picture has to come before the posted OK, which closes the box.
    screenshot(box, name);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  };
}

// Switches the open dialog to "All Files (*.*)", types `name` and presses Open.
Script choose_under_all_files(const std::wstring& name, std::wstring* filter_shown) {
  // The filter text goes out through a pointer when the dialog opens, so the caller's string must
  // live until then. A local beside the click that opens the dialog is enough, since click returns
  // after its command ran.
  return [name, filter_shown](HWND dialog) {
    HWND filter = GetDlgItem(dialog, cmb1);
    // Picks the last filter entry, whatever its text; the test checks the text read back below, so
    // a filter added after "All Files" would make it fail.
    const int last = static_cast<int>(SendMessageW(filter, CB_GETCOUNT, 0, 0)) - 1;
    SendMessageW(filter, CB_SETCURSEL, last, 0);
    // CB_SETCURSEL does not notify the parent window, so the selection change is sent by hand;
    // without it the dialog would go on using the old filter.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(filter));
    wchar_t text[128] = L"";
    SendMessageW(filter, CB_GETLBTEXT, SendMessageW(filter, CB_GETCURSEL, 0, 0), reinterpret_cast<LPARAM>(text));
    *filter_shown = text;
    // The name field is a combo box (cmb13) in some forms of the common dialog and a plain edit
    // box (edt1) in others.
    HWND name_box = GetDlgItem(dialog, cmb13);
    if (!name_box) name_box = GetDlgItem(dialog, edt1);
    SetWindowTextW(name_box, name.c_str());
    // Posted, not sent, so that the script returns before the dialog acts on Open and closes.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  };
}

// A disc of three files with blanks in their names: an audio track of 10
// sectors (disc 150-159), a MODE2/2352 data track of 20 (160-179) and another
// audio track of 8 (180-187). The audio files hold what would be bad raw
// sectors if they were read as data, and the data track a Mode 1 sector with
// wrong codes, which a Mode 2 track does not check.
struct ThreeFileDisc {
  // Members are initialised in the order they are declared, and the paths below are built from
  // this one, so it has to stay first.
  std::wstring folder = scratch_folder();
  std::wstring sheet = folder + L"My Disc (2 audio, 1 data).cue";
  std::wstring audio1 = folder + L"My Disc (Track 1).bin";
  std::wstring data = folder + L"My Disc (Track 2).bin";
  std::wstring audio2 = folder + L"My Disc (Track 3).bin";
  // make_image numbers sectors from 150 in each file, wherever the file lies on the disc. Bad data
  // in every sector means that even one audio sector checked as data would add a row.
  Bytes audio1_bytes = make_image(10, [](std::int64_t) { return Sector::Mode1BadData; });
  // The case labels are indexes within this file; the disc number is 160 plus the index, as ten
  // audio sectors come first. In the default case n decides: 150 is divisible by 3 and gives Form
  // 2, 151 gives Form 1.
  Bytes data_bytes = make_image(20, [](std::int64_t n) {
    switch (n - 150) {
      case 2: return Sector::Form1BadData;   // disc 162
      case 5: return Sector::Mode1BadData;   // disc 165: not a Mode 2 track's kind
      case 9: return Sector::Form2BadData;   // disc 169: only with Form 2 checked
      case 14: return Sector::Form1BadData;  // disc 174
      default: return n % 3 ? Sector::Form1 : Sector::Form2;
    }
  });
  Bytes audio2_bytes = make_image(8, [](std::int64_t) { return Sector::Form1BadData; });
  // The names carry no folder, so they have to be found beside the sheet. Every INDEX is 00:00:00
  // within its own file, and the disc positions follow from the lengths of the files before it.
  std::string text =
      "REM made by hand\r\n"
      "FILE \"My Disc (Track 1).bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
      "FILE \"My Disc (Track 2).bin\" BINARY\r\n  TRACK 02 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
      "FILE \"My Disc (Track 3).bin\" BINARY\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:00:00\r\n";

  ThreeFileDisc() {
    write_file(audio1, audio1_bytes);
    write_file(data, data_bytes);
    write_file(audio2, audio2_bytes);
    write_file(sheet, Bytes(text.begin(), text.end()));
  }
  // The sheet is compared with `text`, so a test that rewrites the sheet must update `text` before
  // calling this.
  void expect_untouched_but_data(const Bytes& want_data) const {
    EXPECT_EQ(read_file(audio1), audio1_bytes);
    EXPECT_EQ(read_file(data), want_data);
    EXPECT_EQ(read_file(audio2), audio2_bytes);
    EXPECT_EQ(read_file(sheet), Bytes(text.begin(), text.end())) << "the sheet is never written";
  }
};

}  // namespace

class Disc : public RecodaTest {
 protected:
  void scan_to_end() {
    click(item(IDC_SCAN));
    ASSERT_TRUE(pump_until([] { return !recoda::scan_thread_running; }, 60000));
    EXPECT_FALSE(IsWindow(recoda::window_state().progress_window));
  }
  void check_all() {
    for (int r = 0; r < static_cast<int>(rows_of(list()).size()); ++r) set_checked(list(), r, true);
  }
  void regenerate() {
    click(item(IDC_REGENERATE));
    pump_for(50);
  }
  // Scan, then Regenerate of every row: each shows the unsupported-format box
  // (the first photographed as `shot`) and leaves the rows as they were.
  void expect_scan_and_regenerate_refused(const char* shot) {
    expect_dialog(shoot_and_press(shot));
    click(item(IDC_SCAN));
    check_all();
    expect_dialog(press(IDOK));
    regenerate();
    auto boxes = take_seen();
    ASSERT_EQ(boxes.size(), 2u);
    for (const Seen& box : boxes) {
      EXPECT_EQ(box.caption, L"Error");
      EXPECT_EQ(box.text, kUnsupported);
    }
  }
};

TEST_F(Disc, ACueSheetIsScannedTrackByTrackAndRegeneratedThroughItsFiles) {
  ThreeFileDisc disc;
  drop_files(window, {disc.sheet});
  EXPECT_EQ(window_text(item(IDC_IMAGE_PATH)), disc.sheet);
  EXPECT_EQ(recoda::window_state().image_mode, 2) << "the first data track's mode, though an audio track comes first";
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_MODE2), BST_CHECKED);

  scan_to_end();
  EXPECT_EQ(numbers(list()), (std::vector<std::wstring>{L"162", L"174"}));
  EXPECT_EQ(infos(list()), (std::vector<std::wstring>{kFound1, kFound1}));
  screenshot(window, "disc_cue_scanned");

  check_all();
  regenerate();
  EXPECT_EQ(infos(list()), (std::vector<std::wstring>{kRegenerated, kRegenerated}));
  EXPECT_TRUE(take_seen().empty());
  disc.expect_untouched_but_data(regenerated(disc.data_bytes, {2, 14}));
  screenshot(window, "disc_cue_regenerated");
  scan_to_end();
  EXPECT_TRUE(numbers(list()).empty());

  // Add sector takes the disc's sectors, up to its last; one in an audio track
  // has no codes to rebuild.
  expect_dialog(add_sector_text(L"188"));
  expect_dialog(press(IDOK));
  use_menu(list(), below_rows(list()), L'd');
  auto boxes = take_seen();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, L"You must enter a sector number between 150 and 187.");
  for (const wchar_t* n : {L"187", L"155", L"165"}) {
    expect_dialog(add_sector_text(n));
    use_menu(list(), below_rows(list()), L'd');
  }
  take_seen();
  check_all();
  regenerate();
  EXPECT_EQ(infos(list()), (std::vector<std::wstring>{L"No codes in this track, sector not regenerated",
                                                      L"No codes in this track, sector not regenerated", kRegenerated}));
  disc.expect_untouched_but_data(regenerated(disc.data_bytes, {2, 14, 5}));
  EXPECT_TRUE(take_unexpected().empty());
}

TEST_F(Disc, ACueSheetTypedOrChosenUnderAllFilesIsTakenToo) {
  ThreeFileDisc disc;
  SetWindowTextW(item(IDC_IMAGE_PATH), disc.sheet.c_str());
  scan_to_end();
  EXPECT_EQ(numbers(list()), (std::vector<std::wstring>{L"162", L"174"}));
  EXPECT_EQ(recoda::window_state().image_mode, 2);

  SendMessageW(list(), LVM_DELETEALLITEMS, 0, 0);
  SetWindowTextW(item(IDC_IMAGE_PATH), L"");
  recoda::window_state().image_mode = 1;
  std::wstring filter;
  SetCurrentDirectoryW(disc.folder.c_str());
  wcsncpy(recoda::window_state().image_folder, disc.folder.c_str(), recoda::PATH_CHARS - 1);
  expect_dialog(choose_under_all_files(L"My Disc (2 audio, 1 data).cue", &filter));
  click(item(IDC_BROWSE));
  EXPECT_EQ(filter, L"All Files (*.*)");
  EXPECT_EQ(CharLowerW(window_text(item(IDC_IMAGE_PATH)).data()), std::wstring(CharLowerW(std::wstring(disc.sheet).data())));
  EXPECT_EQ(recoda::window_state().image_mode, 2);
  scan_to_end();
  EXPECT_EQ(numbers(list()), (std::vector<std::wstring>{L"162", L"174"}));
  EXPECT_TRUE(take_unexpected().empty());
}

TEST_F(Disc, ASheetNamingAMissingFileOrMalformedIsRefusedNamingItAndNothingIsWritten) {
  ThreeFileDisc disc;
  const std::wstring missing = disc.folder + L"My Disc (Track 4).bin";
  const std::string gone = disc.text + "FILE \"My Disc (Track 4).bin\" BINARY\r\n  TRACK 04 AUDIO\r\n    INDEX 01 00:00:00\r\n";
  write_file(disc.sheet, Bytes(gone.begin(), gone.end()));
  // Keeps the expected sheet in step with the file just rewritten, for the comparison in
  // expect_untouched_but_data.
  disc.text = gone;
  const std::wstring open_error = L"Error opening file.\r" + missing;

  expect_dialog(shoot_and_press("disc_cue_missing_file"));
  drop_files(window, {disc.sheet});
  auto boxes = take_seen();
  ASSERT_EQ(boxes.size(), 1u) << "from Autodetect";
  EXPECT_EQ(boxes[0].caption, L"Error");
  EXPECT_EQ(boxes[0].text, open_error);
  EXPECT_EQ(boxes[0].icon, BoxIcon::Stop);

  // No scan can fill the list from this sheet, so a row is put in directly. It shows that a
  // refused Scan keeps the list, and it gives Regenerate something to work on.
  recoda::sector_list_add(list(), 162, L"Sector added by user");
  expect_dialog(press(IDOK));
  expect_dialog(press(IDOK));
  click(item(IDC_SCAN));
  boxes = take_seen();
  ASSERT_EQ(boxes.size(), 2u);  // once from Autodetect, once from Scan
  for (const Seen& box : boxes) EXPECT_EQ(box.text, open_error);
  EXPECT_EQ(numbers(list()), std::vector<std::wstring>{L"162"});
  check_all();
  expect_dialog(press(IDOK));
  expect_dialog(press(IDOK));
  regenerate();
  boxes = take_seen();
  ASSERT_EQ(boxes.size(), 2u);
  for (const Seen& box : boxes) EXPECT_EQ(box.text, open_error);
  EXPECT_EQ(infos(list()), std::vector<std::wstring>{L"Sector added by user"});
  disc.expect_untouched_but_data(disc.data_bytes);

  // A malformed line: the box names the sheet and the line.
  const std::string bad = "FILE \"My Disc (Track 2).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX one\r\n";
  write_file(disc.sheet, Bytes(bad.begin(), bad.end()));
  expect_dialog(shoot_and_press("disc_cue_malformed"));
  expect_dialog(press(IDOK));
  click(item(IDC_SCAN));
  boxes = take_seen();
  ASSERT_EQ(boxes.size(), 2u);
  // Lines count from 1: FILE, TRACK, then the INDEX line with a word in place of its time, so the
  // box must say 3.
  const std::wstring head = L"Error in the cue sheet.\r" + disc.sheet + L":3: ";
  // Only the start is compared, leaving the wording of the reason free; the next check asks that
  // some reason follows.
  EXPECT_EQ(boxes[1].text.substr(0, head.size()), head) << Utf8(boxes[1].text);
  EXPECT_GT(boxes[1].text.size(), head.size()) << "and what is wrong";
  EXPECT_EQ(boxes[1].icon, BoxIcon::Stop);
  EXPECT_EQ(read_file(disc.data), disc.data_bytes);
  EXPECT_TRUE(take_unexpected().empty());
}

TEST_F(Disc, AnImageOf2448ByteSectorsIsScannedAndRegeneratedAtItsStride) {
  // 250 Mode 1 sectors, 153 and 395 with changed data: 49 x 2448 = 51 x 2352,
  // so a scan at 2352 bytes would find sector 395 as 405, and little else.
  const Bytes plain = make_image(250, [](std::int64_t n) {
    return n == 153 || n == 395 ? Sector::Mode1BadData : Sector::Mode1;
  });
  const Bytes image = with_subchannel(plain);
  const std::wstring path = scratch_folder() + L"sub channel.img";
  write_file(path, image);
  drop_files(window, {path});
  EXPECT_EQ(recoda::window_state().image_mode, 1);
  EXPECT_EQ(recoda::window_state().image_size, image.size());
  scan_to_end();
  EXPECT_EQ(numbers(list()), (std::vector<std::wstring>{L"153", L"395"}));
  screenshot(window, "disc_2448_scanned");

  expect_dialog(add_sector_text(L"400"));
  expect_dialog(press(IDOK));
  use_menu(list(), below_rows(list()), L'd');
  auto boxes = take_seen();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, L"You must enter a sector number between 150 and 399.");

  check_all();
  regenerate();
  EXPECT_EQ(infos(list()), (std::vector<std::wstring>{kRegenerated, kRegenerated}));
  EXPECT_EQ(read_file(path), with_subchannel(regenerated(plain, {3, 245}))) << "the subchannel bytes stay as they were";
  scan_to_end();
  EXPECT_TRUE(numbers(list()).empty());
  EXPECT_TRUE(take_unexpected().empty());
}

TEST_F(Disc, AnImageWhoseSecondSectorLiesElsewhereIsRefusedByScanAndRegenerate) {
  // Sectors 2400 bytes apart: neither layout.
  Bytes image;
  for (std::int64_t n = 150; n < 153; ++n) {
    const recoda::RawSector s = make_sector(n, n == 151 ? Sector::Mode1BadData : Sector::Mode1);
    image.insert(image.end(), s.begin(), s.end());
    image.insert(image.end(), 48, 0x11);
  }
  const std::wstring path = scratch_folder() + L"odd.img";
  write_file(path, image);
  drop_files(window, {path});
  EXPECT_TRUE(take_seen().empty()) << "Autodetect names the first sector's mode and says nothing";
  EXPECT_EQ(recoda::window_state().image_mode, 1);

  recoda::sector_list_add(list(), 151, L"Sector added by user");
  expect_scan_and_regenerate_refused("disc_unsupported_format");
  EXPECT_EQ(numbers(list()), std::vector<std::wstring>{L"151"});
  EXPECT_EQ(infos(list()), std::vector<std::wstring>{L"Sector added by user"});
  EXPECT_EQ(read_file(path), image);
  EXPECT_TRUE(take_unexpected().empty());
}

TEST_F(Disc, ASheetWhoseFileHoldsAnotherStrideOrNoTrackWithCodesIsRefusedByScanAndRegenerate) {
  // 2448-byte records under a MODE1/2352 track: scanned at the sheet's stride the
  // stale sector 153 would never be found; and a sheet of user data only has
  // nothing to check at all.
  const Bytes image = with_subchannel(make_image(20, [](std::int64_t n) {
    return n == 153 ? Sector::Mode1BadData : Sector::Mode1;
  }));
  const std::wstring folder = scratch_folder();
  const std::wstring data = folder + L"sub.bin";
  write_file(data, image);
  recoda::sector_list_add(list(), 153, L"Sector added by user");
  struct Case {
    const char* shot;
    std::string text;
  } cases[] = {
      {"disc_cue_other_stride", "FILE \"sub.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"},
      {"disc_cue_user_data_only", "FILE \"sub.bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    const std::wstring sheet = folder + L"sub.cue";
    write_file(sheet, Bytes(c.text.begin(), c.text.end()));
    drop_files(window, {sheet});
    EXPECT_TRUE(take_seen().empty()) << "Autodetect has nothing to say";
    expect_scan_and_regenerate_refused(c.shot);
    EXPECT_EQ(infos(list()), std::vector<std::wstring>{L"Sector added by user"});
    EXPECT_EQ(read_file(data), image);
  }
  EXPECT_TRUE(take_unexpected().empty());
}
