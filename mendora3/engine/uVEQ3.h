// Version 3.0 patches (method 2): image type, block switch, undo switch, an
// optional block, records with 8-byte signed offsets and, with undo data, the
// bytes each record overwrites; an optional FILE_ID.DIZ trailer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_io.h"

namespace uVEQ3 {

inline constexpr std::int64_t kBlockOffsetGI = 32928;
inline constexpr std::int64_t kBlockOffsetNormal = 37664;
inline constexpr std::size_t kDizCapacity = 3072;

/// Session part of version 3.0, filled by LoadHeader3 and kept until its next call.
extern unsigned char Header[1084];
extern std::string PatchPath;
extern std::int64_t TotalSize;
extern std::int64_t PatchDataSize;
extern std::int64_t HeaderSize;     // 60 or 1084
extern std::int64_t OverheadSize;
extern std::uint16_t DizLength;
extern unsigned char DizText[kDizCapacity];
extern std::size_t DizTextLength;

void LoadHeader3(plat::FileHandle& patch, const std::string& path);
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
