// Loading and listing a patch of any bytes: never a crash, a hang or a read
// outside a buffer, and the listing always has the shape of its version.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../fuzz_files.h"
#include "patch_flow.h"
#include "uStd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz_files::write_file("patch.veq", data, size);
  auto result = patch_flow::LoadPatchFile(path);
  if (uStd::PatchHandle != plat::kNoFile) std::abort();  // a load never leaves the file open
  if (result.status == patch_flow::LoadStatus::Loaded) {
    std::size_t n = result.lines.size();
    bool shape_ok = (result.method == 0 && n == 5) || (result.method == 1 && (n == 6 || n == 8)) ||
                    (result.method == 2 && (n == 9 || n == 11));
    if (!shape_ok) std::abort();
  }
  return 0;
}
