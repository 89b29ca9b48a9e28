// Text conversion: UTF-8 inside the programs, UTF-16 at the Win32 boundary, and
// code page 1250 for the bytes that patch files hold as text.
#pragma once

#include <string>
#include <string_view>

namespace plat {

/// Decodes bytes of Windows code page 1250 into UTF-8, one character per byte.
/// Zero bytes stay in the result as U+0000. The five bytes the code page leaves
/// undefined (0x81, 0x83, 0x88, 0x90, 0x98) become U+0081 ... U+0098, as
/// Windows converts them, so Linux and Windows show the same characters.
std::string cp1250_to_utf8(std::string_view bytes);

/// True when `bytes` are well-formed UTF-8: no stray or missing continuation
/// bytes, no overlong forms, no UTF-16 surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view bytes);

/// Decodes bytes of the system's ANSI code page into UTF-8: on Windows the code
/// page GetACP names (through MultiByteToWideChar), elsewhere code page 1250, the
/// one the patcher's texts are in. For text that tools save in the ANSI code page.
std::string ansi_to_utf8(std::string_view bytes);

/// Cuts a line at its first zero character, as the patcher's panel shows it.
std::string_view cut_at_zero(std::string_view line);

/// UTF-8 <-> UTF-16 (wchar_t on Windows; on POSIX wchar_t is wider but holds the
/// same code units, so the functions are usable in portable tests too).
/// Invalid UTF-8 sequences become U+FFFD.
std::wstring utf8_to_wide(std::string_view utf8);
std::string wide_to_utf8(std::wstring_view wide);

}  // namespace plat
