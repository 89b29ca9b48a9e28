#include "cue_sheet.h"

#include <algorithm>
#include <cctype>

#include "text.h"

namespace cue {
namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Splits a line into words; a word in double quotes may hold blanks. Returns
// false for a quote that is never closed.
bool split_line(std::string_view line, std::vector<std::string>& words) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      words.emplace_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      words.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

// "mm:ss:ff" to frames (75 a second); -1 when malformed.
std::int64_t parse_msf(const std::string& text) {
  int parts[3] = {0, 0, 0};
  int part = 0;
  bool digit = false;
  for (char c : text) {
    if (c == ':') {
      if (!digit || ++part > 2) return -1;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      if (parts[part] > 100000) return -1;
      parts[part] = parts[part] * 10 + (c - '0');
      digit = true;
    } else {
      return -1;
    }
  }
  if (part != 2 || !digit || parts[1] > 59 || parts[2] > 74) return -1;
  return (static_cast<std::int64_t>(parts[0]) * 60 + parts[1]) * 75 + parts[2];
}

bool parse_number(const std::string& text, int& n) {
  if (text.empty() || text.size() > 3) return false;
  n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

// The kind and sector size of a TRACK type; false for a type no cue sheet has.
bool track_type(const std::string& type, TrackKind& kind, int& size) {
  struct Known {
    const char* name;
    TrackKind kind;
    int size;
  };
  static const Known known[] = {
      {"AUDIO", TrackKind::Audio, 2352},      {"MODE1/2352", TrackKind::Mode1, 2352},
      {"MODE2/2352", TrackKind::Mode2, 2352}, {"MODE1/2048", TrackKind::Cooked, 2048},
      {"MODE2/2336", TrackKind::Cooked, 2336}, {"MODE2/2048", TrackKind::Cooked, 2048},
      {"MODE2/2324", TrackKind::Cooked, 2324}, {"CDG", TrackKind::Cooked, 2448},
      {"CDI/2336", TrackKind::Cooked, 2336},  {"CDI/2352", TrackKind::Cooked, 2352},
  };
  for (const Known& k : known) {
    if (type == k.name) {
      kind = k.kind;
      size = k.size;
      return true;
    }
  }
  return false;
}

bool file_type(const std::string& name, FileType& type) {
  static const std::pair<const char*, FileType> known[] = {
      {"BINARY", FileType::Binary}, {"WAVE", FileType::Wave},         {"MP3", FileType::Mp3},
      {"AIFF", FileType::Aiff},     {"MOTOROLA", FileType::Motorola},
  };
  for (const auto& [text, t] : known) {
    if (name == text) {
      type = t;
      return true;
    }
  }
  return false;
}

// UTF-16 text: a byte-order mark of either order, or a first character that is
// ASCII in two bytes, one of them zero (no cue sheet begins with a zero byte).
bool is_utf16(std::string_view text) {
  if (text.size() < 2) return false;
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") return true;
  return (text[0] == '\0') != (text[1] == '\0');
}

}  // namespace

CueParse parse_cue(std::string_view text) {
  CueParse result;
  auto fail = [&](SheetProblem problem) {
    result.problem = std::move(problem);
    result.sheet = {};
    return result;
  };
  auto at = [](int line, SheetFault fault) {
    SheetProblem p;
    p.fault = fault;
    p.line = line;
    return p;
  };
  if (is_utf16(text)) return fail(at(1, SheetFault::Utf16));
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string decoded;
  if (!plat::is_utf8(text)) {
    decoded = plat::ansi_to_utf8(text);
    text = decoded;
  }
  CueSheet& sheet = result.sheet;
  int line_number = 0;
  int last_track = 0;  // the number of the sheet's last TRACK so far
  std::vector<bool> seen(100, false);
  int last_index = -1;  // of the last TRACK so far: its last INDEX number and time
  std::int64_t last_index_frame = 0;
  while (!text.empty()) {
    ++line_number;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::vector<std::string> words;
    if (!split_line(line, words)) return fail(at(line_number, SheetFault::QuoteNotClosed));
    if (words.empty()) continue;
    const std::string command = upper(words[0]);
    if (command == "FILE") {
      if (words.size() != 3) return fail(at(line_number, SheetFault::FileSyntax));
      CueFile file{words[1], line_number, {}, FileType::Binary, words[2]};
      if (!file_type(upper(words[2]), file.type)) {
        SheetProblem p = at(line_number, SheetFault::UnknownFileType);
        p.name = words[2];
        return fail(p);
      }
      sheet.files.push_back(std::move(file));
    } else if (command == "TRACK") {
      if (sheet.files.empty()) return fail(at(line_number, SheetFault::TrackBeforeFile));
      CueTrack track;
      if (words.size() != 3 || !parse_number(words[1], track.number) || track.number < 1 || track.number > 99)
        return fail(at(line_number, SheetFault::TrackSyntax));
      track.type = upper(words[2]);
      if (!track_type(track.type, track.kind, track.sector_size)) {
        SheetProblem p = at(line_number, SheetFault::UnknownTrackType);
        p.name = words[2];
        return fail(p);
      }
      if (last_track != 0 && track.number != last_track + 1) {
        SheetProblem p = at(line_number, seen[track.number] ? SheetFault::TrackRepeated : SheetFault::TrackNotNext);
        p.track = track.number;
        p.other = last_track;
        return fail(p);
      }
      // Decoded samples hold no sectors: a data track cannot lie in them.
      const CueFile& file = sheet.files.back();
      if (file.type != FileType::Binary && track.kind != TrackKind::Audio) {
        SheetProblem p = at(line_number, SheetFault::DataTrackInForeignFile);
        p.track = track.number;
        p.name = track.type;
        p.type = file.type_name;
        return fail(p);
      }
      seen[track.number] = true;
      last_track = track.number;
      last_index = -1;
      track.line = line_number;
      sheet.files.back().tracks.push_back(track);
    } else if (command == "INDEX") {
      if (sheet.files.empty() || sheet.files.back().tracks.empty())
        return fail(at(line_number, SheetFault::IndexBeforeTrack));
      int index = 0;
      std::int64_t frame = words.size() == 3 ? parse_msf(words[2]) : -1;
      if (words.size() != 3 || !parse_number(words[1], index) || index > 99 || frame < 0)
        return fail(at(line_number, SheetFault::IndexSyntax));
      CueTrack& track = sheet.files.back().tracks.back();
      if (last_index >= 0 && (index <= last_index || frame < last_index_frame)) {
        SheetProblem p =
            at(line_number, index <= last_index ? SheetFault::IndexOutOfOrder : SheetFault::IndexTimeBackwards);
        p.track = track.number;
        p.index = index;
        p.other = last_index;
        return fail(p);
      }
      last_index = index;
      last_index_frame = frame;
      if ((index == 0 || index == 1) && track.start < 0) {
        track.start = frame;
        track.start_line = line_number;
      }
      if (index == 1) track.has_index1 = true;
    } else if (command == "PREGAP" || command == "POSTGAP") {
      if (sheet.files.empty() || sheet.files.back().tracks.empty()) {
        SheetProblem p = at(line_number, SheetFault::GapBeforeTrack);
        p.name = command;
        return fail(p);
      }
      if (words.size() != 2 || parse_msf(words[1]) < 0) {
        SheetProblem p = at(line_number, SheetFault::GapSyntax);
        p.name = command;
        return fail(p);
      }
    }
    // REM, CATALOG, TITLE, PERFORMER, FLAGS, ISRC, CDTEXTFILE, SONGWRITER and
    // anything unknown say nothing about where the sectors are.
  }
  if (sheet.files.empty()) return fail(at(line_number, SheetFault::NoFile));
  for (CueFile& file : sheet.files) {
    if (file.tracks.empty()) return fail(at(file.line, SheetFault::FileWithoutTrack));
    for (CueTrack& track : file.tracks) {
      if (!track.has_index1) {
        SheetProblem p = at(track.line, SheetFault::NoIndex1);
        p.track = track.number;
        return fail(p);
      }
    }
  }
  return result;
}

std::string cue_file_path(const std::string& cue_path, const std::string& name) {
  const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'));
  if (absolute) return name;
#ifdef _WIN32
  const std::size_t slash = cue_path.find_last_of("/\\");
#else
  const std::size_t slash = cue_path.rfind('/');
#endif
  return slash == std::string::npos ? name : cue_path.substr(0, slash + 1) + name;
}

DiscLayout lay_out_disc(const CueSheet& sheet, const std::vector<std::int64_t>& file_sizes,
                        const std::vector<std::size_t>& same_file) {
  DiscLayout layout;
  const std::size_t files = std::min(sheet.files.size(), file_sizes.size());
  // Each FILE's file, as the index of the first FILE that names it.
  std::vector<std::size_t> home(files);
  auto binary = [&](std::size_t f) { return sheet.files[f].type == FileType::Binary; };
  for (std::size_t f = 0; f < files; ++f) {
    home[f] = f;
    if (!binary(f)) continue;
    if (f < same_file.size()) {
      if (same_file[f] < f && binary(same_file[f])) home[f] = home[same_file[f]];
    } else if (same_file.empty()) {
      for (std::size_t g = 0; g < f; ++g) {
        if (binary(g) && sheet.files[g].name == sheet.files[f].name) {
          home[f] = home[g];
          break;
        }
      }
    }
  }
  // The last track laid out in each file so far, the frame of its INDEX and
  // the byte that INDEX lies at: a later FILE line naming that file continues it.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> last(files, kNone);
  std::vector<std::int64_t> last_start(files, 0), last_start_byte(files, 0);
  auto refuse = [&](SheetFault fault, const CueTrack& track, int other = 0, const std::string& name = {}) {
    layout.problem.fault = fault;
    layout.problem.line = track.start_line > 0 ? track.start_line : track.line;
    layout.problem.track = track.number;
    layout.problem.other = other;
    layout.problem.name = name;
    return layout;
  };
  for (std::size_t f = 0; f < files; ++f) {
    const std::size_t h = home[f];
    for (const CueTrack& track : sheet.files[f].tracks) {
      disc::Extent e;
      e.track = track.number;
      e.type = track.type;
      e.kind = track.kind;
      e.file = h;
      e.sector_size = track.sector_size;
      if (!binary(f)) {
        // Decoded samples, not bytes of the disc: audio, and nothing to read.
        e.kind = TrackKind::Audio;
        e.sector_size = disc::kRawSectorSize;
        layout.tracks.push_back(e);
        continue;
      }
      // The gap between the track ahead's first INDEX and this track's belongs
      // to the track ahead, and the bytes ahead of a file's first INDEX to its
      // first track, so each track starts where the one ahead ends; where its
      // INDEX lies is counted from the track ahead's in that track's sector size.
      std::int64_t start_byte = 0;
      if (last[h] == kNone) {
        start_byte = track.start * track.sector_size;
      } else {
        disc::Extent& ahead = layout.tracks[last[h]];
        const std::int64_t frames = track.start - last_start[h];
        if (frames < 0) return refuse(SheetFault::TrackBeforeAhead, track);
        if (frames == 0) return refuse(SheetFault::TrackSameStart, track, ahead.track);
        start_byte = last_start_byte[h] + frames * ahead.sector_size;
        e.offset = start_byte;
        ahead.count = (e.offset - ahead.offset) / ahead.sector_size;
      }
      if (start_byte > file_sizes[h]) return refuse(SheetFault::TrackPastEnd, track, 0, sheet.files[f].name);
      last[h] = layout.tracks.size();
      last_start[h] = track.start;
      last_start_byte[h] = start_byte;
      layout.tracks.push_back(e);
    }
  }
  for (std::size_t f = 0; f < files; ++f) {
    if (last[f] == kNone || !binary(f)) continue;
    disc::Extent& t = layout.tracks[last[f]];
    t.count = (file_sizes[f] - t.offset) / t.sector_size;
  }
  // Every file's first track starts at its first byte, so the numbers follow
  // the bytes of the files.
  std::int64_t next_sector = disc::kFirstSectorNumber;
  for (disc::Extent& t : layout.tracks) {
    t.first = next_sector;
    next_sector += t.count;
  }
  layout.sectors = next_sector - disc::kFirstSectorNumber;
  return layout;
}

const CueFile* first_foreign_file(const CueSheet& sheet) {
  for (const CueFile& f : sheet.files)
    if (f.type != FileType::Binary) return &f;
  return nullptr;
}

const disc::Extent* track_of_sector(const DiscLayout& layout, std::int64_t n) {
  for (const disc::Extent& t : layout.tracks)
    if (n >= t.first && n < t.first + t.count) return &t;
  return nullptr;
}

}  // namespace cue
