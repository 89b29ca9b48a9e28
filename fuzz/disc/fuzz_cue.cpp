// Reading and laying out a cue sheet of any text, with any file sizes: never a
// crash, a hang or a read outside a buffer; a sheet either fails with a line
// inside the text and words for it, or describes a disc whose tracks run on in
// sector order, numbered by one, and lie inside their files.
//
// Input: one byte k (the low 4 bits: how many file sizes follow; bit 4: the
// files' identities follow too), k sizes of 5 bytes each (little-endian), then
// with bit 4 one byte per size naming an earlier file as the same one, and the
// rest is the sheet's text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cue_sheet.h"
#include "sheet_wording.h"
#include "text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t k = data[0] & 15;
  const bool with_ids = (data[0] & 16) != 0;
  std::size_t at = 1;
  std::vector<std::int64_t> sizes;
  for (std::size_t i = 0; i < k && at + 5 <= size; ++i, at += 5) {
    std::int64_t v = 0;
    for (int b = 4; b >= 0; --b) v = v << 8 | data[at + static_cast<std::size_t>(b)];
    sizes.push_back(v);
  }
  std::vector<std::size_t> same_file;
  for (std::size_t i = 0; with_ids && i < sizes.size() && at < size; ++i, ++at) same_file.push_back(data[at] % (i + 1));
  const std::string_view text(reinterpret_cast<const char*>(data) + at, size - at);

  const cue::CueParse parsed = cue::parse_cue(text);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (parsed.problem) {
    check(parsed.sheet.files.empty());
    check(parsed.problem.line >= 0 && static_cast<std::size_t>(parsed.problem.line) <= lines);
    check(!cue::problem_text(parsed.problem).empty());
    return 0;
  }
  const cue::CueSheet& sheet = parsed.sheet;
  check(!sheet.files.empty());
  int number = 0;
  for (const cue::CueFile& f : sheet.files) {
    check(!f.tracks.empty());
    check(plat::is_utf8(f.name));
    cue::cue_file_path("some/folder/disc.cue", f.name);
    for (const cue::CueTrack& t : f.tracks) {
      check(t.has_index1 && t.start >= 0 && t.number >= 1 && t.number <= 99);
      check(number == 0 || t.number == number + 1);  // numbers run on by one
      check(f.type == cue::FileType::Binary || t.kind == cue::TrackKind::Audio);
      number = t.number;
    }
  }
  // The sizes of files the input gave none for: a few sectors each.
  while (sizes.size() < sheet.files.size()) sizes.push_back(static_cast<std::int64_t>(sizes.size() * 7 + 3) * 2352);

  const cue::DiscLayout layout = cue::lay_out_disc(sheet, sizes, same_file);
  if (layout.problem) {
    check(layout.problem.line >= 1 && static_cast<std::size_t>(layout.problem.line) <= lines);
    check(!cue::problem_text(layout.problem).empty());
    return 0;
  }
  std::size_t tracks = 0;
  for (const cue::CueFile& f : sheet.files) tracks += f.tracks.size();
  check(layout.tracks.size() == tracks);
  std::int64_t next = 150;
  const disc::Extent* ahead = nullptr;
  for (const disc::Extent& t : layout.tracks) {
    check(t.file < sheet.files.size());
    check(t.count >= 0 && t.offset >= 0 && t.sector_size > 0);
    check(t.first == next);  // in sector order, each where the one ahead ends
    if (sheet.files[t.file].type == cue::FileType::Binary) {
      check(t.offset + t.count * t.sector_size <= sizes[t.file]);  // inside its file
    } else {
      check(t.kind == cue::TrackKind::Audio && t.count == 0);
    }
    if (t.count > 0) check(cue::track_of_sector(layout, t.first) == &t);
    // Tracks of one file follow each other in it without overlapping.
    if (ahead != nullptr && ahead->file == t.file && ahead->count > 0)
      check(ahead->offset + ahead->count * ahead->sector_size <= t.offset);
    next = t.first + t.count;
    ahead = &t;
  }
  check(layout.sectors == next - 150);
  return 0;
}
