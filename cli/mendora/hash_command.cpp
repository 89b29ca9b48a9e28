// mendora-cli hash: the size, CRC32, MD5 and SHA-1 of every file of each image
// (for a cue sheet, the sheet and each BINARY file it names, and each track of a
// file that holds several), optionally matched against dump lists. Reads only.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "checksums.h"
#include "common.h"
#include "console.h"
#include "cue_disc.h"
#include "dump_list.h"
#include "interrupt.h"
#include "kit.h"
#include "track_cuts.h"

namespace mcli {

namespace {

// The exit status when some file or track is in none of the lists.
constexpr int kUnmatchedExit = 3;

enum class Sum { All, Crc32, Md5, Sha1 };

// One line of the listing: a file, or a track of a file.
struct Item {
  std::string name;
  disc::Checksums sums;
  bool is_track = false;
  bool is_sheet = false;
};

// A name as md5sum and sha1sum write it: a name holding a backslash or a line
// break gets them escaped, and the line a leading backslash.
std::string sum_line(const std::string& hex, const std::string& name) {
  if (name.find_first_of("\\\n") == std::string::npos) return hex + "  " + name + "\n";
  std::string escaped;
  for (char c : name) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '\n')
      escaped += "\\n";
    else
      escaped += c;
  }
  return "\\" + hex + "  " + escaped + "\n";
}

std::string padded_left(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string listing_line(const Item& item) {
  return padded_left(grouped(item.sums.size), 15) + "  " + disc::crc32_hex(item.sums) + "  " +
         disc::md5_hex(item.sums) + "  " + disc::sha1_hex(item.sums) + "  " + item.name + "\n";
}

// Hashes the files of one image in order and prints them as they are done.
class ImageHasher {
 public:
  ImageHasher(Sum sum, const disc::DumpIndex& index, std::size_t lists) : sum_(sum), index_(index), lists_(lists) {}

  // 0, 1 (a file could not be read), kUnmatchedExit or kInterruptedExit.
  int run(const std::string& image) {
    const disc::Image looked = disc::open_image(image);
    if (disc::blocks_hashing(looked.problem)) {
      report_image_open(looked.problem, image, "nothing read");
      return 1;
    }
    std::vector<Item> items;
    for (const disc::HashPiece& piece : disc::hash_pieces(looked)) {
      if (!hash_one(piece, items)) return failure_;
    }
    return report(image, items);
  }

 private:
  // Reads one file and appends its line and its tracks' lines; false (with the
  // message printed and failure_ set) when it could not be read or the run was interrupted.
  bool hash_one(const disc::HashPiece& piece, std::vector<Item>& items) {
    const std::string& path = piece.path;
    const std::vector<disc::TrackCut>& tracks = piece.tracks;
    std::vector<disc::Cut> cuts;
    for (const disc::TrackCut& t : tracks) cuts.push_back(t.bytes);
    cli::ProgressLine progress("Hashing " + path);
    std::int64_t total = -1;
    disc::HashProgress report;
    report.should_stop = [] { return cli::interrupted(); };
    plat::FileHandle f = plat::open_exclusive(path, plat::Access::Read, plat::Hint::Sequential);
    if (f == plat::kNoFile) {
      const std::string reason = cli::open_failure_reason(path);
      error_with_reason("Can't open the image file.", path, reason);
      failure_ = 1;
      return false;
    }
    total = plat::file_size(f);
    report.progress = [&](std::int64_t done) { progress.update(done, total); };
    const disc::FileHashes got = disc::hash_file(f, cuts, report);
    plat::close_file(f);
    progress.clear();
    if (got.end == disc::HashEnd::Stopped) {
      error_line("interrupted: " + path + " was not read to its end; nothing was written");
      failure_ = cli::kInterruptedExit;
      return false;
    }
    if (got.end == disc::HashEnd::ReadError) {
      error_with_reason("Error reading file.", path, got.reason);
      failure_ = 1;
      return false;
    }
    items.push_back({path, got.whole, false, piece.is_sheet});
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      const std::string number = (tracks[t].track < 10 ? "0" : "") + std::to_string(tracks[t].track);
      items.push_back({path + " [track " + number + "]", got.cuts[t], true, false});
    }
    return true;
  }

  // Prints the image's lines; with lists, what each matches and the outcome.
  int report(const std::string& image, const std::vector<Item>& items) {
    std::string out;
    std::set<std::string> games;
    bool all_matched = true;
    // A file that is not in a list is matched all the same when each of its tracks is.
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Item& item = items[i];
      switch (sum_) {
        case Sum::Crc32:
          if (!item.is_track) out += item.name + " " + disc::crc32_hex(item.sums) + "\n";
          continue;
        case Sum::Md5:
          if (!item.is_track) out += sum_line(disc::md5_hex(item.sums), item.name);
          continue;
        case Sum::Sha1:
          if (!item.is_track) out += sum_line(disc::sha1_hex(item.sums), item.name);
          continue;
        case Sum::All:
          break;
      }
      out += listing_line(item);
      if (lists_ == 0) continue;
      const std::vector<disc::Match> found = index_.find(item.sums);
      for (const disc::Match& m : found) {
        out += "    in \"" + m.game() + "\": \"" + m.rom->name + "\"";
        if (lists_ > 1) out += " (" + m.list->path + ")";
        out += "\n";
      }
      if (found.empty()) out += "    no entry of the lists has this file\n";
      if (item.is_track) continue;
      bool matched = !found.empty();
      std::set<std::string> own;
      for (const disc::Match& m : found) own.insert(m.game());
      if (!matched) {
        // Its tracks, the lines that follow it.
        std::size_t t = i + 1;
        bool tracks_matched = t < items.size() && items[t].is_track;
        for (; t < items.size() && items[t].is_track; ++t) {
          const std::vector<disc::Match> track_found = index_.find(items[t].sums);
          if (track_found.empty()) tracks_matched = false;
          for (const disc::Match& m : track_found) own.insert(m.game());
        }
        matched = tracks_matched;
      }
      // Tools rewrite sheets (names, line ends) while the data stays the same:
      // a sheet no list has does not fail its disc.
      if (!matched && item.is_sheet) continue;
      if (!matched) all_matched = false;
      if (matched) games.insert(own.begin(), own.end());
    }
    if (lists_ > 0 && sum_ == Sum::All) {
      if (all_matched && !games.empty()) {
        std::string names;
        for (const std::string& g : games) names += (names.empty() ? "\"" : ", \"") + g + "\"";
        out += image + ": every file is in the lists: " + names + "\n";
      } else {
        out += image + ": not every file is in the lists\n";
      }
    }
    cli::write_out(out);
    if (lists_ > 0 && !(all_matched && !games.empty())) return kUnmatchedExit;
    return 0;
  }

  Sum sum_;
  const disc::DumpIndex& index_;
  std::size_t lists_;
  int failure_ = 1;
};

}  // namespace

// hash [--sum crc32|md5|sha1] [--dat LIST]... IMAGE...
int cmd_hash(const std::vector<std::string>& args) {
  // --dat may be given more than once: its values are taken out before the words are split.
  std::vector<std::string> rest(args.begin(), args.begin() + std::min<std::size_t>(2, args.size()));
  std::vector<std::string> lists;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--") {
      rest.insert(rest.end(), args.begin() + i, args.end());
      break;
    }
    if (args[i] == "--dat") {
      if (i + 1 >= args.size()) return kTool.usage_error("--dat needs a value");
      lists.push_back(args[++i]);
      continue;
    }
    rest.push_back(args[i]);
  }
  const cli::Words words = kTool.parse(rest, 2, {}, {"--sum"});
  if (kTool.answer_help(words)) return 0;
  if (!words.problem.empty()) return kTool.usage_error(words.problem);
  if (words.operands.empty()) return kTool.usage_error("hash takes at least one IMAGE");
  Sum sum = Sum::All;
  if (words.values.count("--sum")) {
    const std::string& s = words.values.at("--sum");
    if (s == "crc32")
      sum = Sum::Crc32;
    else if (s == "md5")
      sum = Sum::Md5;
    else if (s == "sha1")
      sum = Sum::Sha1;
    else
      return kTool.usage_error("--sum takes crc32, md5 or sha1, not " + s);
    if (!lists.empty()) return kTool.usage_error("--sum prints a checksum file; it does not go with --dat");
  }

  cli::catch_interrupts();
  std::vector<std::unique_ptr<disc::DumpList>> loaded;
  disc::DumpIndex index;
  for (const std::string& path : lists) {
    disc::ListLoad load = disc::load_dump_list(path);
    if (load.error != disc::ListError::None) {
      if (load.error == disc::ListError::CantOpen) load.reason = open_reason(path, load.reason);
      error_line("Error reading the dump list.");
      error_line("  " + disc::describe_list_error(load));
      return 1;
    }
    loaded.push_back(std::make_unique<disc::DumpList>(std::move(load.list)));
    index.add(*loaded.back());
  }

  ImageHasher hasher(sum, index, lists.size());
  int status = 0;
  for (const std::string& image : words.operands) {
    const int one = hasher.run(image);
    if (one == cli::kInterruptedExit) return one;
    if (one == 1 || (one == kUnmatchedExit && status == 0)) status = one;
  }
  return status;
}

}  // namespace mcli
