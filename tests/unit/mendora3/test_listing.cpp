// Loading patches and the information lines they list.
#include <gtest/gtest.h>

#include "patch_flow.h"
#include "uStd.h"
#include "uVEQ1.h"
#include "uVEQ2.h"
#include "uVEQ3.h"
#include "text.h"
#include "veq_builder.h"

using namespace veqtest;
using Lines = std::vector<std::string>;

namespace {

// Pads with zeros to the 50 bytes of the description field. resize counts bytes, so this suits
// ASCII text; accented letters take more bytes in UTF-8 and need their own padding sum.
std::string desc_line(const std::string& text) {
  std::string d = text;
  d.resize(50, '\0');
  return "Opis           : " + d;
}

// The checks are non-fatal, so the lines come back even when one fails, and callers that index
// into them rely on the load having worked.
Lines load_lines(const std::string& path) {
  auto r = patch_flow::LoadPatchFile(path);
  EXPECT_EQ(r.status, patch_flow::LoadStatus::Loaded) << path;
  EXPECT_EQ(uStd::PatchHandle, plat::kNoFile) << "the patch file stays closed after a load";
  return r.lines;
}

// The fields are offset, new data and undo bytes. The undo bytes take up space only in the patch
// built with records_with_undo; the sizes in the other tests leave them out.
const Rec kRecA{100, {1, 2, 3}, {9, 9, 9}};
const Rec kRecB{200, {4}, {8}};

}  // namespace

// The 1.0 header takes 56 bytes and a record takes 5 plus its data: (5 + 3) + (5 + 1) = 14, and 56
// + 14 = 70.
TEST(Listing, Worked70Byte10PatchWithTwoRecords) {
  Scratch s;
  auto p = s.write("a.veq", veq1({kRecA, kRecB}, "first patch"));
  ASSERT_EQ(s.read("a.veq").size(), 70u);
  EXPECT_EQ(load_lines(p), (Lines{"Ścieżka Pliku  : " + p, "Rozmiar Pliku  : 70 Bytes", "Enc. Metoda    : 0 (VEQ1.0)",
                                  desc_line("first patch"), "VEQ Patchdata  : 14 Bytes"}));
}

TEST(Listing, Worked1148Byte20PatchWithTwelveByteDiz) {
  Scratch s;
  V2 v;
  v.recs = {kRecA, kRecB};
  v.diz = true;
  v.diz_text = "Hello\r\nWorld";
  auto p = s.write("b.veq", veq2(v));
  ASSERT_EQ(s.read("b.veq").size(), 1148u);
  EXPECT_EQ(load_lines(p),
            (Lines{"Ścieżka Pliku  : " + p, "Rozmiar Pliku  : 1148 Bytes", "Enc. Metoda    : 1 (VEQ2.0)",
                   desc_line("v2 patch"), "VEQ Rozmiar    : 14 Bytes", "File_ID.diz    : Tak, pokaż   ...", "",
                   "Hello\r\nWorld"}));
  // Overhead is what isn't record data: the 1084-byte header, 38 fixed trailer bytes and the 12
  // bytes of text. 1148 - 1134 leaves the 14 bytes listed above.
  EXPECT_EQ(uVEQ2::OverheadSize, 1084 + 38 + 12);
}

// A 3.0 record takes 9 bytes plus its data, here stored with undo bytes of the same length: (9 + 3
// + 3) + (9 + 1 + 1) = 26. The file is 1084 + 26 + 36 fixed trailer bytes + 10 bytes of text =
// 1156.
TEST(Listing, Worked1156Byte30PatchWithUndoBlockAndDiz) {
  Scratch s;
  V3 v;
  v.block_check = 1;
  v.undo_flag = 1;
  v.records_with_undo = true;
  v.recs = {kRecA, kRecB};
  v.diz = true;
  v.diz_text = "0123456789";
  auto p = s.write("c.veq", veq3(v));
  ASSERT_EQ(s.read("c.veq").size(), 1156u);
  auto r = patch_flow::LoadPatchFile(p);
  EXPECT_TRUE(r.has_undo);
  EXPECT_EQ(r.lines, (Lines{"Ścieżka Pliku  : " + p, "Rozmiar Pliku  : 1156 Bytes", "Enc. Metoda    : 2 (VEQ3.0)",
                            "Undo Data      : Obecny  ", "Sprawdź Blok   : Włączony", "Typ Obrazu     : Normalny     ",
                            desc_line("v3 patch"), "VEQ Rozmiar    : 26 Bytes", "File_ID.diz    : Tak, pokaż   ...",
                            "", "0123456789"}));
  EXPECT_EQ(uVEQ3::HeaderSize, 1084);
}

TEST(Listing, Worked73Byte30PatchWithoutBlockOrTrailer) {
  Scratch s;
  V3 v;
  v.image_type = 1;
  v.recs = {{5, {1, 2, 3, 4}, {}}};
  auto p = s.write("d.veq", veq3(v));
  ASSERT_EQ(s.read("d.veq").size(), 73u);
  auto r = patch_flow::LoadPatchFile(p);
  EXPECT_FALSE(r.has_undo);
  EXPECT_EQ(r.lines, (Lines{"Ścieżka Pliku  : " + p, "Rozmiar Pliku  : 73 Bytes", "Enc. Metoda    : 2 (VEQ3.0)",
                            "Cofnąć Zapis   : Nie ", "Sprawdź Blok   : Wyłączony ", "Typ Obrazu     : GI Obraz ",
                            desc_line("v3 patch"), "VEQ Rozmiar    : 13 Bytes", "Plik_ID.diz    : Nie "}));
  // Without the check block the header is 60 bytes instead of 1084, so the file is 60 + 9 + 4 =
  // 73.
  EXPECT_EQ(uVEQ3::HeaderSize, 60);
}

TEST(Listing, ThirtyPatchWithUndoFlagTwoAndBlockCheckTwo) {
  Scratch s;
  V3 v;
  v.block_check = 2;
  v.undo_flag = 2;
  v.recs = {kRecA};
  auto r = patch_flow::LoadPatchFile(s.write("e.veq", veq3(v)));
  // A flag of 2 still sets has_undo, and a block check of 2 still gives the long header, yet both
  // information lines use the off wording. Code that needs these facts can't take them from the
  // listed text.
  EXPECT_TRUE(r.has_undo);
  EXPECT_EQ(r.lines[3], "Cofnąć Zapis   : Nie ");
  EXPECT_EQ(r.lines[4], "Sprawdź Blok   : Wyłączony ");
  EXPECT_EQ(uVEQ3::HeaderSize, 1084);
  EXPECT_EQ(uVEQ3::PatchDataSize, 9 + 3);
}

TEST(Listing, TwentyPatchWithEmptyDizAndWithoutTrailer) {
  Scratch s;
  V2 v;
  v.recs = {kRecB};
  v.diz = true;
  auto with = load_lines(s.write("f.veq", veq2(v)));
  // A trailer with empty text still adds three lines: the yes line, a blank one and the empty
  // text. Without a trailer a single no line stands in their place, which makes 6.
  EXPECT_EQ(with.size(), 8u);
  EXPECT_EQ(with[5], "File_ID.diz    : Tak, pokaż   ...");
  EXPECT_EQ(with[6], "");
  EXPECT_EQ(with[7], "");
  v.diz = false;
  auto without = load_lines(s.write("g.veq", veq2(v)));
  EXPECT_EQ(without.size(), 6u);
  EXPECT_EQ(without[5], "Plik_ID.diz    : Nie ");
}

// The last seven bytes look just like a 2.0 trailer of length 0, but in a 1.0 patch they count as
// record data: 5 + 7 = 12.
TEST(Listing, VersionOneEndingInDizHasNoTrailer) {
  Scratch s;
  auto p = s.write("h.veq", veq1({{0, {'D', 'I', 'Z', 0, 0, 0, 0}, {}}}));
  auto lines = load_lines(p);
  EXPECT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], "VEQ Patchdata  : 12 Bytes");
}

// The first literal is split after \xA3 because a hex escape takes in all the hex digits that
// follow, and the "a" of "atka" is one.
TEST(Listing, DescriptionIsFiftyCodePage1250Characters) {
  Scratch s;
  // "Łatka żółć" in code page 1250, then bytes the code page leaves undefined, then zeros.
  std::string d = "\xA3" "atka \xBF\xF3\xB3\xE6 \x81\x83\x88\x90\x98";
  auto lines = load_lines(s.write("i.veq", veq1({kRecB}, d)));
  std::string expected = "Łatka żółć \u0081\u0083\u0088\u0090\u0098";
  // Padding is counted in stored bytes: d holds 16, so 34 zeros follow, although the converted
  // text is 26 bytes long in UTF-8.
  expected.resize(expected.size() + 50 - d.size(), '\0');
  EXPECT_EQ(lines[3], "Opis           : " + expected);
}

TEST(Listing, TenLettersThenZerosGiveAFiftyCharacterDescription) {
  Scratch s;
  auto lines = load_lines(s.write("j.veq", veq1({kRecB}, "ABCDEFGHIJ")));
  // The zeros stay in the line, 17 bytes of label and 50 of field, so code that shows it has to
  // cut at the first zero itself.
  EXPECT_EQ(lines[3].size(), 17u + 50u);
  EXPECT_EQ(plat::cut_at_zero(lines[3]), "Opis           : ABCDEFGHIJ");
}

TEST(Listing, TenByteVersionOnePatchListsNegativePatchData) {
  Scratch s;
  auto lines = load_lines(s.write("k.veq", {'V', 'E', 'Q', 0, 0, 0, 1, 2, 3, 4}));
  // The 56 header bytes are subtracted without a floor at zero: 10 - 56 = -46.
  EXPECT_EQ(lines[4], "VEQ Patchdata  : -46 Bytes");
  EXPECT_EQ(uVEQ1::Header[10], 0) << "bytes past a short file read as zero";
}

TEST(Listing, LoadingAnotherVersionKeepsTheEarlierVersionsPart) {
  Scratch s;
  V2 v;
  v.recs = {kRecA};
  v.diz = true;
  v.diz_text = "two";
  auto p2 = s.write("l.veq", veq2(v));
  load_lines(p2);
  // This load fills the 1.0 state only. The 2.0 path, data size (5 + 3 = 8) and text length must
  // still be those of the load before it.
  load_lines(s.write("m.veq", veq1({kRecB})));
  EXPECT_EQ(uVEQ2::PatchPath, p2);
  EXPECT_EQ(uVEQ2::PatchDataSize, 8);
  EXPECT_EQ(uVEQ2::DizLength, 3u);
}

TEST(Listing, LongDizListsItsFirst3072BytesAndKeepsTheStoredLength) {
  Scratch s;
  V3 v;
  v.recs = {kRecA};
  v.diz = true;
  v.diz_text = std::string(3000, 'a') + std::string(1000, 'b');
  auto lines = load_lines(s.write("n.veq", veq3(v)));
  EXPECT_EQ(lines.back(), std::string(3000, 'a') + std::string(72, 'b'));
  EXPECT_EQ(uVEQ3::DizLength, 4000);
  // The stored length of 4000 goes into the subtraction, not the 3072 bytes listed; otherwise the
  // result would be 928 too large.
  EXPECT_EQ(uVEQ3::PatchDataSize, 12);
}

TEST(Listing, DizThatWouldBeginBeforeTheFileListsEmptyAndIsClearedOnReload) {
  Scratch s;
  V2 v;
  v.recs = {kRecA};
  v.diz = true;
  v.diz_text = "earlier text";
  // This load leaves text behind on purpose, so that a reload which failed to clear it would show
  // it in lines[7].
  load_lines(s.write("o.veq", veq2(v)));
  Bytes bad = veq2(V2{});
  // The four length bytes read as 65535, low byte first.
  bad.insert(bad.end(), {'D', 'I', 'Z', 0xFF, 0xFF, 0, 0});  // a length far beyond the file
  auto lines = load_lines(s.write("p.veq", bad));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[7], "");
  EXPECT_LT(uVEQ2::PatchDataSize, 0);
}

TEST(Listing, RefusedFilesLeaveTheSessionAlone) {
  Scratch s;
  load_lines(s.write("good.veq", veq1({kRecA})));
  // The method is byte 5 of the file, so the five-byte file has the right mark but no method at
  // all.
  struct Case {
    const char* name;
    Bytes bytes;
    patch_flow::LoadStatus status;
  } cases[] = {
      {"lower.veq", {'v', 'e', 'q', 0, 0, 0, 0, 0}, patch_flow::LoadStatus::NotVeq},
      {"two.veq", {'V', 'E'}, patch_flow::LoadStatus::NotVeq},
      {"method3.veq", {'V', 'E', 'Q', 0, 0, 3, 0, 0}, patch_flow::LoadStatus::UnknownMethod},
      {"nomethod.veq", {'V', 'E', 'Q', 0, 0}, patch_flow::LoadStatus::UnknownMethod},
  };
  for (const auto& c : cases) {
    auto r = patch_flow::LoadPatchFile(s.write(c.name, c.bytes));
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(uStd::PatchHandle, plat::kNoFile) << c.name;
  }
  EXPECT_EQ(patch_flow::LoadPatchFile(s.path("missing.veq")).status, patch_flow::LoadStatus::CantOpen);
  EXPECT_EQ(patch_flow::LoadPatchFile(s.path("")).status, patch_flow::LoadStatus::CantOpen) << "a folder";
  // None of the refused loads may touch the path that the good load left behind.
  EXPECT_EQ(uVEQ1::PatchPath, s.path("good.veq"));
}

TEST(Listing, PatchOfMoreThanTwoGibibytesListsItsTrueSize) {
  Scratch s;
  auto p = s.write("big.veq", veq1({kRecA}));
  // 2^31 + 10 is more than a signed 32-bit size can hold. Less the 56 header bytes it gives the
  // 2147483602 expected below.
  std::filesystem::resize_file(s.fs("big.veq"), (std::uint64_t{1} << 31) + 10);
  auto lines = load_lines(p);
  EXPECT_EQ(lines[1], "Rozmiar Pliku  : 2147483658 Bytes");
  EXPECT_EQ(lines[4], "VEQ Patchdata  : 2147483602 Bytes");
}
