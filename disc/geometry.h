// The shape of a raw CD sector as image files hold it (ECMA-130): 2352 bytes a
// sector, or 2448 where each sector is followed by its 96 subchannel bytes; the
// sync field that opens every data sector and the mode byte after the header;
// and how discs number their sectors (the first sector of the data area is 150,
// two seconds of 75 frames in). Both programs take these from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace disc {

/// Bytes of one raw sector: sync, header, data and codes, or an audio frame.
inline constexpr int kRawSectorSize = 2352;

/// Bytes from one sector's start to the next in an image that keeps the 96
/// subchannel bytes after each sector.
inline constexpr int kSubchannelSectorSize = 2448;

/// Frames (sectors) in a second of disc time, as MSF times count them.
inline constexpr int kFramesPerSecond = 75;

/// The number of a disc's (or a plain image's) first sector: the two-second
/// lead-in gap ahead of the first track.
inline constexpr std::int64_t kFirstSectorNumber = 2 * kFramesPerSecond;

/// 00, ten bytes FF, 00: the first 12 bytes of every data sector.
inline constexpr std::array<std::uint8_t, 12> kSyncPattern = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

/// Where a data sector's mode byte lies: after the sync and the minute, second
/// and frame of its header.
inline constexpr std::size_t kModeByteOffset = 15;

}  // namespace disc
