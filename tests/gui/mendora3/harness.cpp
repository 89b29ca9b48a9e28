#include "harness.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace gui {

// ---------------------------------------------------------------- texts

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string TextOf(HWND hwnd) {
  LRESULT n = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
  n = SendMessageW(hwnd, WM_GETTEXT, w.size(), reinterpret_cast<LPARAM>(w.data()));
  w.resize(static_cast<std::size_t>(n));
  return Utf8(w);
}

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

Boxes* g_boxes = nullptr;

std::string ClassOf(HWND w) {
  wchar_t cls[64] = {};
  GetClassNameW(w, cls, 64);
  return Utf8(cls);
}

Icon IconOf(HWND box) {
  HICON shown = nullptr;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (ClassOf(c) == "Static" && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      shown = reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0));
    }
  }
  if (!shown) return Icon::None;
  if (shown == LoadIconW(nullptr, IDI_WARNING)) return Icon::Warning;
  if (shown == LoadIconW(nullptr, IDI_ERROR)) return Icon::Error;
  if (shown == LoadIconW(nullptr, IDI_INFORMATION)) return Icon::Information;
  if (shown == LoadIconW(nullptr, IDI_QUESTION)) return Icon::Question;
  return Icon::None;
}

HWND ButtonWithText(HWND box, const std::string& text) {
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (ClassOf(c) == "Button" && (GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE) && TextOf(c) == text) return c;
  }
  return nullptr;
}

std::map<UINT_PTR, std::function<void()>>& Timers() {
  static std::map<UINT_PTR, std::function<void()>> timers;
  return timers;
}

void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto it = Timers().find(id);
  if (it == Timers().end()) return;
  std::function<void()> fn = std::move(it->second);
  Timers().erase(it);
  fn();
}

constexpr int kFileNameField = 0x47C;  // cmb13, the file name of the Explorer-style dialog
constexpr int kFileTypeList = 0x470;   // cmb1, the file types

}  // namespace

Boxes::Boxes() {
  g_boxes = this;
  hook_ = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
}

Boxes::~Boxes() {
  if (hook_) UnhookWindowsHookEx(hook_);
  if (g_boxes == this) g_boxes = nullptr;
}

std::vector<std::string> Boxes::Texts() const {
  std::vector<std::string> out;
  for (const SeenBox& b : seen) out.push_back(b.caption + ": " + b.text);
  return out;
}

LRESULT CALLBACK Boxes::Hook(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_ACTIVATE && g_boxes) g_boxes->OnActivate(reinterpret_cast<HWND>(wp));
  return CallNextHookEx(nullptr, code, wp, lp);
}

void Boxes::OnActivate(HWND w) {
  if (ClassOf(w) != "#32770") return;
  if (std::find(handled_.begin(), handled_.end(), w) != handled_.end()) return;
  handled_.push_back(w);

  if (GetDlgItem(w, kFileTypeList)) {
    dialogs.push_back({TextOf(w), {}, -1});
    std::size_t index = dialogs.size() - 1;
    FileAnswer answer;
    if (!files_.empty()) {
      answer = files_.front();
      files_.erase(files_.begin());
    }
    // Read and filled a moment later, once the dialog has finished setting itself up.
    RunLater(30, [this, w, answer, index] {
      if (!IsWindow(w)) return;
      HWND types = GetDlgItem(w, kFileTypeList);
      SeenDialog& d = dialogs[index];
      LRESULT n = SendMessageW(types, CB_GETCOUNT, 0, 0);
      for (LRESULT i = 0; i < n; ++i) {
        LRESULT len = SendMessageW(types, CB_GETLBTEXTLEN, i, 0);
        std::wstring item(static_cast<std::size_t>(len) + 1, L'\0');
        SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
        item.resize(static_cast<std::size_t>(len));
        d.filters.push_back(Utf8(item));
      }
      d.filter = static_cast<int>(SendMessageW(types, CB_GETCURSEL, 0, 0));
      if (answer.choose_filter >= 0) {
        // What the combo box tells its dialog when the user picks an entry.
        SendMessageW(types, CB_SETCURSEL, answer.choose_filter, 0);
        SendMessageW(w, WM_COMMAND, MAKEWPARAM(kFileTypeList, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
        SendMessageW(w, WM_COMMAND, MAKEWPARAM(kFileTypeList, CBN_SELENDOK), reinterpret_cast<LPARAM>(types));
      }
      int button = IDCANCEL;
      if (answer.path) {
        SetDlgItemTextW(w, kFileNameField, Wide(*answer.path).c_str());
        button = IDOK;
      }
      PostMessageW(w, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(w, button)));
    });
    return;
  }

  SeenBox box;
  box.caption = TextOf(w);
  if (HWND text = GetDlgItem(w, 0xFFFF)) box.text = TextOf(text);
  std::vector<std::pair<int, HWND>> buttons;
  for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (ClassOf(c) != "Button" || !(GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE)) continue;
    RECT r{};
    GetWindowRect(c, &r);
    buttons.push_back({r.left, c});
    if ((GetWindowLongW(c, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) box.default_button = TextOf(c);
  }
  std::sort(buttons.begin(), buttons.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [x, c] : buttons) box.buttons.push_back(TextOf(c));
  LRESULT def = SendMessageW(w, DM_GETDEFID, 0, 0);
  if (HIWORD(def) == DC_HASDEFID) box.default_button = TextOf(GetDlgItem(w, LOWORD(def)));
  box.icon = IconOf(w);
  GetWindowRect(w, &box.rect);
  seen.push_back(box);
  if (on_box) on_box(box);

  Reply reply = Reply::No;
  if (!replies_.empty()) {
    reply = replies_.front();
    replies_.erase(replies_.begin());
  } else if (ButtonWithText(w, "Nie") == nullptr) {
    reply = Reply::Ok;
  }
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

HGLOBAL MakeDrop(const std::vector<std::string>& names) {
  std::wstring list;
  for (const std::string& n : names) {
    list += Wide(n);
    list.push_back(L'\0');
  }
  list.push_back(L'\0');
  SIZE_T size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL h = GlobalAlloc(GHND, size);
  auto* df = static_cast<DROPFILES*>(GlobalLock(h));
  df->pFiles = sizeof(DROPFILES);
  df->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(h);
  return h;
}

void Drop(HWND w, const std::vector<std::string>& names) {
  SendMessageW(w, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(names)), 0);
}

bool Released(HGLOBAL drop) { return GlobalFlags(drop) == GMEM_INVALID_HANDLE; }

void Pump(int milliseconds) {
  DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (milliseconds > 0) Sleep(5);
  } while (static_cast<int>(end - GetTickCount()) > 0);
}

void RunLater(int ms, std::function<void()> fn) {
  UINT_PTR id = SetTimer(nullptr, 0, static_cast<UINT>(ms), TimerProc);
  Timers()[id] = std::move(fn);
}

// ---------------------------------------------------------------- files

std::string TempDir() {
  static int serial = 0;
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::wstring dir = std::wstring(base) + L"mendora3 łatki " + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(++serial);
  CreateDirectoryW(dir.c_str(), nullptr);
  return Utf8(dir);
}

void RemoveTree(const std::string& dir) {
  std::wstring from = Wide(dir);
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  ASSERT_EQ(written, bytes.size());
}

Bytes ReadFile(const std::string& path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  LARGE_INTEGER size{};
  GetFileSizeEx(h, &size);
  Bytes bytes(static_cast<std::size_t>(size.QuadPart));
  DWORD got = 0;
  if (!bytes.empty()) ::ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(h);
  bytes.resize(got);
  return bytes;
}

Bytes ImageBytes(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
  return b;
}

namespace {

void Put(Bytes& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes CommonStart(std::uint8_t method, const std::string& description) {
  Bytes out = {'V', 'E', 'Q', 0x12, 0x34, method};
  std::string d = description.substr(0, 50);
  out.insert(out.end(), d.begin(), d.end());
  out.resize(56, 0);
  return out;
}

void Trailer(Bytes& out, const std::string& diz, int length_bytes) {
  out.insert(out.end(), 18, '-');
  out.insert(out.end(), diz.begin(), diz.end());
  const char end_marker[] = "-------------DIZ";
  out.insert(out.end(), end_marker, end_marker + 16);
  Put(out, diz.size(), length_bytes);
}

}  // namespace

Bytes Veq1(const std::string& description, const std::vector<Record>& records) {
  Bytes out = CommonStart(0, description);
  for (const Record& r : records) {
    Put(out, static_cast<std::uint64_t>(r.offset), 4);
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
  b.resize(1024, 0);
  out.insert(out.end(), b.begin(), b.end());
  for (const Record& r : records) {
    Put(out, static_cast<std::uint64_t>(r.offset), 4);
    out.push_back(static_cast<std::uint8_t>(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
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
  if (block_check != 0) {
    Bytes b = block;
    b.resize(1024, 0);
    out.insert(out.end(), b.begin(), b.end());
  }
  for (const Record& r : records) {
    Put(out, static_cast<std::uint64_t>(r.offset), 8);
    out.push_back(static_cast<std::uint8_t>(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
    if (undo_flag == 1) out.insert(out.end(), r.undo.begin(), r.undo.end());
  }
  if (diz) Trailer(out, *diz, 2);
  return out;
}

// ---------------------------------------------------------------- screenshots

namespace {

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
  static std::uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutBE(Bytes& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Chunk(Bytes& png, const char* type, const Bytes& data) {
  PutBE(png, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  PutBE(png, Crc32(body.data(), body.size()));
}

// A PNG of RGB rows, with stored (uncompressed) deflate blocks: plain and enough.
Bytes EncodePng(int width, int height, const Bytes& rgb) {
  Bytes raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + static_cast<std::ptrdiff_t>(y) * width * 3,
               rgb.begin() + static_cast<std::ptrdiff_t>(y + 1) * width * 3);
  }
  Bytes z = {0x78, 0x01};
  std::size_t pos = 0;
  do {
    std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
    z.push_back(pos + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
             raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBE(z, (b << 16) | a);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutBE(ihdr, static_cast<std::uint32_t>(width));
  PutBE(ihdr, static_cast<std::uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace

void Screenshot(HWND w, const std::string& name) {
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  Pump(50);
  RECT r{};
  GetWindowRect(w, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  HDC wdc = GetWindowDC(w);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(wdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC mem = CreateCompatibleDC(wdc);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, width, height, wdc, 0, 0, SRCCOPY);
  GdiFlush();
  Bytes rgb(static_cast<std::size_t>(width) * height * 3);
  const auto* px = static_cast<const std::uint8_t*>(bits);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    rgb[i * 3] = px[i * 4 + 2];
    rgb[i * 3 + 1] = px[i * 4 + 1];
    rgb[i * 3 + 2] = px[i * 4];
  }
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(dib);
  ReleaseDC(w, wdc);

  std::wstring dir = Wide(MENDORA3_SCREENSHOT_DIR);
  std::replace(dir.begin(), dir.end(), L'/', L'\\');
  SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  Bytes png = EncodePng(width, height, rgb);
  std::wstring path = dir + L"\\" + Wide(name);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << Utf8(path);
  DWORD written = 0;
  ::WriteFile(h, png.data(), static_cast<DWORD>(png.size()), &written, nullptr);
  CloseHandle(h);
}

// ---------------------------------------------------------------- watchdog

namespace {
struct WatchdogArgs {
  HANDLE done;
  int seconds;
  std::string test;
};

DWORD WINAPI WatchdogThread(LPVOID p) {
  auto* args = static_cast<WatchdogArgs*>(p);
  if (WaitForSingleObject(args->done, static_cast<DWORD>(args->seconds) * 1000) == WAIT_TIMEOUT) {
    std::fprintf(stderr, "\nTIMEOUT: %s ran longer than %d s (a box or dialog was left unanswered?)\n",
                 args->test.c_str(), args->seconds);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
  }
  delete args;
  return 0;
}
}  // namespace

Watchdog::Watchdog(int seconds) : seconds_(seconds) {
  done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "?";
  thread_ = CreateThread(nullptr, 0, WatchdogThread, new WatchdogArgs{done_, seconds, name}, 0, nullptr);
}

Watchdog::~Watchdog() {
  SetEvent(done_);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  CloseHandle(done_);
}

}  // namespace gui
