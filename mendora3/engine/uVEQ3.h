// Version 3.0 patches (method 2): image type, block switch, undo switch, an
// optional block, records with 8-byte signed offsets and, with undo data, the
// bytes each record overwrites; an optional FILE_ID.DIZ trailer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_io.h"
#include "veq_format.h"

namespace uVEQ3 {

inline constexpr std::int64_t kBlockOffsetGI = veq_format::kImageBlockAtGI;
inline constexpr std::int64_t kBlockOffsetNormal = veq_format::kImageBlockAt;
inline constexpr std::size_t kDizCapacity = veq_format::kDizShown;

/// Session part of version 3.0, filled by LoadHeader3 and kept until its next call.
extern unsigned char Header[veq_format::kLongHeaderSize3];
extern std::string PatchPath;
extern std::int64_t TotalSize;
extern std::int64_t PatchDataSize;
extern std::int64_t HeaderSize;     // 60 or 1084
extern std::int64_t OverheadSize;
extern std::uint16_t DizLength;
extern unsigned char DizText[kDizCapacity];
extern std::size_t DizTextLength;

/// Reads the header, the sizes and the trailer. False when the patch could not be
/// read (`plat::last_error_text()` says why).
bool LoadHeader3(plat::FileHandle& patch, const std::string& path);
/// The header's switches, as the patch holds them.
std::uint8_t ImageType();
std::uint8_t BlockCheck();
std::uint8_t UndoFlag();
/// The image offset of the compared block: 32928 for a GI image, else 37664.
std::int64_t BlockOffset();
bool ReadDiz3(plat::FileHandle& patch);
/// True when UndoFlag (header byte 58) is nonzero.
bool HasUndo3();
/// Nine lines, or eleven with a trailer (UTF-8).
std::vector<std::string> PatchInfo3();

/// True when BlockCheck is not 1 (without touching the image), or when the 1024
/// image bytes at the offset ImageType chooses equal the block.
bool CheckBinBlock3(plat::FileHandle& image);

/// Applies the records: 9 + n bytes each, or 9 + 2n when UndoFlag is exactly 1.
bool ApplyPatch3(plat::FileHandle& patch, plat::FileHandle& image);
/// Writes each record's undo bytes back; always reads 9 + 2n-byte records.
bool UndoPatch3(plat::FileHandle& patch, plat::FileHandle& image);

}  // namespace uVEQ3
