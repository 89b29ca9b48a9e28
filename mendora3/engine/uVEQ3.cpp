#include "uVEQ3.h"

#include "header_io.h"
#include "messages.h"
#include "records.h"
#include "text.h"
#include "uStd.h"

namespace uVEQ3 {

unsigned char Header[1084];
std::string PatchPath;
std::int64_t TotalSize = 0;
std::int64_t PatchDataSize = 0;
std::int64_t HeaderSize = 0;
std::int64_t OverheadSize = 0;
std::uint16_t DizLength = 0;
unsigned char DizText[kDizCapacity];
std::size_t DizTextLength = 0;

namespace {
unsigned char ImageType() { return Header[56]; }
unsigned char BlockCheck() { return Header[57]; }
unsigned char UndoFlag() { return Header[58]; }
}  // namespace

void LoadHeader3(plat::FileHandle& patch, const std::string& path) {
  // Always 1084 bytes, also for a 60-byte header: the rest is then record bytes, never used.
  header_io::ReadHeader(patch, Header, sizeof Header);
  TotalSize = header_io::TotalSizeOf(patch);
  HeaderSize = BlockCheck() == 0 ? 60 : 1084;
  PatchDataSize = TotalSize - HeaderSize;
  PatchPath = path;
  ReadDiz3(patch);
}

bool ReadDiz3(plat::FileHandle& patch) {
  DizLength = 0;
  OverheadSize = 0;
  DizTextLength = 0;
  std::uint64_t length = 0;
  bool found = header_io::ReadTrailer(patch, TotalSize, 2, length, DizText, kDizCapacity, DizTextLength);
  DizLength = static_cast<std::uint16_t>(length);
  OverheadSize = HeaderSize;
  if (!found) return false;
  OverheadSize = HeaderSize + 18 + 16 + 2 + DizLength;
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
    lines.push_back(plat::cp1250_to_utf8(std::string_view(reinterpret_cast<const char*>(DizText), DizTextLength)));
  }
  return lines;
}

bool CheckBinBlock3(plat::FileHandle& image) {
  if (BlockCheck() != 1) return true;
  return header_io::BlockMatches(image, ImageType() == 1 ? kBlockOffsetGI : kBlockOffsetNormal, Header + 60);
}

bool ApplyPatch3(plat::FileHandle& patch, plat::FileHandle& image) {
  // The window has already set the hourglass cursor for the whole apply.
  if (PatchDataSize <= 0) {
    uStd::ShowError(msg::kNoPatchData);
    return false;
  }
  const bool with_undo = UndoFlag() == 1;
  return records::Run(patch, image, {8, with_undo, false, HeaderSize, TotalSize - OverheadSize + HeaderSize});
}

bool UndoPatch3(plat::FileHandle& patch, plat::FileHandle& image) {
  if (PatchDataSize <= 0) {
    uStd::ShowError(msg::kNoPatchData);
    return false;
  }
  return records::Run(patch, image, {8, true, true, HeaderSize, TotalSize - OverheadSize + HeaderSize});
}

}  // namespace uVEQ3
