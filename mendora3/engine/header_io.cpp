/*
 * Reads fixed parts of a patch or image through plat::read_at at explicit offsets, so the helpers
 * share no state and need no order of calls. ReadTrailer works backwards from the file's end and
 * decodes its length with LittleEndian. Failed reads come back as plain results: false, a zero
 * size or an empty text.
 */
#include "header_io.h"

#include <algorithm>
#include <cstring>

#include "text.h"
#include "veq_format.h"

namespace header_io {

bool ReadHeader(plat::FileHandle patch, unsigned char* header, std::size_t size) {
  // Cleared first because a short read counts as success here: with a 10-byte file the rest of the
  // header stays zero.
  std::memset(header, 0, size);
  return plat::read_at(patch, 0, header, size) >= 0;
}

std::int64_t TotalSizeOf(plat::FileHandle patch) {
  std::int64_t size = plat::file_size(patch);
  return size < 0 ? 0 : size;
}

std::uint64_t LittleEndian(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  // Starts at the last, most significant byte: 34 12 gives 0x12, then 0x1234.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::string Description(const unsigned char* header) {
  return plat::cp1250_to_utf8(std::string_view(reinterpret_cast<const char*>(header + veq_format::kDescriptionAt),
                                               static_cast<std::size_t>(veq_format::kDescriptionSize)));
}

bool BlockMatches(plat::FileHandle image, std::int64_t offset, const unsigned char* block) {
  unsigned char buffer[veq_format::kBlockSize];
  if (plat::read_at(image, offset, buffer, sizeof buffer) != static_cast<std::int64_t>(sizeof buffer))
    return false;
  return std::memcmp(buffer, block, sizeof buffer) == 0;
}

bool ReadTrailer(plat::FileHandle patch, std::int64_t total, int length_bytes, std::uint64_t& length,
                 unsigned char* text, std::size_t capacity, std::size_t& text_length) {
  text_length = 0;
  length = 0;
  // With a total of 1000 and a 4-byte length the tail is the 7 bytes from 993. The buffer holds no
  // more, so length_bytes may be at most 4.
  const std::int64_t tail_at = total - 3 - length_bytes;
  if (tail_at < 0) return false;
  unsigned char tail[7] = {};
  std::size_t want = static_cast<std::size_t>(3 + length_bytes);
  if (plat::read_at(patch, tail_at, tail, want) != static_cast<std::int64_t>(want)) return false;
  // Set before the mark is tested, so after a false return the length may be meaningless.
  length = LittleEndian(tail + 3, length_bytes);
  if (tail[0] != 'D' || tail[1] != 'I' || tail[2] != 'Z') return false;
  const std::int64_t text_at = total - static_cast<std::int64_t>(length) - veq_format::kDizEndSize - length_bytes;
  if (text_at >= 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, capacity));
    // A failed read of the text still returns true, with text_length 0.
    std::int64_t got = plat::read_at(patch, text_at, text, n);
    text_length = got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  return true;
}

}  // namespace header_io
