/*
 * Loads a version 3.0 patch into globals, optionally compares one block of the image, and runs the
 * records forwards or as an undo. The header's switch bytes steer the rest: one sets the header's
 * length, and with it where the records start, another the block's place in the image. LoadHeader3
 * must therefore run before the other functions here, and the caller decides whether to call
 * CheckBinBlock3 before applying.
 */
#include "uVEQ3.h"

#include "header_io.h"
#include "records.h"
#include "text.h"
#include "uStd.h"

namespace uVEQ3 {

unsigned char Header[veq_format::kLongHeaderSize3];
std::string PatchPath;
std::int64_t TotalSize = 0;
std::int64_t PatchDataSize = 0;
std::int64_t HeaderSize = 0;
std::int64_t OverheadSize = 0;
std::uint16_t DizLength = 0;
unsigned char DizText[kDizCapacity];
std::size_t DizTextLength = 0;

std::uint8_t ImageType() { return Header[veq_format::kImageTypeAt]; }
std::uint8_t BlockCheck() { return Header[veq_format::kBlockCheckAt]; }
std::uint8_t UndoFlag() { return Header[veq_format::kUndoFlagAt]; }
std::int64_t BlockOffset() { return ImageType() == 1 ? kBlockOffsetGI : kBlockOffsetNormal; }

bool LoadHeader3(plat::FileHandle& patch, const std::string& path) {
  // Always the long header's size, also for a short header: the rest is then record bytes, never used.
  const bool read = header_io::ReadHeader(patch, Header, sizeof Header);
  TotalSize = header_io::TotalSizeOf(patch);
  // Only 0 means the short header; any other value means the long one. This must precede ReadDiz3,
  // which builds OverheadSize from HeaderSize.
  HeaderSize = BlockCheck() == 0 ? veq_format::kShortHeaderSize3 : veq_format::kLongHeaderSize3;
  PatchDataSize = TotalSize - HeaderSize;
  PatchPath = path;
  ReadDiz3(patch);
  return read;
}

bool ReadDiz3(plat::FileHandle& patch) {
  DizLength = 0;
  OverheadSize = 0;
  DizTextLength = 0;
  std::uint64_t length = 0;
  bool found = header_io::ReadTrailer(patch, TotalSize, veq_format::kDizLengthSize3, length, DizText, kDizCapacity,
                                      DizTextLength);
  DizLength = static_cast<std::uint16_t>(length);
  OverheadSize = HeaderSize;
  // PatchDataSize is left as LoadHeader3 set it, which PatchInfo3 takes to mean that there is no
  // trailer.
  if (!found) return false;
  OverheadSize = HeaderSize + veq_format::TrailerSize(DizLength, veq_format::kDizLengthSize3);
  PatchDataSize = TotalSize - OverheadSize;
  return true;
}

bool HasUndo3() { return UndoFlag() != 0; }

std::vector<std::string> PatchInfo3() {
  std::vector<std::string> lines = {
      "Ścieżka Pliku  : " + PatchPath,
      "Rozmiar Pliku  : " + std::to_string(TotalSize) + " Bytes",
      "Enc. Metoda    : 2 (VEQ3.0)",
      UndoFlag() == 1 ? "Undo Data      : Obecny  " : "Cofnąć Zapis   : Nie ",
      BlockCheck() == 1 ? "Sprawdź Blok   : Włączony" : "Sprawdź Blok   : Wyłączony ",
      ImageType() == 1 ? "Typ Obrazu     : GI Obraz " : "Typ Obrazu     : Normalny     ",
      "Opis           : " + header_io::Description(Header),
      "VEQ Rozmiar    : " + std::to_string(PatchDataSize) + " Bytes",
  };
  if (TotalSize - HeaderSize == PatchDataSize) {
    lines.push_back("Plik_ID.diz    : Nie ");
  } else {
    lines.push_back("File_ID.diz    : Tak, pokaż   ...");
    lines.push_back("");
    // The length is passed explicitly because the text may fill the whole buffer, with no
    // terminating zero.
    lines.push_back(plat::cp1250_to_utf8(std::string_view(reinterpret_cast<const char*>(DizText), DizTextLength)));
  }
  return lines;
}

bool CheckBinBlock3(plat::FileHandle& image) {
  // Stricter than the header length test: a switch value of 2 gives a long header, yet its block
  // is not compared.
  if (BlockCheck() != 1) return true;
  return header_io::BlockMatches(image, BlockOffset(), Header + veq_format::kBlockAt);
}

bool ApplyPatch3(plat::FileHandle& patch, plat::FileHandle& image) {
  // The window has already set the hourglass cursor for the whole apply.
  records::Layout layout;
  if (!records::LoadedLayout(2, false, layout)) {
    uStd::ShowError(uStd::Failure::NoPatchData);
    return false;
  }
  return records::Run(patch, image, layout);
}

bool UndoPatch3(plat::FileHandle& patch, plat::FileHandle& image) {
  records::Layout layout;
  // True selects the undo layout, in which every record is read with its overwritten bytes. This
  // function does not test UndoFlag itself, so ask HasUndo3 first: records without undo bytes
  // would be walked at the wrong stride.
  if (!records::LoadedLayout(2, true, layout)) {
    uStd::ShowError(uStd::Failure::NoPatchData);
    return false;
  }
  return records::Run(patch, image, layout);
}

}  // namespace uVEQ3
