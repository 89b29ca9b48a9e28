/*
 * Loads a version 2.0 patch into globals, compares an image with the size and block stored in its
 * header, and passes the records to the shared runner. LoadHeader2 comes first, since the listing
 * and both checks read what it stored. The checks are separate from ApplyPatch2, which does not
 * call them, so a caller that wants them must run them itself.
 */
#include "uVEQ2.h"

#include "header_io.h"
#include "records.h"
#include "text.h"
#include "uStd.h"

namespace uVEQ2 {

unsigned char Header[veq_format::kHeaderSize2];
std::string PatchPath;
std::int64_t TotalSize = 0;
std::int64_t PatchDataSize = 0;
std::int64_t OverheadSize = 0;
std::uint32_t DizLength = 0;
unsigned char DizText[kDizCapacity];
std::size_t DizTextLength = 0;

bool LoadHeader2(plat::FileHandle& patch, const std::string& path) {
  const bool read = header_io::ReadHeader(patch, Header, sizeof Header);
  TotalSize = header_io::TotalSizeOf(patch);
  // Provisional: everything after the header counts as records until ReadDiz2 finds a trailer and
  // lowers it. TotalSize must also be set before that call, which searches from it.
  PatchDataSize = TotalSize - veq_format::kHeaderSize2;
  PatchPath = path;
  ReadDiz2(patch);
  return read;
}

std::uint32_t ImageSize() {
  return static_cast<std::uint32_t>(header_io::LittleEndian(Header + veq_format::kImageSizeAt, 4));
}

bool ReadDiz2(plat::FileHandle& patch) {
  DizLength = 0;
  OverheadSize = 0;
  DizTextLength = 0;  // a listing never shows an earlier patch's text
  std::uint64_t length = 0;
  bool found = header_io::ReadTrailer(patch, TotalSize, veq_format::kDizLengthSize2, length, DizText, kDizCapacity,
                                      DizTextLength);
  DizLength = static_cast<std::uint32_t>(length);
  // Without a trailer the overhead is the header alone, and PatchDataSize keeps the value
  // LoadHeader2 gave it.
  OverheadSize = veq_format::kHeaderSize2;
  if (!found) return false;
  OverheadSize = veq_format::kHeaderSize2 + veq_format::TrailerSize(DizLength, veq_format::kDizLengthSize2);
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
  // The sizes differ only after ReadDiz2 has subtracted a trailer, so this comparison serves as
  // the "trailer found" flag.
  if (TotalSize - veq_format::kHeaderSize2 == PatchDataSize) {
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
  // The stored size is widened rather than the file size narrowed: cut to 32 bits, an image of
  // 4294967396 bytes would pass for one of 100.
  return size >= 0 && size == static_cast<std::int64_t>(ImageSize());
}

bool CheckBinBlock2(plat::FileHandle& image) {
  return header_io::BlockMatches(image, kBlockOffset, Header + veq_format::kBlockAt);
}

bool ApplyPatch2(plat::FileHandle& patch, plat::FileHandle& image) {
  records::Layout layout;
  if (!records::LoadedLayout(1, false, layout)) {
    uStd::ShowError(uStd::Failure::NoPatchData);
    return false;
  }
  return records::Run(patch, image, layout);
}

}  // namespace uVEQ2
