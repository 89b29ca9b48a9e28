// Version 1.0 patches (method 0): a 56-byte header and records of
// 4-byte unsigned offset, 1-byte length and data, to the end of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_io.h"
#include "veq_format.h"

namespace uVEQ1 {

/// Session part of version 1.0, filled by LoadHeader1 and kept until its next call.
extern unsigned char Header[veq_format::kHeaderSize1];
extern std::string PatchPath;
extern std::int64_t TotalSize;      // T
extern std::int64_t PatchDataSize;  // T - 56; negative for a file shorter than its header

/// Reads the header (missing bytes of a short file read as zero) and the sizes.
/// False when the patch could not be read (`plat::last_error_text()` says why).
bool LoadHeader1(plat::FileHandle& patch, const std::string& path);

/// The five information lines (UTF-8) of the loaded patch.
std::vector<std::string> PatchInfo1();

/// Writes every record into the image. False after an error shown through the
/// error hook; see records::Run for what is refused before any write.
bool ApplyPatch1(plat::FileHandle& patch, plat::FileHandle& image);

}  // namespace uVEQ1
