/*
 * Turns a live window into a PNG file using only GDI and hand-written encoding. A capture repaints
 * the window and the visible windows it owns, pumps messages so the painting settles, and copies
 * their pixels into one memory bitmap. The pixels are then repacked as RGB, wrapped in PNG chunks
 * and written to the screenshot folder. It has to run on the thread that owns the window, because
 * both the search for owned windows and the pump cover the calling thread only.
 */
#include "window_test.h"

#include <shlobj.h>

#include <algorithm>

namespace gui {

namespace {

// The CRC-32 that PNG asks for, with the table built on the first call. Over the four bytes "IEND"
// alone it gives 0xAE426082.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t v = i;
      for (int k = 0; k < 8; ++k) v = v & 1 ? 0xEDB88320 ^ (v >> 1) : v >> 1;
      t[i] = v;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFF;
}

// Highest byte first, as PNG stores its numbers: 258 becomes 00 00 01 02.
void put32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length counts the data alone, while the checksum covers the type and the data. `type` must
// have at least four characters.
void chunk(Bytes& out, const char* type, const Bytes& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(body.data(), body.size()));
}

// A PNG of RGB rows with stored (uncompressed) deflate blocks: small code,
// readable anywhere.
Bytes encode_png(int width, int height, const Bytes& rgb) {
  Bytes raw;
  for (int y = 0; y < height; ++y) {
    // Each row starts with filter type 0, meaning unfiltered bytes. A 2 x 2 image thus gives 2 *
    // (1 + 6) = 14 raw bytes.
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + static_cast<std::ptrdiff_t>(y) * width * 3,
               rgb.begin() + static_cast<std::ptrdiff_t>(y + 1) * width * 3);
  }
  Bytes z = {0x78, 0x01};
  std::size_t at = 0;
  // A stored block's length has 16 bits, so 70000 bytes become a block of 65535 and a last one of
  // 4465 with the final flag set. The test stands at the end so that empty input still gets its
  // final block.
  do {
    std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    // The length is repeated with its bits inverted, low byte first: 4465 is written 71 11 8E EE.
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  // Adler-32 over the uncompressed bytes, filter bytes included, closes the zlib stream.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  // Eight bits per channel, colour type 2 (RGB), then the standard compression and filter methods
  // and no interlacing.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return png;
}

std::wstring screenshot_folder() {
  std::wstring dir = GUI_SCREENSHOT_DIR;
  if (!dir.empty() && dir[0] == L'/') dir = L"Z:" + dir;  // a Linux path seen through Wine
  std::replace(dir.begin(), dir.end(), L'/', L'\\');
  SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  return dir + L"\\";
}

// Copies what `source` shows, frame included, into `memory` at (x, y).
void copy_window(HDC memory, HWND source, int x, int y) {
  RECT r;
  GetWindowRect(source, &r);
  HDC dc = GetWindowDC(source);
  BitBlt(memory, x, y, r.right - r.left, r.bottom - r.top, dc, 0, 0, SRCCOPY);
  ReleaseDC(source, dc);
}

struct Owned {
  HWND owner;
  std::vector<HWND> windows;
};

// Only direct ownership counts: a window owned by an owned window is left out. TRUE keeps the
// enumeration going.
BOOL CALLBACK collect_owned(HWND w, LPARAM param) {
  auto* owned = reinterpret_cast<Owned*>(param);
  if (IsWindowVisible(w) && GetWindow(w, GW_OWNER) == owned->owner) owned->windows.push_back(w);
  return TRUE;
}

}  // namespace

void screenshot(HWND window, const std::string& name) {
  if (!IsWindow(window)) return;
  // A modal dialog's own loop shows it only once its queue runs empty; a script
  // runs before that.
  if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOWNORMAL);
  Owned owned{window, {}};
  EnumThreadWindows(GetCurrentThreadId(), collect_owned, reinterpret_cast<LPARAM>(&owned));
  for (HWND w : owned.windows)
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  pump_for(60);
  GdiFlush();
  RECT r;
  GetWindowRect(window, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  // A negative height puts the top row first, the order PNG needs. At 32 bits per pixel the rows
  // have no padding.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // The window, then the windows it owns that stand over it (a progress dialog).
  copy_window(memory, window, 0, 0);
  for (HWND top : owned.windows) {
    RECT o;
    GetWindowRect(top, &o);
    // Screen positions become offsets in the picture: a dialog at (150, 120) over a window at
    // (100, 100) is drawn at (50, 20).
    copy_window(memory, top, o.left - r.left, o.top - r.top);
  }
  // GDI may batch its drawing, so it must be flushed before the bitmap's memory is read directly.
  GdiFlush();
  Bytes rgb(static_cast<std::size_t>(w) * h * 3);
  const auto* px = static_cast<const std::uint8_t*>(bits);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
    // The bitmap stores blue, green, red and an unused byte.
    rgb[i * 3] = px[i * 4 + 2];
    rgb[i * 3 + 1] = px[i * 4 + 1];
    rgb[i * 3 + 2] = px[i * 4];
  }
  // The bitmap has to leave the device context before it can be deleted.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  write_file(screenshot_folder() + Wide(name) + L".png", encode_png(w, h, rgb));
}

// Reads the screen itself, so a window covering that point gives its own colour.
COLORREF screen_pixel(HWND window, int x, int y) {
  POINT p = {x, y};
  ClientToScreen(window, &p);
  HDC screen = GetDC(nullptr);
  COLORREF c = GetPixel(screen, p.x, p.y);
  ReleaseDC(nullptr, screen);
  return c;
}

}  // namespace gui
