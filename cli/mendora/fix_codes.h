// --fix-codes: the raw sectors an apply touched, and the rebuild of their EDC and
// ECC with the regenerator's sector codec. Lives in the command line, so neither
// engine needs the other.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "file_io.h"

namespace mcli {

/// True when the image begins with a raw Mode 1 or Mode 2 sector (the regenerator's detection).
bool is_raw_cd_image(plat::FileHandle image);

/// The 2352-byte sectors that written byte ranges fall in.
class TouchedSectors {
 public:
  /// Notes `length` bytes written at `offset`.
  void Add(std::int64_t offset, std::int64_t length);

  /// Rebuilds the codes of every touched whole sector of `image` that is Mode 1,
  /// Mode 2 Form 1, or Form 2 with a stored EDC (a zero EDC means none, and is left
  /// alone); other sectors and a trailing part sector are not touched. Counts them
  /// in `rebuilt`. False with `reason` set on a read or write error.
  bool Rebuild(plat::FileHandle image, std::int64_t& rebuilt, std::string& reason, bool& write_failed);

 private:
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges_;  // sector numbers from 0, both ends included
};

}  // namespace mcli
