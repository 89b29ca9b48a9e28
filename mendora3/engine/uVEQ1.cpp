/*
 * Loads a version 1.0 patch's header and sizes into globals, lists them as text and passes the
 * records to the shared runner. LoadHeader1 must come before PatchInfo1, which reads only those
 * globals.
 */
#include "uVEQ1.h"

#include "header_io.h"
#include "records.h"
#include "uStd.h"

namespace uVEQ1 {

unsigned char Header[veq_format::kHeaderSize1];
std::string PatchPath;
std::int64_t TotalSize = 0;
std::int64_t PatchDataSize = 0;

bool LoadHeader1(plat::FileHandle& patch, const std::string& path) {
  const bool read = header_io::ReadHeader(patch, Header, sizeof Header);
  TotalSize = header_io::TotalSizeOf(patch);
  // Can go below zero: a 50-byte file gives 50 - 56 = -6.
  PatchDataSize = TotalSize - veq_format::kHeaderSize1;
  PatchPath = path;
  return read;
}

std::vector<std::string> PatchInfo1() {
  return {
      "Ścieżka Pliku  : " + PatchPath,
      "Rozmiar Pliku  : " + std::to_string(TotalSize) + " Bytes",
      "Enc. Metoda    : 0 (VEQ1.0)",
      "Opis           : " + header_io::Description(Header),
      "VEQ Patchdata  : " + std::to_string(PatchDataSize) + " Bytes",
  };
}

bool ApplyPatch1(plat::FileHandle& patch, plat::FileHandle& image) {
  records::Layout layout;
  // The arguments are the method number and the direction, false meaning apply.
  if (!records::LoadedLayout(0, false, layout)) {
    uStd::ShowError(uStd::Failure::NoPatchData);
    return false;
  }
  return records::Run(patch, image, layout);
}

}  // namespace uVEQ1
