// Text conversion: UTF-8 <-> UTF-16 (astral characters and broken input) and
// code page 1250 against the system's own converter.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

// Copies unit by unit without joining surrogates. Where wchar_t has 32 bits, a pair still takes
// two elements, and that is the form the conversions are held to on every platform.
std::wstring units(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// The system's reading of one code page 1250 byte as UTF-16; empty when the
// system calls the byte undefined; nothing when it has no such converter.
std::optional<std::wstring> system_cp1250(unsigned char byte) {
#ifdef _WIN32
  const char in = static_cast<char>(byte);
  wchar_t out[4] = {};
  int n = MultiByteToWideChar(1250, MB_ERR_INVALID_CHARS, &in, 1, out, 4);
  // The flag above makes the call fail with 0 for a byte it can't map, which gives the empty
  // string.
  return std::wstring(out, n > 0 ? n : 0);
#else
  // Naming the byte order keeps a byte order mark out of the output.
  iconv_t cd = iconv_open("UTF-16LE", "CP1250");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in = static_cast<char>(byte);
  char out[8] = {};
  char* inp = &in;
  char* outp = out;
  std::size_t in_left = 1, out_left = sizeof out;
  std::size_t r = iconv(cd, &inp, &in_left, &outp, &out_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return L"";
  std::wstring w;
  // iconv moves outp past what it wrote, so it marks the end. The low byte comes first: AC 20
  // becomes 0x20AC, the euro sign.
  for (char* p = out; p + 1 < outp; p += 2)
    w += static_cast<wchar_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
  return w;
#endif
}

}  // namespace

TEST(Text, Utf8AndUtf16RoundTrip) {
  // Astral pairs can be checked by hand: 0x1D11E less 0x10000 is 0xD11E; its upper bits, 0x34,
  // added to 0xD800 give 0xD834, and its lower ten, 0x11E, added to 0xDC00 give 0xDD1E.
  struct Case {
    const char* utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"plain ASCII ~", u"plain ASCII ~"},
      {"zażółć gęślą jaźń", u"zażółć gęślą jaźń"},
      {"日本語 €", u"日本語 €"},
      {"\xF0\x9D\x84\x9E", {0xD834, 0xDD1E}},       // U+1D11E, the first astral plane
      {"a\xF0\x9F\x98\x80z", {'a', 0xD83D, 0xDE00, 'z'}},  // U+1F600 between two letters
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},       // U+10FFFF, the last character
      {"\xEF\xBF\xBF\xC2\x80", {0xFFFF, 0x0080}},   // the edges of the 3- and 2-byte forms
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(plat::utf8_to_wide(c.utf8), units(c.utf16));
    EXPECT_EQ(plat::wide_to_utf8(units(c.utf16)), c.utf8);
  }
  // The length is given because a plain literal would end at the zero; the conversions must carry
  // it through.
  const std::string with_zero("a\0b", 3);
  EXPECT_EQ(plat::wide_to_utf8(plat::utf8_to_wide(with_zero)), with_zero);
}

TEST(Text, BrokenInputBecomesReplacementCharacters) {
  const char16_t R = 0xFFFD;
  // The number of replacements is part of the rule. A complete but forbidden sequence becomes one,
  // as C0 80 does, while one cut by the end gives one for each byte left: E6 97 becomes two.
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  } to_wide[] = {
      {"a lone continuation byte", "a\x80z", {'a', R, 'z'}},
      {"a sequence cut by the end", "a\xE6\x97", {'a', R, R}},
      {"a sequence cut by a letter", "\xE6z", {R, 'z'}},
      {"an overlong zero", "\xC0\x80", {R}},
      {"an overlong slash", "\xE0\x80\xAF", {R}},
      {"an encoded surrogate", "\xED\xA0\x80", {R}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {R}},
      {"a byte no sequence starts with", "\xFF", {R}},
  };
  for (const Case& c : to_wide) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plat::utf8_to_wide(c.utf8), units(c.utf16));
  }
  // An unpaired surrogate becomes the three bytes EF BF BD. Of two high ones in a row only the
  // first is lost; the second still pairs with the low one after it.
  struct Back {
    const char* what;
    std::u16string utf16;
    std::string utf8;
  } to_utf8[] = {
      {"a high surrogate alone", {'a', 0xD800, 'z'}, "a\xEF\xBF\xBDz"},
      {"a high surrogate at the end", {'a', 0xD83D}, "a\xEF\xBF\xBD"},
      {"a low surrogate alone", {0xDC00}, "\xEF\xBF\xBD"},
      {"two high surrogates", {0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Back& c : to_utf8) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plat::wide_to_utf8(units(c.utf16)), c.utf8);
  }
}

TEST(Text, CodePage1250MatchesTheSystemTable) {
  // These five bytes take the lenient branch below; the other 251 must match the system's
  // converter exactly.
  const std::string undefined = "\x81\x83\x88\x90\x98";
  for (int b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    SCOPED_TRACE(b);
    const std::string ours = plat::cp1250_to_utf8(std::string(1, static_cast<char>(byte)));
    const std::optional<std::wstring> converted = system_cp1250(byte);
    // Has to stop the test, since the value is taken out of the optional on the next line.
    ASSERT_TRUE(converted.has_value()) << "the system has no code page 1250 converter";
    const std::wstring& system = *converted;
    if (undefined.find(static_cast<char>(byte)) != std::string::npos) {
      // Undefined in the code page: the C1 control of the same number, as Windows' own
      // table gives it; stricter converters refuse the byte.
      EXPECT_EQ(plat::utf8_to_wide(ours), std::wstring(1, static_cast<wchar_t>(byte)));
      EXPECT_TRUE(system.empty() || system == std::wstring(1, static_cast<wchar_t>(byte)));
    } else {
      EXPECT_EQ(plat::utf8_to_wide(ours), system);
    }
  }
  // A whole sentence with its expected text written out, so this check does not depend on the
  // system's converter.
  EXPECT_EQ(plat::cp1250_to_utf8("Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1 \x80\xff"), "Zażółć gęślą jaźń €˙");
  EXPECT_EQ(plat::cp1250_to_utf8(std::string("a\0b", 3)), std::string("a\0b", 3)) << "zeros stay";
}

TEST(Text, CutAtZero) {
  // The explicit length keeps the zero and what follows it inside the view, so that there is
  // something to cut.
  EXPECT_EQ(plat::cut_at_zero(std::string_view("ab\0cd", 5)), "ab");
  EXPECT_EQ(plat::cut_at_zero("abc"), "abc");
  EXPECT_EQ(plat::cut_at_zero(std::string_view("\0", 1)), "");
}
