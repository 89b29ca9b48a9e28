// Version 2.0 patches (method 1): a 1084-byte header with the image size and a
// 1024-byte block of the image, records as in 1.0, and an optional FILE_ID.DIZ trailer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_io.h"
#include "veq_format.h"

namespace uVEQ2 {

inline constexpr std::int64_t kBlockOffset = veq_format::kImageBlockAt;  // image offset of the compared block
inline constexpr std::size_t kDizCapacity = veq_format::kDizShown;

/// Session part of version 2.0, filled by LoadHeader2 and kept until its next call.
extern unsigned char Header[veq_format::kHeaderSize2];
extern std::string PatchPath;
extern std::int64_t TotalSize;
extern std::int64_t PatchDataSize;
extern std::int64_t OverheadSize;   // header + trailer bytes
extern std::uint32_t DizLength;     // as stored in the trailer
extern unsigned char DizText[kDizCapacity];
extern std::size_t DizTextLength;   // bytes of DizText actually held (at most 3072)

/// Reads the header, the sizes and the trailer. False when the patch could not be
/// read (`plat::last_error_text()` says why).
bool LoadHeader2(plat::FileHandle& patch, const std::string& path);
/// ImageSize, the size of the image the patch was made for.
std::uint32_t ImageSize();
/// Looks for the trailer from the end of the file; true when one was found.
bool ReadDiz2(plat::FileHandle& patch);
/// Six lines, or eight with a trailer (UTF-8).
std::vector<std::string> PatchInfo2();

/// True when the image's size equals ImageSize (an image of 4 GiB or more never does).
bool CheckImageSize2(plat::FileHandle& image);
/// True when the 1024 image bytes at 37664 equal the header's block; an image too
/// short to hold the whole block fails.
bool CheckBinBlock2(plat::FileHandle& image);

/// Writes every record into the image; see ApplyPatch1.
bool ApplyPatch2(plat::FileHandle& patch, plat::FileHandle& image);

}  // namespace uVEQ2
