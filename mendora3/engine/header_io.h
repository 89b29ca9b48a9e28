// Reading helpers the version units share. Internal to the engine.
#pragma once

#include <cstdint>
#include <string>

#include "file_io.h"

namespace header_io {

/// Reads `size` bytes at 0 into `header`; bytes past the end of a short file are
/// zero. False when the read failed (`plat::last_error_text()` says why).
bool ReadHeader(plat::FileHandle patch, unsigned char* header, std::size_t size);

/// The file's size, or 0 when it cannot be taken.
std::int64_t TotalSizeOf(plat::FileHandle patch);

/// Little-endian number of `bytes` bytes at `p`.
std::uint64_t LittleEndian(const unsigned char* p, int bytes);

/// The 50-byte description of the common start, decoded, zero characters kept.
std::string Description(const unsigned char* header);

/// Compares the 1024 image bytes at `offset` with the header's block at `block`;
/// bytes that could not be read count as different.
bool BlockMatches(plat::FileHandle image, std::int64_t offset, const unsigned char* block);

/// Reads a FILE_ID.DIZ trailer found from the end of a file of `total` bytes:
/// the three bytes "DIZ", then a `length_bytes`-byte length, end the file.
/// On success fills `length`, the text (at most `capacity` bytes; none when the
/// text would begin before the start of the file) and returns true.
bool ReadTrailer(plat::FileHandle patch, std::int64_t total, int length_bytes, std::uint64_t& length,
                 unsigned char* text, std::size_t capacity, std::size_t& text_length);

}  // namespace header_io
