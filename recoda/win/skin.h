// The main window's look: the background picture ("skin.bmp" from the current
// directory, else the built-in one), the label colours from "skin.ini" beside the
// program, transparent radio buttons and labels, and the live web link. The
// link behaviour is shared with the About box, which has fixed colours.
#pragma once

#include <windows.h>

#include <string>

namespace recoda {

extern wchar_t info_color_text[12];
extern wchar_t link_color_text[12];
extern wchar_t active_link_color_text[12];
/// The colour the main window's web link is drawn in now.
extern COLORREF link_color;

/// The index-th (1, 2 or 3) comma-separated component of a colour text, read as
/// a decimal number (optional sign, leading digits). Never reads past the text.
int color_component(int index, const wchar_t* text);

/// The colour a text names ("r,g,b", each 0-255 in one to three digits, single
/// commas, nothing else), or `fallback` when the text breaks that format.
COLORREF parse_color(const wchar_t* text, COLORREF fallback);

/// Default colours of the three "skin.ini" keys.
inline constexpr COLORREF DEFAULT_INFO_COLOR = RGB(0, 0, 128);
inline constexpr COLORREF DEFAULT_LINK_COLOR = RGB(0, 0, 128);
inline constexpr COLORREF DEFAULT_ACTIVE_LINK_COLOR = RGB(255, 255, 255);

COLORREF info_color();
COLORREF rest_link_color();
COLORREF hot_link_color();

/// Full path of "skin.ini": the program's folder, a backslash, "skin.ini".
std::wstring skin_ini_path();

/// Reads the three colour texts of section "Colors" of "skin.ini" (each with its
/// default) and sets the link to its resting colour.
void read_skin_colors();

/// Draws the whole of `bitmap` into (x, y, width, height) of `dc`, stretched.
void paint_stretched_bitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap);

/// WM_ERASEBKGND of the main window: loads "skin.bmp" (else bitmap 100) anew,
/// stretches it over the client area and frees it.
void paint_skin(HWND window, HDC dc);

/// WM_CTLCOLORSTATIC of the main window; returns the brush to answer (0 for
/// controls that keep the platform's colours).
LRESULT skin_control_color(HWND window, HDC dc, HWND control);

/// A web link label in a window: which label, its colours and where it points.
struct WebLink {
  int label_id;
  COLORREF* color;  // the colour the label is drawn in now
  COLORREF (*rest)();
  COLORREF (*hot)();
};

/// Mouse moves and button presses and releases (other than left up) over the
/// window: hot with capture and hand cursor over the label, else at rest.
void web_link_mouse(HWND window, const WebLink& link, LPARAM point);

/// Left button up: over the label, opens the web page and stays hot.
void web_link_click(HWND window, const WebLink& link, LPARAM point);

/// Focus lost: back to rest.
void web_link_rest(HWND window, const WebLink& link);

/// The main window's link.
const WebLink& main_web_link();

/// A font like `base` but underlined or bold; the caller frees it.
HFONT derived_font(HFONT base, bool underline, bool bold);

/// The underlined link font of the main window, made once from the label's own
/// font and handed to the label too, so it is drawn underlined whether or not the
/// static control keeps the font selected in WM_CTLCOLORSTATIC.
HFONT main_link_font(HWND window);

/// Frees the fonts made for the main window.
void release_skin_fonts();

/// Repaints a label with the window's background under it.
void repaint_label(HWND window, int label_id);

/// The link label's text: the web address without its scheme.
std::wstring web_link_label_text();

}  // namespace recoda
