// The sizes and positions of the VEQ patch format, named once for every reader
// and writer of patch files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veq_format {

// The common start of every version.
inline constexpr std::int64_t kMagicSize = 3;  // "VEQ"
inline constexpr std::int64_t kMethodAt = 5;   // 0 = 1.0, 1 = 2.0, 2 = 3.0
inline constexpr std::int64_t kDescriptionAt = 6;
inline constexpr std::int64_t kDescriptionSize = 50;
inline constexpr std::int64_t kCommonSize = 56;

// Version 1.0: the common start is the whole header.
inline constexpr std::int64_t kHeaderSize1 = kCommonSize;

// Version 2.0.
inline constexpr std::int64_t kImageSizeAt = 56;  // unsigned 32-bit
inline constexpr std::int64_t kBlockAt = 60;      // also in 3.0, when BlockCheck is nonzero
inline constexpr std::int64_t kBlockSize = 1024;
inline constexpr std::int64_t kHeaderSize2 = kBlockAt + kBlockSize;  // 1084

// Version 3.0.
inline constexpr std::int64_t kImageTypeAt = 56;   // 1 = GI image
inline constexpr std::int64_t kBlockCheckAt = 57;  // 0: no block, the header ends at 60
inline constexpr std::int64_t kUndoFlagAt = 58;    // 1: every record carries undo data
inline constexpr std::int64_t kShortHeaderSize3 = 60;
inline constexpr std::int64_t kLongHeaderSize3 = kBlockAt + kBlockSize;  // 1084
inline constexpr std::int64_t kLargestHeader = kLongHeaderSize3;

// Image offsets of the 1024 bytes the block check compares.
inline constexpr std::int64_t kImageBlockAt = 37664;    // 0x9320
inline constexpr std::int64_t kImageBlockAtGI = 32928;  // 0x80A0, a 3.0 GI image

// Records: an offset, a length byte, the data and (3.0 with undo data) as many undo bytes.
inline constexpr int kOffsetSize1 = 4;                                // 1.0 and 2.0: unsigned 32-bit
inline constexpr int kOffsetSize3 = 8;                                // 3.0: signed 64-bit
inline constexpr std::int64_t kRecordHeaderSize1 = kOffsetSize1 + 1;  // 5
inline constexpr std::int64_t kRecordHeaderSize3 = kOffsetSize3 + 1;  // 9
inline constexpr std::size_t kMaxRecordData = 255;

// The FILE_ID.DIZ trailer: begin marker, text, end marker (its last three bytes
// "DIZ"), then the text's length: 4 bytes in 2.0, 2 in 3.0.
inline constexpr std::int64_t kDizBeginSize = 18;
inline constexpr std::int64_t kDizEndSize = 16;
inline constexpr int kDizLengthSize2 = 4;
inline constexpr int kDizLengthSize3 = 2;
/// What the listing shows of a FILE_ID.DIZ text.
inline constexpr std::size_t kDizShown = 3072;

/// The trailer's size for a text of `length` bytes, with a `length_size`-byte length field.
constexpr std::int64_t TrailerSize(std::int64_t length, int length_size) {
  return kDizBeginSize + length + kDizEndSize + length_size;
}

}  // namespace veq_format
