/*
 * Finds the stride of a raw image by looking for a sync pattern at the two places its second
 * sector can start, and turns the verdict into a rewrite stride, an extent or a sentence. The
 * overload on a file reads one short prefix and leaves the decision to the overload on memory. A
 * result starts with no problem and a 2352-byte stride, so an early return keeps those defaults
 * unless it sets something else.
 */
#include "raw_format.h"

#include <algorithm>
#include <cstring>

namespace disc {
namespace {

constexpr std::size_t kSectorBytes = kRawSectorSize;
constexpr std::size_t kSubchannelBytes = kSubchannelSectorSize;
constexpr std::size_t kDecidingBytes = kSubchannelBytes + kSyncPattern.size();

}  // namespace

RawMode raw_mode(const std::uint8_t* start, std::size_t count) {
  if (count <= kModeByteOffset || std::memcmp(start, kSyncPattern.data(), kSyncPattern.size()) != 0)
    return RawMode::None;
  if (start[kModeByteOffset] == 1) return RawMode::Mode1;
  if (start[kModeByteOffset] == 2) return RawMode::Mode2;
  return RawMode::None;
}

RawFormat detect_raw_format(const std::uint8_t* start, std::size_t count, std::int64_t bytes_left) {
  RawFormat format;
  format.mode = raw_mode(start, count);
  if (format.mode == RawMode::None) {
    format.problem = FormatProblem::NotRaw;
    return format;
  }
  auto sync_at = [&](std::size_t at) {
    // A prefix too short for the whole pattern counts as no sync; testing the length first keeps
    // the compare inside count.
    return count >= at + kSyncPattern.size() && std::memcmp(start + at, kSyncPattern.data(), kSyncPattern.size()) == 0;
  };
  if (sync_at(kSectorBytes)) return format;
  if (sync_at(kSubchannelBytes)) {
    format.sector_size = kSubchannelSectorSize;
    return format;
  }
  // With 4703 bytes left the default of 2352 stands; from 4704 on a second sector would fit, so
  // its missing sync is a problem.
  if (bytes_left < static_cast<std::int64_t>(2 * kSectorBytes)) return format;  // one sector: nothing to tell
  format.problem = FormatProblem::SecondSector;
  return format;
}

RawFormat detect_raw_format(plat::FileHandle file, std::int64_t at) {
  const std::int64_t size = plat::file_size(file);
  std::uint8_t start[kDecidingBytes];
  // An offset past the end gives 0, since a negative count would turn huge as a size_t.
  const std::int64_t left = std::max<std::int64_t>(size - at, 0);
  const std::int64_t got =
      size < 0 ? -1
               : plat::read_at(file, at, start, static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof start)));
  if (got < 0) {
    RawFormat format;
    format.problem = FormatProblem::CantRead;
    return format;
  }
  return detect_raw_format(start, static_cast<std::size_t>(got), left);
}

int rewrite_stride(const RawFormat& format) {
  switch (format.problem) {
    case FormatProblem::None:
      return format.sector_size;
    case FormatProblem::NotRaw:
    case FormatProblem::CantRead:
      return kRawSectorSize;
    case FormatProblem::SecondSector:
      return 0;
  }
  return 0;
}

Extent raw_image_extent(std::int64_t image_size, int sector_size) {
  Extent e;
  e.sector_size = sector_size;
  // 25000 bytes at 2448 give 10 sectors and leave out the last 520 bytes. A stride of 0, which
  // rewrite_stride can return, gives none instead of dividing by zero.
  e.count = sector_size > 0 ? std::max<std::int64_t>(image_size, 0) / sector_size : 0;
  return e;
}

std::string_view format_problem_text(FormatProblem problem) {
  switch (problem) {
    case FormatProblem::None:
      return {};
    case FormatProblem::NotRaw:
      return "It does not begin with a raw Mode 1 or Mode 2 sector.";
    case FormatProblem::SecondSector:
      return "Its second sector's sync pattern is neither at byte 2352 nor at byte 2448, so its sectors cannot be "
             "found.";
    case FormatProblem::CantRead:
      return "It could not be read.";
  }
  return {};
}

}  // namespace disc
