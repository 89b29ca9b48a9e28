// Writes a raw image for the scan benchmark: Mode 1 sectors, then Mode 2 Form 1
// and Form 2 sectors, all with correct codes except one in every 4000, whose user
// data is changed afterwards (as a patch would). Usage:
//   recoda_make_bench_image PATH [MEGABYTES, default 700]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sector_codec.h"

using namespace recoda;

// Builds each sector in a fixed order: filler, sync and address, mode bytes, codes, and only then
// the deliberate change.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH [MEGABYTES]\n", argv[0]);
    return 2;
  }
  const double megabytes = argc > 2 ? std::atof(argv[2]) : 700;
  // Rounds down to whole sectors: 700 MB gives 297,619.
  const std::int64_t sectors = static_cast<std::int64_t>(megabytes * 1e6) / static_cast<std::int64_t>(RAW_SECTOR_SIZE);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  // Must not be 0, since xorshift would then return 0 for ever.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {  // xorshift64: fast filler, not a quality generator
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<std::uint8_t> chunk;
  std::int64_t bad = 0;
  for (std::int64_t i = 0; i < sectors; ++i) {
    RawSector s;
    // 2352 is 294 times 8, so the last copy ends exactly at the sector's end.
    for (std::size_t at = 0; at < s.size(); at += 8) {
      const std::uint64_t v = next();
      std::memcpy(s.data() + at, &v, 8);
    }
    std::memcpy(s.data(), SYNC_PATTERN.data(), SYNC_PATTERN.size());
    // The address is minute, second and frame in BCD, 75 frames to a second, and starts at
    // 00:02:00. Sector 54,000 has n = 54,150, which is 12:02:00, stored as 0x12 0x02 0x00.
    const std::int64_t n = i + 150;
    s[12] = static_cast<std::uint8_t>(n / 4500 / 10 * 16 + n / 4500 % 10);
    s[13] = static_cast<std::uint8_t>(n / 75 % 60 / 10 * 16 + n / 75 % 60 % 10);
    s[14] = static_cast<std::uint8_t>(n % 75 / 10 * 16 + n % 75 % 10);
    SectorKind kind;
    if (i < sectors / 2) {
      kind = SECTOR_MODE1;
      s[15] = 1;
      std::memset(s.data() + 2068, 0, 8);
    } else {
      kind = i % 5 == 0 ? SECTOR_MODE2_FORM2 : SECTOR_MODE2_FORM1;
      s[15] = 2;
      // Bit 0x20 marks Form 2. It has to be set before the next line repeats the four subheader
      // bytes.
      s[18] = kind == SECTOR_MODE2_FORM2 ? 0x20 : 0x08;
      std::memcpy(s.data() + 20, s.data() + 16, 4);
    }
    regenerate_sector(s.data(), kind);
    // Hits sectors 1234, 5234 and so on. Changing the byte after the codes are made is what leaves
    // them stale.
    if (i % 4000 == 1234) {
      s[1000] ^= 0x5A;
      ++bad;
    }
    chunk.insert(chunk.end(), s.begin(), s.end());
    // The second condition writes the last, partly filled chunk.
    if (chunk.size() >= (4u << 20) || i + 1 == sectors) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
        std::perror(argv[1]);
        return 1;
      }
      chunk.clear();
    }
  }
  std::fclose(out);
  std::printf("%s: %lld sectors (%.0f MB), %lld with changed user data\n", argv[1], static_cast<long long>(sectors),
              static_cast<double>(sectors) * RAW_SECTOR_SIZE / 1e6, static_cast<long long>(bad));
  return 0;
}
