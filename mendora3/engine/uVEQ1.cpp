#include "uVEQ1.h"

#include "header_io.h"
#include "messages.h"
#include "records.h"
#include "uStd.h"

namespace uVEQ1 {

unsigned char Header[56];
std::string PatchPath;
std::int64_t TotalSize = 0;
std::int64_t PatchDataSize = 0;

void LoadHeader1(plat::FileHandle& patch, const std::string& path) {
  header_io::ReadHeader(patch, Header, sizeof Header);
  TotalSize = header_io::TotalSizeOf(patch);
  PatchDataSize = TotalSize - 56;
  PatchPath = path;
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
  if (PatchDataSize <= 0) {
    uStd::ShowError(msg::kNoPatchData);
    return false;
  }
  return records::Run(patch, image, {4, false, false, 56, TotalSize});
}

}  // namespace uVEQ1
