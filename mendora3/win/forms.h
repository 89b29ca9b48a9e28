// The patcher's small form layer over Win32: top-level forms with child controls
// at fixed client pixel bounds, their fonts, colours and tool-tip hints. Nothing
// is scaled with the screen's dots per inch. Texts cross this layer as UTF-8.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace forms {

struct Bounds {
  int left, top, width, height;
};

/// A colour as the forms keep it: an RGB value, or a system colour index marked
/// with the top bit (resolved when painting, so it follows the system's scheme).
using Color = std::uint32_t;
inline constexpr Color SystemColor(int index) { return 0x80000000u | static_cast<Color>(index); }
inline constexpr Color kWindowText = SystemColor(COLOR_WINDOWTEXT);
inline constexpr Color kBtnFace = SystemColor(COLOR_BTNFACE);
inline constexpr Color kWindow = SystemColor(COLOR_WINDOW);
inline constexpr Color kBlack = RGB(0, 0, 0);
inline constexpr Color kPureBlue = RGB(0, 0, 255);
inline constexpr Color kPanelGrey = RGB(191, 191, 191);  // 12566463
COLORREF ToRGB(Color c);

/// Font of a form or control. Every font of the patcher uses the Eastern
/// European character set, so its Polish letters come out right.
struct FontStyle {
  std::wstring face;
  int height = -11;
  bool bold = false;
  bool underline = false;
  bool fixed_pitch = false;
};

/// Owns one GDI font made from a FontStyle.
class Font {
 public:
  Font() = default;
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  void Set(const FontStyle& style);
  HFONT Handle() const { return font_; }
  const FontStyle& Style() const { return style_; }

 private:
  HFONT font_ = nullptr;
  FontStyle style_;
};

/// Owns a solid brush for one colour; remade when the colour changes.
class Brush {
 public:
  ~Brush();
  HBRUSH For(Color c);

 private:
  HBRUSH brush_ = nullptr;
  COLORREF rgb_ = 0;
};

class Form;

/// A child control that is a real window. Its object pointer sits in the
/// window's GWLP_USERDATA so the form can ask it for its colours.
class Control {
 public:
  virtual ~Control() = default;
  HWND Handle() const { return hwnd_; }
  Bounds GetBounds() const;
  bool Enabled() const;
  /// Disabling the control that has the focus first moves the focus on to the
  /// next control in tab order, so the keyboard never ends up nowhere.
  void SetEnabled(bool enabled);
  std::string Text() const;
  void SetText(const std::string& text);
  /// Background and text colours for WM_CTLCOLOR*; false keeps the system's.
  virtual bool Colors(Color& background, Color& text) const;
  HBRUSH BackgroundBrush();

 protected:
  void Attach(HWND hwnd, Form& parent, const FontStyle* font);
  HWND hwnd_ = nullptr;
  Form* parent_ = nullptr;
  Font font_;
  Brush brush_;
};

/// Read-only one-line edit (the path fields): selectable, not typable, white.
class Edit : public Control {
 public:
  void Create(Form& parent, Bounds b);
  void Clear() { SetText(""); }
  bool Colors(Color& background, Color& text) const override;
};

/// Read-only multi-line edit with both scroll bars and word wrap (the panel).
class Memo : public Control {
 public:
  void Create(Form& parent, Bounds b, Color background, const FontStyle& font);
  void Clear() { SetText(""); }
  /// Appends lines; each ends at its first zero character, and line breaks
  /// inside a line (CR, LF or CR LF) become the edit's own CR LF.
  void AppendLines(const std::vector<std::string>& lines);
  bool Colors(Color& background, Color& text) const override;

 private:
  Color background_ = kWindow;
};

/// Check box on its own ground. Disabled, its caption is drawn in the system's
/// colour for disabled text: the system's own embossed drawing all but vanishes
/// on the grey ground.
class CheckBox : public Control {
 public:
  void Create(Form& parent, Bounds b, const std::string& caption, Color background, const FontStyle& font);
  bool Checked() const;
  void SetChecked(bool checked);
  bool Colors(Color& background, Color& text) const override;
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);

 private:
  void PaintDisabled(HDC dc);
  Color background_ = kBtnFace;
  WNDPROC button_proc_ = nullptr;
};

/// Flat, transparent speed button: shows its parent through it (the artwork
/// labels it), a raised edge while the mouse is over it, a sunken one while
/// pressed. The click fires on release inside the button. A click does not
/// take the focus, but Tab does: then a dotted frame shows it, and Space or
/// Enter clicks it.
class SpeedButton : public Control {
 public:
  void Create(Form& parent, Bounds b);
  std::function<void()> OnClick;
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);

 private:
  void Paint(HDC dc);
  void KeyClick();
  bool hot_ = false;
  bool pressed_ = false;
};

/// Text label of fixed size with an opaque ground, centred text, its own font
/// colour and underline, and an optional cursor.
class Label : public Control {
 public:
  void Create(Form& parent, Bounds b, const std::string& caption, Color background, const FontStyle& font,
              LPCWSTR cursor);
  Color FontColor() const { return color_; }
  bool Underlined() const { return font_.Style().underline; }
  bool Bold() const { return font_.Style().bold; }
  void SetStyle(Color color, bool underline);
  std::function<void()> OnClick;
  std::function<void()> OnMouseMove;
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);

 private:
  void Paint(HDC dc);
  Color color_ = kWindowText;
  Color background_ = kBtnFace;
  LPCWSTR cursor_ = nullptr;
  bool pressed_ = false;
};

/// A picture without a window of its own (like the class library's image):
/// the form paints it and routes mouse input over it.
class Picture {
 public:
  ~Picture();
  /// Loads a bitmap resource; the picture sizes itself to the bitmap.
  void Create(Form& parent, int left, int top, int resource_id);
  Bounds GetBounds() const { return bounds_; }
  bool Contains(POINT client) const;
  void Paint(HDC dc) const;
  /// Size and bits per pixel of the loaded bitmap.
  BITMAP Info() const;
  std::function<void()> OnClick;
  std::function<void()> OnMouseMove;

 private:
  HBITMAP bitmap_ = nullptr;
  Bounds bounds_{};
};

/// A top-level form. Its window procedure dispatches to HandleMessage; an
/// exception that escapes a handler ends that command and is shown by the
/// application's general error box.
class Form {
 public:
  Form() = default;
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  HWND Handle() const { return hwnd_; }
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  HFONT FontHandle() const { return font_.Handle(); }
  const FontStyle& FontInfo() const { return font_.Style(); }
  Color BackgroundColor() const { return color_; }
  /// The tool-tip window that shows the hints of this form's controls.
  HWND Tips() const { return tips_; }
  void AddHint(HWND control, const std::string& hint);
  /// Keys the program's message loop translates into WM_COMMAND for this form,
  /// from the accelerator table `resource_id`.
  void SetAccelerators(int resource_id);
  HACCEL Accelerators() const { return accelerators_; }

  bool Visible() const;
  /// Shows the form: FormShow-style work first (DoShow), then the window.
  void Show();
  void Hide();
  /// Asks the form to close (as the title bar's close button does).
  void Close();
  /// Shows the form modally: every other enabled window of the thread is
  /// disabled until ModalResult becomes nonzero. Returns the result.
  int ShowModal();
  void SetModalResult(int result) { modal_result_ = result; }
  /// Paints the form's ground and its windowless pictures into `dc` (client
  /// coordinates): what a transparent control shows through.
  void PaintBackground(HDC dc);
  void DestroyHandle();
  /// Called by Picture::Create: the form paints the picture and routes the
  /// mouse over it to the picture's events.
  void AddPictureOf(Picture* picture);

  /// Registers a form window class of this name: the forms' procedure and the
  /// program's icon.
  static void RegisterClass(const wchar_t* class_name);

 protected:
  void CreateHandle(const wchar_t* class_name, DWORD style, DWORD ex_style, int client_width, int client_height,
                    HWND owner, const std::string& caption, const FontStyle& font, Color color);
  virtual LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Default(UINT msg, WPARAM wp, LPARAM lp);
  /// Called by Show before the window becomes visible.
  virtual void DoShow() {}
  /// Placement applied after DoShow on the first showing only.
  virtual void FirstPlacement() {}

  HWND hwnd_ = nullptr;

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  LRESULT HandleMouse(UINT msg, LPARAM lp);
  /// Hands a mouse move at `screen` to the hints when it is over a disabled control.
  void RelayToDisabledControl(POINT screen);
  void FocusControl();
  HWND focus_to_restore_ = nullptr;
  HACCEL accelerators_ = nullptr;
  Font font_;
  Brush brush_;
  Color color_ = kBtnFace;
  HWND tips_ = nullptr;
  std::vector<Picture*> pictures_;
  Picture* pressed_picture_ = nullptr;
  bool shown_once_ = false;
  int modal_result_ = 0;
  bool in_modal_ = false;
};

/// Registers the window classes of the controls (once per process).
void RegisterClasses();

}  // namespace forms
