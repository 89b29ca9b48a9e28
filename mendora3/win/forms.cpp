#include "forms.h"

#include <commctrl.h>
#include <windowsx.h>

#include <string_view>

#include "app.h"
#include "resource.h"
#include "text.h"

namespace forms {
namespace {

constexpr wchar_t kSpeedButtonClass[] = L"MendoraSpeedButton";
constexpr wchar_t kLabelClass[] = L"MendoraLabel";

HINSTANCE Module() { return GetModuleHandleW(nullptr); }

// Null until Attach has stored the pointer, so messages sent during CreateWindowExW find no object
// yet.
Control* ControlOf(HWND hwnd) { return reinterpret_cast<Control*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// The panel is read only: Tab moves on to the next field instead of going into
// the text, as a multi-line edit would otherwise have it.
WNDPROC memo_edit_proc = nullptr;

LRESULT CALLBACK MemoKeys(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result = CallWindowProcW(memo_edit_proc, hwnd, msg, wp, lp);
  const MSG* asked = reinterpret_cast<const MSG*>(lp);
  // lp points to a MSG only for WM_GETDLGCODE, and may be null even then, so both tests come
  // before it is read.
  if (msg == WM_GETDLGCODE && asked && asked->message == WM_KEYDOWN && asked->wParam == VK_TAB)
    result &= ~(DLGC_WANTTAB | DLGC_WANTALLKEYS);
  return result;
}

// A disabled control gets no mouse messages, so its hint would never show.
// The tool tip asks which window is under the mouse through TTM_WINDOWFROMPOINT:
// the answer here is the control itself, disabled or not, so its hint shows.
WNDPROC tips_proc = nullptr;

HWND ControlUnder(HWND form, POINT screen) {
  POINT client = screen;
  ScreenToClient(form, &client);
  // Disabled children are not skipped here, unlike in WindowFromPoint. The call returns the form
  // itself when no child lies at the point, and null when the point is outside the form.
  HWND child = ChildWindowFromPointEx(form, client, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
  return child && child != form ? child : nullptr;
}

LRESULT CALLBACK TipsWindowFromPoint(HWND tips, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == TTM_WINDOWFROMPOINT && lp) {
    POINT at = *reinterpret_cast<const POINT*>(lp);
    HWND form = GetWindow(tips, GW_OWNER);
    HWND under = WindowFromPoint(at);
    // WindowFromPoint passes over a disabled child and reports the form behind it, so only that
    // answer, or none, calls for a closer look.
    if (form && (under == form || !under)) {
      HWND child = ControlUnder(form, at);
      if (child && !IsWindowEnabled(child)) return reinterpret_cast<LRESULT>(child);
    }
    return reinterpret_cast<LRESULT>(under);
  }
  return CallWindowProcW(tips_proc, tips, msg, wp, lp);
}

// The painting messages of a self-drawn control, which draws its whole face
// itself: no background erase, the same Paint for the screen and for printing.
// True, with the message's result, when `msg` was one of them.
template <typename PaintFn>
bool PaintMessage(HWND hwnd, UINT msg, WPARAM wp, LRESULT& result, PaintFn paint) {
  result = 0;
  switch (msg) {
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint also marks the window as painted; without it Windows would keep sending
      // WM_PAINT.
      HDC dc = BeginPaint(hwnd, &ps);
      paint(dc);
      EndPaint(hwnd, &ps);
      return true;
    }
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wp));
      return true;
  }
  return false;
}

std::wstring WindowText(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  // One character more than the length leaves room for the terminating zero. The reported length
  // can exceed the real one, so the string is cut afterwards to what was copied.
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  n = GetWindowTextW(hwnd, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
  return text;
}

// The edit control breaks lines only at CR LF; a patch's text may use CR or LF alone.
std::string EditLineBreaks(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\r') {
      out += "\r\n";
      // Takes the LF of a CR LF pair together with its CR, so "a\r\nb" keeps one break, while
      // "a\n\rb" comes out with two.
      if (i + 1 < line.size() && line[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

COLORREF ToRGB(Color c) {
  // The low byte is the system colour index: kWindow is 0x80000005, which asks for index 5.
  if (c & 0x80000000u) return GetSysColor(static_cast<int>(c & 0xFF));
  return static_cast<COLORREF>(c);
}

// ---------------------------------------------------------------- Font, Brush

Font::~Font() {
  if (font_) DeleteObject(font_);
}

void Font::Set(const FontStyle& style) {
  // A negative height, such as the default -11, sets the height of the characters themselves
  // rather than of the whole cell with its leading.
  HFONT font = CreateFontW(style.height, 0, 0, 0, style.bold ? FW_BOLD : FW_NORMAL, FALSE, style.underline, FALSE,
                           EASTEUROPE_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           style.fixed_pitch ? (FIXED_PITCH | FF_MODERN) : (DEFAULT_PITCH | FF_DONTCARE),
                           style.face.c_str());
  // The former handle is dead after this, so a handle taken from Handle() must not be kept across
  // a call to Set.
  if (font_) DeleteObject(font_);
  font_ = font;
  style_ = style;
}

Brush::~Brush() {
  if (brush_) DeleteObject(brush_);
}

HBRUSH Brush::For(Color c) {
  COLORREF rgb = ToRGB(c);
  // The comparison uses the resolved RGB value, so a system colour that has changed since the last
  // call also gets a new brush. The brush stays owned here and is valid until the next call that
  // replaces it.
  if (!brush_ || rgb != rgb_) {
    if (brush_) DeleteObject(brush_);
    brush_ = CreateSolidBrush(rgb);
    rgb_ = rgb;
  }
  return brush_;
}

// ---------------------------------------------------------------- Control

void Control::Attach(HWND hwnd, Form& parent, const FontStyle* font) {
  hwnd_ = hwnd;
  parent_ = &parent;
  // The window now holds the object's address, so the object must not move or go away while the
  // window can still receive messages.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (font) {
    font_.Set(*font);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Handle()), FALSE);
  } else {
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(parent.FontHandle()), FALSE);
  }
}

Bounds Control::GetBounds() const {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  // Passing 2 points converts the rectangle's two corners in one call, from screen coordinates to
  // the parent's client coordinates.
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd_), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

bool Control::Enabled() const { return IsWindowEnabled(hwnd_) != FALSE; }

void Control::SetEnabled(bool enabled) {
  // The system drops the focus of a window it disables; nothing would then take
  // Tab (keys go to the form as system keys) until a click.
  if (!enabled && GetFocus() == hwnd_) {
    HWND next = GetNextDlgTabItem(GetParent(hwnd_), hwnd_, FALSE);
    if (next && next != hwnd_) SetFocus(next);
  }
  EnableWindow(hwnd_, enabled ? TRUE : FALSE);
}

std::string Control::Text() const { return plat::wide_to_utf8(WindowText(hwnd_)); }

void Control::SetText(const std::string& text) { SetWindowTextW(hwnd_, plat::utf8_to_wide(text).c_str()); }

bool Control::Colors(Color&, Color&) const { return false; }

HBRUSH Control::BackgroundBrush() {
  // The base Colors leaves both arguments alone, so a control without colours of its own gets the
  // button-face brush.
  Color bg = kBtnFace, fg = kWindowText;
  Colors(bg, fg);
  return brush_.For(bg);
}

// ---------------------------------------------------------------- Edit, Memo, CheckBox

void Edit::Create(Form& parent, Bounds b) {
  HWND h = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY,
                           b.left, b.top, b.width, b.height, parent.Handle(), nullptr, Module(), nullptr);
  Attach(h, parent, nullptr);
}

// A read-only edit normally takes the button-face ground; these fields keep the
// window colour so they still read as fields.
bool Edit::Colors(Color& background, Color& text) const {
  background = kWindow;
  text = kWindowText;
  return true;
}

void Memo::Create(Form& parent, Bounds b, Color background, const FontStyle& font) {
  background_ = background;
  HWND h = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                               ES_AUTOVSCROLL,
                           b.left, b.top, b.width, b.height, parent.Handle(), nullptr, Module(), nullptr);
  Attach(h, parent, &font);
  // Zero asks for the largest limit the edit control supports.
  SendMessageW(h, EM_SETLIMITTEXT, 0, 0);
  // MemoKeys passes messages on to the procedure saved here. One variable serves all memos because
  // they are created from the same EDIT class.
  memo_edit_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MemoKeys)));
}

void Memo::AppendLines(const std::vector<std::string>& lines) {
  std::string text = Text();
  for (const std::string& line : lines) {
    // Breaks go between lines and not after the last one: "a" and "b" added to an empty panel give
    // "a\r\nb".
    if (!text.empty()) text += "\r\n";
    text += EditLineBreaks(plat::cut_at_zero(line));
  }
  SetText(text);
}

bool Memo::Colors(Color& background, Color& text) const {
  background = background_;
  text = kWindowText;
  return true;
}

void CheckBox::Create(Form& parent, Bounds b, const std::string& caption, Color background, const FontStyle& font) {
  background_ = background;
  HWND h = CreateWindowExW(0, L"BUTTON", plat::utf8_to_wide(caption).c_str(),
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, b.left, b.top, b.width, b.height,
                           parent.Handle(), nullptr, Module(), nullptr);
  Attach(h, parent, &font);
  button_proc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc)));
}

// The box and caption laid out as the button control lays them out: a 13-pixel
// box at the left, centred on the height, the caption half a digit after it.
void CheckBox::PaintDisabled(HDC dc) {
  RECT r{};
  GetClientRect(hwnd_, &r);
  FillRect(dc, &r, brush_.For(background_));
  const int box = 13;
  RECT frame{0, (r.bottom - box) / 2, box, (r.bottom - box) / 2 + box};
  DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_INACTIVE | (Checked() ? DFCS_CHECKED : 0));
  HGDIOBJ old = SelectObject(dc, font_.Handle());
  INT digit = 0;
  GetCharWidthW(dc, L'0', L'0', &digit);
  RECT text = r;
  text.left = box + digit / 2;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  std::wstring caption = WindowText(hwnd_);
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, old);
}

LRESULT CALLBACK CheckBox::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = static_cast<CheckBox*>(ControlOf(hwnd));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  if (!IsWindowEnabled(hwnd)) {
    if (LRESULT result; PaintMessage(hwnd, msg, wp, result, [self](HDC dc) { self->PaintDisabled(dc); })) return result;
  }
  if (msg == WM_ENABLE) InvalidateRect(hwnd, nullptr, TRUE);
  return CallWindowProcW(self->button_proc_, hwnd, msg, wp, lp);
}

bool CheckBox::Checked() const { return SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void CheckBox::SetChecked(bool checked) {
  SendMessageW(hwnd_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool CheckBox::Colors(Color& background, Color& text) const {
  background = background_;
  text = kWindowText;
  return true;
}

// ---------------------------------------------------------------- SpeedButton

void SpeedButton::Create(Form& parent, Bounds b) {
  HWND h = CreateWindowExW(0, kSpeedButtonClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, b.left, b.top, b.width,
                           b.height, parent.Handle(), nullptr, Module(), nullptr);
  Attach(h, parent, nullptr);
}

void SpeedButton::Paint(HDC dc) {
  RECT r{};
  GetClientRect(hwnd_, &r);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, r.right, r.bottom);
  HGDIOBJ old = SelectObject(mem, bmp);
  // Transparent: the parent's ground and artwork show through.
  Bounds b = GetBounds();
  SetViewportOrgEx(mem, -b.left, -b.top, nullptr);
  parent_->PaintBackground(mem);
  SetViewportOrgEx(mem, 0, 0, nullptr);
  if (pressed_ && hot_) {
    DrawEdge(mem, &r, BDR_SUNKENOUTER, BF_RECT);
  } else if (hot_ || pressed_) {
    DrawEdge(mem, &r, BDR_RAISEDINNER, BF_RECT);
  }
  if (GetFocus() == hwnd_) {
    RECT focus = r;
    InflateRect(&focus, -3, -3);
    DrawFocusRect(mem, &focus);
  }
  BitBlt(dc, 0, 0, r.right, r.bottom, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
}

void SpeedButton::KeyClick() {
  InvalidateRect(hwnd_, nullptr, FALSE);
  UpdateWindow(hwnd_);
  if (OnClick) app::Guarded(OnClick);
}

LRESULT CALLBACK SpeedButton::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = static_cast<SpeedButton*>(ControlOf(hwnd));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  if (LRESULT result; PaintMessage(hwnd, msg, wp, result, [self](HDC dc) { self->Paint(dc); })) return result;
  switch (msg) {
    case WM_GETDLGCODE: {
      // Enter belongs to the focused button, as for a push button; the dialog
      // keys would otherwise turn it into a command for the form.
      const MSG* key = reinterpret_cast<const MSG*>(lp);
      LRESULT code = DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (key && (key->message == WM_KEYDOWN || key->message == WM_CHAR) && key->wParam == VK_RETURN)
        code |= DLGC_WANTMESSAGE;
      return code;
    }
    case WM_KEYDOWN:
      // Once per press: a held key does not repeat the command.
      if ((wp == VK_SPACE || wp == VK_RETURN) && !(lp & (1 << 30))) self->KeyClick();
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE: {
      RECT r{};
      GetClientRect(hwnd, &r);
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      bool hot = PtInRect(&r, pt) != FALSE;
      if (hot != self->hot_) {
        self->hot_ = hot;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      if (hot) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&tme);
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      self->hot_ = false;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      self->pressed_ = true;
      self->hot_ = true;
      SetCapture(hwnd);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      if (!self->pressed_) return 0;
      RECT r{};
      GetClientRect(hwnd, &r);
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      bool inside = PtInRect(&r, pt) != FALSE;
      self->pressed_ = false;
      ReleaseCapture();
      InvalidateRect(hwnd, nullptr, FALSE);
      UpdateWindow(hwnd);
      if (inside && self->OnClick) app::Guarded(self->OnClick);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (self->pressed_) {
        self->pressed_ = false;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_NCDESTROY:
      self->hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---------------------------------------------------------------- Label

void Label::Create(Form& parent, Bounds b, const std::string& caption, Color background, const FontStyle& font,
                   LPCWSTR cursor) {
  background_ = background;
  cursor_ = cursor;
  HWND h = CreateWindowExW(0, kLabelClass, plat::utf8_to_wide(caption).c_str(), WS_CHILD | WS_VISIBLE, b.left, b.top,
                           b.width, b.height, parent.Handle(), nullptr, Module(), nullptr);
  Attach(h, parent, &font);
}

void Label::SetStyle(Color color, bool underline) {
  color_ = color;
  FontStyle style = font_.Style();
  // The font is remade only when something differs, so repeating the same style costs no more than
  // a repaint. Bold set at creation is lost on the first call.
  if (style.underline != underline || style.bold) {
    style.underline = underline;
    style.bold = false;
    font_.Set(style);
  }
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void Label::Paint(HDC dc) {
  RECT r{};
  GetClientRect(hwnd_, &r);
  // WM_ERASEBKGND clears nothing for this control, so the whole ground has to be filled here.
  FillRect(dc, &r, brush_.For(background_));
  HGDIOBJ old = SelectObject(dc, font_.Handle());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ToRGB(color_));
  std::wstring text = WindowText(hwnd_);
  SIZE extent{};
  // Measures with the font selected above, so the order matters. In a label 100 wide, text of 80
  // is centred with 10 on each side, while text of 120 starts at the left and ends in an ellipsis.
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  // Centred when it fits; a text wider than the label keeps its start and
  // shows that it goes on, rather than losing both ends.
  UINT align = extent.cx <= r.right ? DT_CENTER : (DT_LEFT | DT_END_ELLIPSIS);
  // DT_NOPREFIX draws an ampersand as it is instead of underlining the next letter.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, align | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
}

LRESULT CALLBACK Label::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = static_cast<Label*>(ControlOf(hwnd));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  if (LRESULT result; PaintMessage(hwnd, msg, wp, result, [self](HDC dc) { self->Paint(dc); })) return result;
  switch (msg) {
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(self->font_.Handle());
    case WM_SETFONT:
      return 0;  // the label keeps its own font
    case WM_SETCURSOR:
      // The label's cursor applies only while no application-wide cursor is set. Otherwise the
      // default handling asks the parent form first, and the form shows the wait cursor.
      if (self->cursor_ && app::ScreenCursor() == app::crDefault && LOWORD(lp) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, self->cursor_));
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE:
      if (self->OnMouseMove) app::Guarded(self->OnMouseMove);
      return 0;
    case WM_LBUTTONDOWN:
      self->pressed_ = true;
      SetCapture(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      if (!self->pressed_) return 0;
      // The press ends before the capture is released, and it counts as a click only if the mouse
      // is still over the label.
      self->pressed_ = false;
      ReleaseCapture();
      RECT r{};
      GetClientRect(hwnd, &r);
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (PtInRect(&r, pt) && self->OnClick) app::Guarded(self->OnClick);
      return 0;
    }
    case WM_CAPTURECHANGED:
      self->pressed_ = false;
      return 0;
    case WM_NCDESTROY:
      self->hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---------------------------------------------------------------- Picture

Picture::~Picture() {
  if (bitmap_) DeleteObject(bitmap_);
}

void Picture::Create(Form& parent, int left, int top, int resource_id) {
  // Zero width and height keep the bitmap's own size, and a DIB section keeps its own colour
  // depth, which Info then reports.
  bitmap_ = static_cast<HBITMAP>(
      LoadImageW(Module(), MAKEINTRESOURCEW(resource_id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  // If loading failed, Info returns zeros: the bounds become 0 by 0, Contains is false for every
  // point and Paint draws nothing.
  BITMAP bm = Info();
  bounds_ = {left, top, bm.bmWidth, bm.bmHeight};
  // The form keeps this bare pointer, so the picture must stay at its address for as long as the
  // form paints or handles the mouse.
  parent.AddPictureOf(this);
}

BITMAP Picture::Info() const {
  BITMAP bm{};
  if (bitmap_) GetObjectW(bitmap_, sizeof bm, &bm);
  return bm;
}

// The right and bottom edges are excluded: with left 10 and width 20, x from 10 to 29 is inside
// and 30 is not.
bool Picture::Contains(POINT p) const {
  return p.x >= bounds_.left && p.x < bounds_.left + bounds_.width && p.y >= bounds_.top &&
         p.y < bounds_.top + bounds_.height;
}

void Picture::Paint(HDC dc) const {
  if (!bitmap_) return;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bitmap_);
  BitBlt(dc, bounds_.left, bounds_.top, bounds_.width, bounds_.height, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}

// ---------------------------------------------------------------- Form

Form::~Form() { DestroyHandle(); }

void Form::RegisterClass(const wchar_t* class_name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // A class that is already registered is left alone, so several forms can share a name. The query
  // may write to wc, hence the fresh start below.
  if (GetClassInfoExW(Module(), class_name, &wc)) return;
  wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = Module();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(Module(), MAKEINTRESOURCEW(IDI_MAINICON));
  wc.hIconSm = static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(IDI_MAINICON), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  wc.lpszClassName = class_name;
  RegisterClassExW(&wc);
}

void Form::CreateHandle(const wchar_t* class_name, DWORD style, DWORD ex_style, int client_width, int client_height,
                        HWND owner, const std::string& caption, const FontStyle& font, Color color) {
  RegisterClass(class_name);
  // Must be set before any control is created, because Attach hands this font to controls that
  // bring none of their own.
  font_.Set(font);
  color_ = color;
  RECT r{0, 0, client_width, client_height};
  // Grows the wanted client area to the outer window size. With borders of 8, a client width of
  // 400 gives left -8 and right 408, so the window is 416 wide.
  AdjustWindowRectEx(&r, style, FALSE, ex_style);
  // The last argument carries this object to Proc, which sets hwnd_ during creation. The return
  // value is therefore not needed, and a failure shows as a null hwnd_. WS_CLIPCHILDREN keeps the
  // form's ground from being painted over its controls.
  CreateWindowExW(ex_style, class_name, plat::utf8_to_wide(caption).c_str(), style | WS_CLIPCHILDREN, 0, 0,
                  r.right - r.left, r.bottom - r.top, owner, nullptr, Module(), this);
  if (!hwnd_) return;
  // The form is the tool tip's owner: TipsWindowFromPoint finds the form that way, and Windows
  // destroys the tool tip along with it.
  tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0,
                          0, hwnd_, nullptr, Module(), nullptr);
  if (tips_)
    tips_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(tips_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TipsWindowFromPoint)));
}

void Form::RelayToDisabledControl(POINT screen) {
  HWND child = ControlUnder(hwnd_, screen);
  if (!tips_ || !child || IsWindowEnabled(child)) return;
  POINT client = screen;
  ScreenToClient(child, &client);
  // Builds the mouse move the control would have received if it were enabled: the position is in
  // the control's client coordinates, with the screen position in the last field.
  MSG move{child, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y), static_cast<DWORD>(GetMessageTime()), screen};
  SendMessageW(tips_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
}

// The focus goes back to the control that had it when the form lost the
// activation, or to the first control in tab order, never to the form itself,
// so the keyboard always works on a field.
void Form::FocusControl() {
  HWND control = focus_to_restore_;
  // The remembered window may have been destroyed, disabled or hidden since. IsChild also rules
  // out a handle that Windows has since reused for some other window.
  if (!control || !IsWindow(control) || !IsChild(hwnd_, control) || !IsWindowEnabled(control) ||
      !IsWindowVisible(control))
    control = GetNextDlgTabItem(hwnd_, nullptr, FALSE);
  if (control) SetFocus(control);
}

void Form::SetAccelerators(int resource_id) {
  accelerators_ = LoadAcceleratorsW(Module(), MAKEINTRESOURCEW(resource_id));
}

void Form::AddHint(HWND control, const std::string& hint) {
  std::wstring text = plat::utf8_to_wide(hint);
  TTTOOLINFOW ti{};
  // This size leaves out the structure's last field, so that older versions of the common controls
  // accept it too.
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  // uId is a window handle, and the tool tip watches that window's mouse messages by itself.
  // Disabled controls receive none, which is why RelayToDisabledControl exists.
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = hwnd_;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.lpszText = text.data();
  SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

std::string Form::Caption() const { return plat::wide_to_utf8(WindowText(hwnd_)); }

void Form::SetCaption(const std::string& caption) { SetWindowTextW(hwnd_, plat::utf8_to_wide(caption).c_str()); }

bool Form::Visible() const { return hwnd_ && IsWindowVisible(hwnd_); }

void Form::Show() {
  app::Guarded([this] { DoShow(); });
  // DoShow is a derived form's code and may have destroyed the window.
  if (!hwnd_) return;
  if (!shown_once_) {
    // The first placement happens while the window is still hidden, so it does not visibly jump.
    // Later showings leave the window where the user put it.
    shown_once_ = true;
    FirstPlacement();
  }
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
}

void Form::Hide() {
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

void Form::Close() {
  // Sent rather than posted, so the close has been handled when this returns: a modal form has its
  // result set, and by default any other form is destroyed.
  if (hwnd_) SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void Form::DestroyHandle() {
  if (hwnd_) DestroyWindow(hwnd_);
}

namespace {
struct DisabledWindows {
  HWND keep;
  std::vector<HWND> list;
};

BOOL CALLBACK DisableOne(HWND hwnd, LPARAM lp) {
  auto* d = reinterpret_cast<DisabledWindows*>(lp);
  // Windows that are already disabled are not listed, so ShowModal does not enable them at the
  // end. This keeps nested modal forms from unlocking what an outer one has locked.
  if (hwnd != d->keep && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
    d->list.push_back(hwnd);
  }
  return TRUE;
}
}  // namespace

int Form::ShowModal() {
  DisabledWindows disabled{hwnd_, {}};
  EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&disabled));
  for (HWND w : disabled.list) EnableWindow(w, FALSE);
  // Reset before Show, so a result set by DoShow survives and ends the dialog before any message
  // is read.
  modal_result_ = 0;
  in_modal_ = true;
  Show();
  MSG msg;
  while (modal_result_ == 0 && hwnd_) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop ends the program
      break;
    }
    if (got < 0) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  in_modal_ = false;
  // Enable the others before hiding, so activation returns to the owner.
  for (HWND w : disabled.list) {
    // A listed window may have been destroyed while the dialog ran.
    if (IsWindow(w)) EnableWindow(w, TRUE);
  }
  Hide();
  // Leaving the loop without a result, through a quit message, an error or the window's
  // destruction, counts as cancel.
  int result = modal_result_ ? modal_result_ : IDCANCEL;
  modal_result_ = 0;
  return result;
}

void Form::AddPictureOf(Picture* picture) { pictures_.push_back(picture); }

void Form::PaintBackground(HDC dc) {
  RECT r{};
  GetClientRect(hwnd_, &r);
  FillRect(dc, &r, brush_.For(color_));
  for (const Picture* p : pictures_) p->Paint(dc);
}

LRESULT Form::Default(UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd_, msg, wp, lp); }

LRESULT Form::HandleMouse(UINT msg, LPARAM lp) {
  POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  Picture* hit = nullptr;
  // Pictures are painted in the order they were added, so the last one lies on top. Searching
  // backwards finds the one the user sees.
  for (auto it = pictures_.rbegin(); it != pictures_.rend(); ++it) {
    if ((*it)->Contains(pt)) {
      hit = *it;
      break;
    }
  }
  switch (msg) {
    case WM_MOUSEMOVE:
      if (hit && hit->OnMouseMove) hit->OnMouseMove();
      break;
    case WM_LBUTTONDOWN:
      pressed_picture_ = hit;
      if (hit) SetCapture(hwnd_);
      break;
    case WM_LBUTTONUP: {
      // Copied and cleared first, because ReleaseCapture triggers WM_CAPTURECHANGED, which clears
      // the member as well. A click needs press and release on the same picture.
      Picture* pressed = pressed_picture_;
      pressed_picture_ = nullptr;
      if (GetCapture() == hwnd_) ReleaseCapture();
      if (pressed && pressed == hit && hit->OnClick) hit->OnClick();
      break;
    }
  }
  return 0;
}

LRESULT Form::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      PaintBackground(dc);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintBackground(reinterpret_cast<HDC>(wp));
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HWND child = reinterpret_cast<HWND>(lp);
      Control* c = GetParent(child) == hwnd_ ? ControlOf(child) : nullptr;
      Color bg, fg;
      if (c && c->Colors(bg, fg)) {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetBkColor(dc, ToRGB(bg));
        SetTextColor(dc, ToRGB(fg));
        return reinterpret_cast<LRESULT>(c->BackgroundBrush());
      }
      break;
    }
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) focus_to_restore_ = focus;
      } else if (!HIWORD(wp)) {
        FocusControl();
      }
      return 0;
    case WM_SETFOCUS:
      FocusControl();
      return 0;
    case WM_SYSKEYDOWN:
      // With no window focused the system hands keys to the active form as
      // system keys, which Tab does not move through: give a control the focus.
      if (!GetFocus() && !(lp & (1 << 29))) {
        FocusControl();
        return 0;
      }
      break;
    case WM_SETCURSOR:
      // Over a disabled control the mouse message itself is dropped; the cursor
      // query that comes instead carries the move to its hint.
      if (static_cast<short>(LOWORD(lp)) == HTERROR && HIWORD(lp) == WM_MOUSEMOVE) {
        DWORD at = GetMessagePos();
        RelayToDisabledControl({GET_X_LPARAM(at), GET_Y_LPARAM(at)});
      }
      if (app::ScreenCursor() != app::crDefault) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE: {
      POINT screen{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ClientToScreen(hwnd_, &screen);
      RelayToDisabledControl(screen);
      return HandleMouse(msg, lp);
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      return HandleMouse(msg, lp);
    case WM_CAPTURECHANGED:
      pressed_picture_ = nullptr;
      break;
    case WM_CLOSE:
      if (in_modal_) {
        modal_result_ = IDCANCEL;
        return 0;
      }
      break;
  }
  return Default(msg, wp, lp);
}

LRESULT CALLBACK Form::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Form* self = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // The first message that carries the object pointer given to CreateWindowExW. Messages that
  // arrive earlier find no object and take the default path.
  if (msg == WM_NCCREATE) {
    self = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  }
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result = 0;
  // An exception must not pass through the system code that calls this procedure, so it is shown
  // here and the message returns 0.
  try {
    result = self->HandleMessage(msg, wp, lp);
  } catch (const std::exception& e) {
    app::Instance().ShowException(e);
  }
  // Done after HandleMessage, whose default path still needs hwnd_. With the handle null,
  // DestroyHandle, Hide and Close do nothing, and ShowModal leaves its loop.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->tips_ = nullptr;
  }
  return result;
}

void RegisterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.hInstance = Module();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // One structure serves both classes, with only the procedure and name exchanged. No background
  // brush is set, since both controls paint their whole face themselves.
  wc.lpfnWndProc = SpeedButton::Proc;
  wc.lpszClassName = kSpeedButtonClass;
  RegisterClassExW(&wc);
  wc.lpfnWndProc = Label::Proc;
  wc.lpszClassName = kLabelClass;
  RegisterClassExW(&wc);
}

}  // namespace forms
