/*
 * Answers the patcher's boxes and dialogs as they appear and builds patch files byte by byte for
 * the tests. A Boxes object gets each newly activated dialog through its DialogWatch, records what
 * it shows and posts an answer, which the dialog's modal loop picks up once it runs. Planned
 * replies and file answers are separate queues, each used up from the front, so tests must plan
 * them before the action that opens the dialog. The Veq builders share one 56-byte start and
 * differ in the header fields, record layout and trailer that follow.
 */
#include "harness.h"

#include <algorithm>

#include "resource.h"

namespace gui {

// ---------------------------------------------------------------- texts

std::string TextOf(HWND hwnd) { return Utf8(window_text(hwnd)); }

// Empty text gives no lines, which the fixture's Empty() relies on for the panel. Otherwise the
// piece after the last CR LF is kept even when empty: "a\r\nb\r\n" gives "a", "b" and "".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find("\r\n", start);
    if (at == std::string::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 2;
  }
}

// ---------------------------------------------------------------- boxes and dialogs

namespace {

Icon IconOf(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Warning: return Icon::Warning;
    case BoxIcon::Stop: return Icon::Error;
    case BoxIcon::Information: return Icon::Information;
    case BoxIcon::Question: return Icon::Question;
    case BoxIcon::None: break;
  }
  return Icon::None;
}

HWND ButtonWithText(HWND box, const std::string& text) { return button_with_text(box, Wide(text)); }

constexpr int kFileNameField = 0x47C;  // cmb13, the file name of the Explorer-style dialog
constexpr int kFileTypeList = 0x470;   // cmb1, the file types

}  // namespace

std::vector<std::string> Boxes::Texts() const {
  std::vector<std::string> out;
  for (const SeenBox& b : seen) out.push_back(b.caption + ": " + b.text);
  return out;
}

void Boxes::OnActivate(HWND w) {
  // Such a dialog is not recorded and uses up no planned reply.
  if (GetDlgItem(w, IDC_CREATE_ORIGINAL)) return;  // the patch-making dialog: its tests drive it
  if (GetDlgItem(w, kFileTypeList)) {
    dialogs.push_back({TextOf(w), {}, -1});
    // The timer callback keeps an index, not a reference, because another dialog recorded in the
    // meantime could move the vector's elements.
    std::size_t index = dialogs.size() - 1;
    FileAnswer answer;
    // The answer is taken at activation, so answers match dialogs in the order they open. With
    // none planned, the default FileAnswer has no path and the dialog is cancelled.
    if (!files_.empty()) {
      answer = files_.front();
      files_.erase(files_.begin());
    }
    // Read and filled a moment later, once the dialog has finished setting itself up.
    run_later(30, [this, w, answer, index] {
      // The dialog may have been closed during the delay; its record then keeps no filters and a
      // filter of -1.
      if (!IsWindow(w)) return;
      HWND types = GetDlgItem(w, kFileTypeList);
      SeenDialog& d = dialogs[index];
      LRESULT n = SendMessageW(types, CB_GETCOUNT, 0, 0);
      for (LRESULT i = 0; i < n; ++i) {
        LRESULT len = SendMessageW(types, CB_GETLBTEXTLEN, i, 0);
        // The reported length leaves out the terminator that CB_GETLBTEXT writes, hence one
        // character more, cut off again afterwards.
        std::wstring item(static_cast<std::size_t>(len) + 1, L'\0');
        SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
        item.resize(static_cast<std::size_t>(len));
        d.filters.push_back(Utf8(item));
      }
      // Read before the planned choice is applied, so the record holds the preselected entry.
      d.filter = static_cast<int>(SendMessageW(types, CB_GETCURSEL, 0, 0));
      if (answer.choose_filter >= 0) {
        // What the combo box tells its dialog when the user picks an entry.
        SendMessageW(types, CB_SETCURSEL, answer.choose_filter, 0);
        // CB_SETCURSEL sends no notification itself, so without these two messages the dialog
        // would not learn of the new choice.
        SendMessageW(w, WM_COMMAND, MAKEWPARAM(kFileTypeList, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
        SendMessageW(w, WM_COMMAND, MAKEWPARAM(kFileTypeList, CBN_SELENDOK), reinterpret_cast<LPARAM>(types));
      }
      int button = IDCANCEL;
      if (answer.path) {
        SetDlgItemTextW(w, kFileNameField, Wide(*answer.path).c_str());
        button = IDOK;
      }
      // Posted, so this timer callback returns before the dialog acts on the button.
      PostMessageW(w, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(w, button)));
    });
    return;
  }

  const BoxView view = describe_box(w);
  SeenBox box;
  box.caption = Utf8(view.caption);
  box.text = Utf8(view.text);
  for (const std::wstring& b : view.buttons) box.buttons.push_back(Utf8(b));
  box.default_button = Utf8(view.default_button);
  box.icon = IconOf(view.icon);
  box.rect = view.rect;
  box.window = w;
  seen.push_back(box);
  // The box is already in seen and not yet answered, so the callback can examine the live window.
  // It gets the local copy, which stays valid if seen grows meanwhile.
  if (on_box) on_box(box);

  // A planned reply wins. Without one, a box that has a "Nie" button gets No and any other gets
  // Ok.
  Reply reply = Reply::No;
  if (!replies_.empty()) {
    reply = replies_.front();
    replies_.erase(replies_.begin());
  } else if (ButtonWithText(w, "Nie") == nullptr) {
    reply = Reply::Ok;
  }
  // Replies are posted because this runs inside the activation, before the box's modal loop has
  // started; they wait in the queue until it does.
  switch (reply) {
    case Reply::Ok:
    case Reply::Yes:
    case Reply::No: {
      const char* label = reply == Reply::Ok ? "OK" : reply == Reply::Yes ? "Tak" : "Nie";
      HWND b = ButtonWithText(w, label);
      if (!b) b = GetDlgItem(w, IDOK);  // answer anyway; the test sees the wrong buttons
      PostMessageW(b, BM_CLICK, 0, 0);
      break;
    }
    case Reply::Escape:
      PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
      break;
    case Reply::CloseButton:
      PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case Reply::AltF4:
      PostMessageW(w, WM_SYSKEYDOWN, VK_F4, 0x203E0001);  // context bit: Alt is held
      break;
  }
}

// ---------------------------------------------------------------- input

void Click(HWND w, int x, int y) {
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void PostClick(HWND w, int x, int y) {
  PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

namespace {
std::vector<std::wstring> Wides(const std::vector<std::string>& names) {
  std::vector<std::wstring> out;
  for (const std::string& n : names) out.push_back(Wide(n));
  return out;
}
}  // namespace

HGLOBAL MakeDrop(const std::vector<std::string>& names) { return make_drop(Wides(names)); }

void Drop(HWND w, const std::vector<std::string>& names) { drop_files(w, Wides(names)); }

// ---------------------------------------------------------------- files

std::string TempDir() { return Utf8(make_temp_folder(L"mendora3 łatki ")); }

void WriteFile(const std::string& path, const Bytes& bytes) { write_file(Wide(path), bytes); }

Bytes ReadFile(const std::string& path) { return read_file(Wide(path)); }

Bytes ImageBytes(std::size_t size) {
  Bytes b(size);
  // Bytes 0, 1 and 2 are 3, 10 and 17; byte 35 is 248 and byte 36 wraps to 4. As 7 and 251 share
  // no factor, the pattern repeats only after 251 bytes, so data read from a slightly wrong offset
  // differs.
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
  return b;
}

namespace {

void Put(Bytes& out, std::uint64_t v, int n) {
  // Lowest byte first: 0x1234 with n = 4 is written as 34 12 00 00. Higher bytes that do not fit
  // in n are dropped.
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes CommonStart(std::uint8_t method, const std::string& description) {
  Bytes out = {'V', 'E', 'Q', 0x12, 0x34, method};
  // The cut counts bytes, not characters. Six bytes of head and at most 50 of description make 56;
  // "Demo 2.0" ends at byte 14 and 42 zeros follow.
  std::string d = description.substr(0, 50);
  out.insert(out.end(), d.begin(), d.end());
  out.resize(56, 0);
  return out;
}

void Trailer(Bytes& out, const std::string& diz, int length_bytes) {
  out.insert(out.end(), 18, '-');
  out.insert(out.end(), diz.begin(), diz.end());
  const char end_marker[] = "-------------DIZ";
  // Copies 16 characters and leaves out the literal's terminating zero.
  out.insert(out.end(), end_marker, end_marker + 16);
  // The length comes last and counts only diz, not the dashes or the marker. A diz of 5 bytes with
  // a 4-byte length makes a trailer of 18 + 5 + 16 + 4 = 43 bytes.
  Put(out, diz.size(), length_bytes);
}

}  // namespace

Bytes Veq1(const std::string& description, const std::vector<Record>& records) {
  Bytes out = CommonStart(0, description);
  for (const Record& r : records) {
    Put(out, static_cast<std::uint64_t>(r.offset), 4);
    // The length has one byte, so a record's data should not exceed 255 bytes. A record with 2
    // bytes of data takes 4 + 1 + 2 = 7 bytes.
    out.push_back(static_cast<std::uint8_t>(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return out;
}

Bytes Veq2(std::uint32_t image_size, const Bytes& block, const std::vector<Record>& records,
           const std::optional<std::string>& diz) {
  Bytes out = CommonStart(1, "Demo 2.0");
  Put(out, image_size, 4);
  Bytes b = block;
  // A shorter block is padded with zeros and a longer one cut, so the records start at 56 + 4 +
  // 1024 = 1084.
  b.resize(1024, 0);
  out.insert(out.end(), b.begin(), b.end());
  for (const Record& r : records) {
    Put(out, static_cast<std::uint64_t>(r.offset), 4);
    out.push_back(static_cast<std::uint8_t>(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  // Only nullopt leaves the trailer out; an empty string still writes one, of 38 bytes.
  if (diz) Trailer(out, *diz, 4);
  return out;
}

Bytes Veq3(std::uint8_t image_type, std::uint8_t block_check, std::uint8_t undo_flag, const Bytes& block,
           const std::vector<Record>& records, const std::optional<std::string>& diz,
           const std::string& description) {
  Bytes out = CommonStart(2, description);
  out.push_back(image_type);
  out.push_back(block_check);
  out.push_back(undo_flag);
  out.push_back(0);
  // Any nonzero value adds the block, so records start at byte 1084 with it and at byte 60
  // without.
  if (block_check != 0) {
    Bytes b = block;
    b.resize(1024, 0);
    out.insert(out.end(), b.begin(), b.end());
  }
  for (const Record& r : records) {
    // Offsets take 8 bytes here, against 4 in Veq1 and Veq2.
    Put(out, static_cast<std::uint64_t>(r.offset), 8);
    out.push_back(static_cast<std::uint8_t>(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
    // Undo bytes have no length of their own, so they should be as many as the data bytes. Any
    // flag other than 1 is still written to the header, but no undo bytes follow.
    if (undo_flag == 1) out.insert(out.end(), r.undo.begin(), r.undo.end());
  }
  // The length takes 2 bytes here, not 4 as in Veq2.
  if (diz) Trailer(out, *diz, 2);
  return out;
}

}  // namespace gui
