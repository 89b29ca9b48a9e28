// The About box: a borderless picture with one link label on it that opens
// the makers' web page. Made hidden at start and shown modally, every time the
// same form, by the main form's About button.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "forms.h"

namespace uAbout {

/// The makers' web page, in full: what the link opens.
inline constexpr std::string_view kWebAddress = "https://example.org/mendora";

/// The same address without its scheme, as the label shows it: the full one
/// does not fit the 144-pixel label (and the regenerator's labels look alike).
inline constexpr std::string_view kWebAddressShown = kWebAddress.substr(kWebAddress.find("://") + 3);

/// How the link opens the page: the shell's verb on the address, with an owner
/// window. Replaceable so tests can see the call without a browser; an empty
/// one restores the shell's.
using ShellOpen = std::function<void(HWND owner, const std::wstring& verb, const std::wstring& file)>;
void SetShellOpen(ShellOpen open);

class TfrmAbout : public forms::Form {
 public:
  TfrmAbout();
  ~TfrmAbout() override;

  forms::Picture aboutImage;
  forms::Label lblWeb;

  void FormShow();
  void lblWebMouseMove();
  void aboutImageMouseMove();
  void lblWebClick();
  void aboutImageClick();

 protected:
  void DoShow() override { FormShow(); }
  void FirstPlacement() override;
};

extern TfrmAbout* frmAbout;

}  // namespace uAbout
