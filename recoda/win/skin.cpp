/*
 * Paints a window's background from a bitmap, colours its labels from an ini file and runs a
 * clickable web link. Colour texts are read into three buffers and parsed on demand, and a text
 * that breaks the format gives way to a built-in default. The link handlers choose the hot or
 * resting colour, store it through the pointer in WebLink and repaint the label; for the main
 * window that pointer leads to link_color, which skin_control_color uses when the label next
 * draws. read_skin_colors must run before the ini file's colours can show.
 */
#include "skin.h"

#include <cwchar>

#include "app.h"
#include "long_path.h"
#include "seams.h"

namespace recoda {

// Twelve characters hold the longest valid text, "255,255,255", with its terminating zero.
wchar_t info_color_text[12] = L"0,0,128";
wchar_t link_color_text[12] = L"0,0,128";
wchar_t active_link_color_text[12] = L"255,255,255";
COLORREF link_color = DEFAULT_LINK_COLOR;

namespace {

// Created on first use by main_link_font and owned here until release_skin_fonts.
HFONT link_font = nullptr;

}  // namespace

// Steps past index - 1 commas, then copies up to the next one: index 3 of "10,20,30" moves to
// "20,30", then "30", and gives 30. With too few commas the result is 0.
int color_component(int index, const wchar_t* text) {
  for (int skip = 1; skip < index; ++skip) {
    const wchar_t* comma = wcschr(text, L',');
    if (!comma) return 0;
    text = comma + 1;
  }
  wchar_t field[12] = L"";
  size_t n = 0;
  while (text[n] && text[n] != L',' && n < 11) {
    field[n] = text[n];
    ++n;
  }
  field[n] = L'\0';
  return static_cast<int>(decimal_value(field));
}

COLORREF parse_color(const wchar_t* text, COLORREF fallback) {
  // The shape is checked first: three fields of one to three digits between
  // single commas. Only then are the fields read, each by its place.
  const wchar_t* p = text;
  for (int i = 0; i < 3; ++i) {
    int digits = 0;
    while (*p >= L'0' && *p <= L'9') {
      if (++digits > 3) return fallback;
      ++p;
    }
    if (digits == 0) return fallback;
    // The test also steps over the comma, so the next field starts at its first digit.
    if (i < 2 && *p++ != L',') return fallback;
  }
  if (*p != L'\0') return fallback;
  int parts[3];
  for (int i = 0; i < 3; ++i) {
    parts[i] = color_component(i + 1, text);
    // Three digits can still exceed a colour byte: "256,0,0" passes the shape check and is refused
    // here.
    if (parts[i] > 255) return fallback;
  }
  return RGB(parts[0], parts[1], parts[2]);
}

COLORREF info_color() { return parse_color(info_color_text, DEFAULT_INFO_COLOR); }
COLORREF rest_link_color() { return parse_color(link_color_text, DEFAULT_LINK_COLOR); }
COLORREF hot_link_color() { return parse_color(active_link_color_text, DEFAULT_ACTIVE_LINK_COLOR); }

std::wstring skin_ini_path() { return program_folder() + L"\\skin.ini"; }

void read_skin_colors() {
  // The program may lie deep in a folder tree: past 260 characters only the
  // extended form of the name reaches the file.
  std::wstring ini = plat::system_path(skin_ini_path());
  GetPrivateProfileStringW(L"Colors", L"RGBInfo", L"0,0,128", info_color_text, 12, ini.c_str());
  GetPrivateProfileStringW(L"Colors", L"RGBLink", L"0,0,128", link_color_text, 12, ini.c_str());
  GetPrivateProfileStringW(L"Colors", L"RGBActiveLink", L"255,255,255", active_link_color_text, 12, ini.c_str());
  // The handlers change link_color on their own, so new texts reach the link only through this
  // assignment.
  link_color = rest_link_color();
}

void paint_stretched_bitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap) {
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return;
  HGDIOBJ previous = SelectObject(memory, bitmap);
  SetMapMode(memory, GetMapMode(dc));
  BITMAP info;
  GetObjectW(bitmap, sizeof info, &info);
  POINT size = {info.bmWidth, info.bmHeight};
  // StretchBlt takes logical units, while the bitmap's size is in pixels; in MM_TEXT with default
  // extents both are the same.
  DPtoLP(dc, &size, 1);
  int old_mode = SetStretchBltMode(dc, COLORONCOLOR);
  StretchBlt(dc, x, y, width, height, memory, 0, 0, size.x, size.y, SRCCOPY);
  SetStretchBltMode(dc, old_mode);
  // A bitmap still selected into a DC can't be deleted, and paint_skin deletes it right after this
  // call.
  SelectObject(memory, previous);
  DeleteDC(memory);
}

void paint_skin(HWND window, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  // Looked up anew at every erase, by bare name: a skin.bmp in the current
  // directory (the last browsed image's folder) takes over at the next repaint.
  auto bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, L"skin.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  if (!bitmap) bitmap = LoadBitmapW(app_instance, MAKEINTRESOURCEW(IDB_SKIN));
  if (!bitmap) return;
  paint_stretched_bitmap(dc, 0, 0, client.right, client.bottom, bitmap);
  DeleteObject(bitmap);
}

HFONT derived_font(HFONT base, bool underline, bool bold) {
  LOGFONTW font{};
  // WM_GETFONT answers null for a control that uses the system font, so main_link_font may pass
  // null.
  if (!base) base = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  GetObjectW(base, sizeof font, &font);
  if (underline) font.lfUnderline = TRUE;
  if (bold) font.lfWeight = FW_BOLD;
  return CreateFontIndirectW(&font);
}

HFONT main_link_font(HWND window) {
  if (!link_font) {
    HWND label = GetDlgItem(window, IDC_WEB_LINK);
    link_font = derived_font(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)), true, false);
    // FALSE asks for no redraw, as this can run while the label is being painted.
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(link_font), FALSE);
  }
  return link_font;
}

// The label doesn't own its font, so call this once it no longer draws. Clearing the handle makes
// a second call harmless.
void release_skin_fonts() {
  if (link_font) DeleteObject(link_font);
  link_font = nullptr;
}

LRESULT skin_control_color(HWND window, HDC dc, HWND control) {
  // A hollow brush paints nothing, which leaves the background picture visible behind the text.
  // Stock objects need no freeing.
  auto hollow = reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
  switch (GetDlgCtrlID(control)) {
    case IDC_MODE1:
    case IDC_MODE2:
      SetBkMode(dc, TRANSPARENT);
      return hollow;
    case IDC_WEB_LINK:
      SelectObject(dc, main_link_font(window));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, link_color);
      return hollow;
    case IDC_INFO_LABEL:
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, info_color());
      return hollow;
  }
  return 0;
}

void repaint_label(HWND window, int label_id) {
  HWND label = GetDlgItem(window, label_id);
  if (!label) return;
  // The label paints no background of its own, so the window's picture under
  // it is erased and drawn again first; otherwise the new colour would be drawn
  // over the old letters.
  RECT area;
  GetWindowRect(label, &area);
  // Treats the rectangle as two points, turning screen coordinates into the window's client
  // coordinates.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
  RedrawWindow(window, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

namespace {

bool over_label(HWND window, int label_id, LPARAM point) {
  POINT p = {static_cast<LONG>(LOWORD(point)), static_cast<LONG>(HIWORD(point))};
  // Gives the window itself where no child lies under the point, and null outside the window.
  HWND child = ChildWindowFromPointEx(window, p, CWP_ALL);
  return child && child != window && GetDlgCtrlID(child) == label_id;
}

}  // namespace

void web_link_mouse(HWND window, const WebLink& link, LPARAM point) {
  if (over_label(window, link.label_id, point)) {
    // Capture keeps mouse moves coming after the pointer leaves the window, so the other branch
    // gets to restore the resting colour.
    SetCapture(window);
    SetCursor(window_state().link_cursor);
    *link.color = link.hot();
  } else {
    if (GetCapture() == window) ReleaseCapture();
    *link.color = link.rest();
  }
  repaint_label(window, link.label_id);
}

void web_link_click(HWND window, const WebLink& link, LPARAM point) {
  if (over_label(window, link.label_id, point)) {
    SetCursor(window_state().link_cursor);
    seams.open_web_page(window, WEB_ADDRESS);
    *link.color = link.hot();
  } else {
    *link.color = link.rest();
  }
  repaint_label(window, link.label_id);
}

void web_link_rest(HWND window, const WebLink& link) {
  *link.color = link.rest();
  repaint_label(window, link.label_id);
}

const WebLink& main_web_link() {
  static const WebLink link{IDC_WEB_LINK, &link_color, rest_link_color, hot_link_color};
  return link;
}

std::wstring web_link_label_text() {
  std::wstring address = WEB_ADDRESS;
  size_t scheme = address.find(L"://");
  // Skips the three characters of "://": after a four-letter scheme the match is at 4 and the text
  // starts at 7.
  return scheme == std::wstring::npos ? address : address.substr(scheme + 3);
}

}  // namespace recoda
