#include "uVEQ2.h"

#include "header_io.h"
#include "messages.h"
#include "records.h"
#include "text.h"
#include "uStd.h"

namespace uVEQ2 {

unsigned char Header[1084];
std::string PatchPath;
std::int64_t TotalSize = 0;
std::int64_t PatchDataSize = 0;
std::int64_t OverheadSize = 0;
std::uint32_t DizLength = 0;
unsigned char DizText[kDizCapacity];
std::size_t DizTextLength = 0;

void LoadHeader2(plat::FileHandle& patch, const std::string& path) {
  header_io::ReadHeader(patch, Header, sizeof Header);
  TotalSize = header_io::TotalSizeOf(patch);
  PatchDataSize = TotalSize - 1084;
  PatchPath = path;
  ReadDiz2(patch);
}

bool ReadDiz2(plat::FileHandle& patch) {
  DizLength = 0;
  OverheadSize = 0;
  DizTextLength = 0;  // a listing never shows an earlier patch's text
  std::uint64_t length = 0;
  bool found = header_io::ReadTrailer(patch, TotalSize, 4, length, DizText, kDizCapacity, DizTextLength);
  DizLength = static_cast<std::uint32_t>(length);
  OverheadSize = 1084;
  if (!found) return false;
  OverheadSize = 1084 + 18 + 16 + 4 + static_cast<std::int64_t>(DizLength);
  PatchDataSize = TotalSize - OverheadSize;
  return true;
}

std::vector<std::string> PatchInfo2() {
  std::vector<std::string> lines = {
      "Ścieżka Pliku  : " + PatchPath,
      "Rozmiar Pliku  : " + std::to_string(TotalSize) + " Bytes",
      "Enc. Metoda    : 1 (VEQ2.0)",
      "Opis           : " + header_io::Description(Header),
      "VEQ Rozmiar    : " + std::to_string(PatchDataSize) + " Bytes",
  };
  if (TotalSize - 1084 == PatchDataSize) {
    lines.push_back("Plik_ID.diz    : Nie ");
  } else {
    lines.push_back("File_ID.diz    : Tak, pokaż   ...");
    lines.push_back("");
    lines.push_back(plat::cp1250_to_utf8(std::string_view(reinterpret_cast<const char*>(DizText), DizTextLength)));
  }
  return lines;
}

bool CheckImageSize2(plat::FileHandle& image) {
  std::int64_t size = plat::file_size(image);
  return size >= 0 && size == static_cast<std::int64_t>(header_io::LittleEndian(Header + 56, 4));
}

bool CheckBinBlock2(plat::FileHandle& image) { return header_io::BlockMatches(image, kBlockOffset, Header + 60); }

bool ApplyPatch2(plat::FileHandle& patch, plat::FileHandle& image) {
  if (PatchDataSize <= 0) {
    uStd::ShowError(msg::kNoPatchData);
    return false;
  }
  return records::Run(patch, image, {4, false, false, 1084, TotalSize - OverheadSize + 1084});
}

}  // namespace uVEQ2
