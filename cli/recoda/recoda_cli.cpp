// recoda-cli: the regenerator's mode detection, scan and rebuild for scripts and
// terminals, over the same sector engine as the window program.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "cue_sheet.h"
#include "file_io.h"
#include "interrupt.h"
#include "kit_version.h"
#include "scan.h"

namespace {

constexpr const char* kVersion = "recoda-cli " RECODA_VERSION_SHORT;

constexpr const char* kUsage =
    "Usage:\n"
    "  recoda-cli detect IMAGE\n"
    "      Print the mode of the image's first sector: Mode 1, Mode 2 or unsupported.\n"
    "  recoda-cli scan [--secure] [--form2] IMAGE [--exit-code]\n"
    "      List the sectors whose codes do not match their data, one per line:\n"
    "      the sector number and what was found. Fast scanning checks the EDC;\n"
    "      --secure checks EDC and ECC; --form2 also checks Mode 2 Form 2 sectors;\n"
    "      --exit-code exits with 3 when any sector was listed.\n"
    "  recoda-cli regen IMAGE SECTOR...\n"
    "      Rewrite the EDC and ECC of the given sectors in place, one line each.\n"
    "  recoda-cli fix [--secure] [--form2] IMAGE\n"
    "      Scan, then rewrite every sector the scan listed.\n"
    "  recoda-cli --help | --version\n"
    "\n"
    "IMAGE is a raw image (2352-byte sectors) or a .cue sheet with its .bin files;\n"
    "the data tracks of a cue sheet are checked each in its own mode, audio tracks\n"
    "are skipped. Sectors are numbered from 150 at the start of the image (of the\n"
    "disc, across all its files, for a cue sheet).\n"
    "Exit status: 0 success, 1 failed (the reason is on standard error, or on the\n"
    "line of a sector that was not rewritten), 2 usage error, 3 sectors listed by\n"
    "scan --exit-code, 130 interrupted (scan, regen and fix stop between two\n"
    "sectors and say how far they got).\n";

constexpr const char* kErrorOpening = "Error opening file.";
constexpr const char* kUnsupported = "This isn't a supported image format, I can't proceed.";
constexpr const char* kErrorReading = "Error reading file.";
constexpr const char* kErrorWriting = "Error writing file: ";
constexpr const char* kErrorCue = "Error in the cue sheet.";
constexpr const char* kNoCodes = "No codes in this track, sector not regenerated";
constexpr int kSectorsListedExit = 3;
constexpr std::int64_t kLargestCueSheet = 1 << 20;

void error_line(const std::string& text) { cli::write_err(text + "\n"); }

// The windows' message, then on its own line the file and the reason, so a
// missing file, a locked one and a folder can be told apart.
void file_error(const char* message, const std::string& path, const std::string& reason) {
  cli::write_err(std::string(message) + "\n  " + path + ": " + reason + "\n");
}
void open_error(const std::string& path) { file_error(kErrorOpening, path, cli::open_failure_reason(path)); }

int usage_error(const std::string& why) {
  cli::write_err("recoda-cli: " + why + "\n" + kUsage);
  return 2;
}

// Closes a file on every way out.
class Image {
 public:
  Image() : file_(plat::kNoFile) {}
  Image(const std::string& path, plat::Access access, plat::Hint hint)
      : file_(plat::open_exclusive(path, access, hint)) {}
  ~Image() { plat::close_file(file_); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  bool is_open() const { return file_ != plat::kNoFile; }
  plat::FileHandle get() const { return file_; }
  // False when the system reported a failure on closing (a write it had held back).
  bool close() { return plat::close_file(file_); }

 private:
  plat::FileHandle file_;
};

// Standard output gathered into large writes, since a scan may list many
// thousands of sectors, yet handed on at least a few times a second, so a reader
// sees the lines of a long run as it goes.
class Output {
 public:
  ~Output() { flush(); }
  void line(const std::string& text) {
    text_ += text;
    text_ += '\n';
  }
  // True when the gathered lines should go out now.
  bool due() const {
    return text_.size() >= (1 << 16) ||
           (!text_.empty() && std::chrono::steady_clock::now() - last_ >= std::chrono::milliseconds(200));
  }
  void flush() {
    if (!text_.empty()) cli::write_out(text_);
    text_.clear();
    last_ = std::chrono::steady_clock::now();
  }

 private:
  std::string text_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The scan's progress on a terminal, redrawn only when its percentage changes
// and at most a few times a second.
class Progress {
 public:
  Progress(std::string label, bool shown) : label_(std::move(label)), shown_(shown) {}
  ~Progress() { end(); }
  void update(std::int64_t done, std::int64_t total) {
    done_ = done;
    total_ = total;
    if (!shown_ || total <= 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    const auto now = std::chrono::steady_clock::now();
    if (percent == percent_ || (drawn_ && now - last_ < std::chrono::milliseconds(100))) return;
    last_ = now;
    draw(percent);
  }
  // Takes the progress line away so that other output starts on a clean line.
  void clear() {
    if (!drawn_) return;
    cli::write_err("\r" + std::string(label_.size() + 8, ' ') + "\r");
    drawn_ = false;
    percent_ = -1;
  }
  // Ends the line on the true figure: the frames between are rate-limited, so
  // the last one drawn may lag behind where the scan ended.
  void end() {
    if (shown_ && total_ > 0) {
      const int percent = static_cast<int>(done_ * 100 / total_);
      if (percent != percent_ || !drawn_) draw(percent);
    }
    if (drawn_) cli::finish_progress();
    drawn_ = false;
    shown_ = false;
  }

 private:
  void draw(int percent) {
    percent_ = percent;
    drawn_ = true;
    cli::show_progress(label_, percent);
  }
  std::string label_;
  bool shown_;
  bool drawn_ = false;
  int percent_ = -1;
  std::int64_t done_ = 0, total_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// A count for people: 12345678 -> "12,345,678".
std::string grouped(std::int64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// True once the run should stop at the next sector: the user interrupted it, or
// its lines can no longer be written.
bool should_stop() { return cli::interrupted() || !cli::output_ok(); }

bool is_cue_path(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".cue";
}

// A disc kept as a cue sheet and its files.
struct CueDisc {
  std::string path;                 // of the sheet, as given
  std::vector<std::string> files;   // the sheet's FILE names, in its order, as found from here
  recoda::CueSheet sheet;
  recoda::DiscLayout layout;
};

// Reads and lays out a cue sheet; says what is wrong (exit status 1) when it cannot.
int load_cue(const std::string& path, CueDisc& disc) {
  disc.path = path;
  std::string text;
  {
    Image cue(path, plat::Access::Read, plat::Hint::Sequential);
    if (!cue.is_open()) {
      open_error(path);
      return 1;
    }
    const std::int64_t size = plat::file_size(cue.get());
    if (size > kLargestCueSheet) {
      file_error(kErrorCue, path, "too large for a cue sheet");
      return 1;
    }
    text.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    if (size < 0 || plat::read_at(cue.get(), 0, text.data(), text.size()) != size) {
      file_error(kErrorReading, path, plat::last_error_text());
      return 1;
    }
  }
  recoda::CueParse parsed = recoda::parse_cue(text);
  if (!parsed.error.empty()) {
    file_error(kErrorCue, path + ":" + std::to_string(parsed.line), parsed.error);
    return 1;
  }
  disc.sheet = std::move(parsed.sheet);
  std::vector<std::int64_t> sizes;
  // A file may be named by several FILE lines, and by other names than the
  // first: it is one file, which a rewrite can open only once.
  std::vector<std::optional<plat::FileId>> ids;
  std::vector<std::size_t> same_file;
  for (const recoda::CueFile& f : disc.sheet.files) {
    disc.files.push_back(recoda::cue_file_path(path, f.name));
    Image file(disc.files.back(), plat::Access::Read, plat::Hint::None);
    if (!file.is_open()) {
      open_error(disc.files.back());
      return 1;
    }
    sizes.push_back(plat::file_size(file.get()));
    if (sizes.back() < 0) {
      file_error(kErrorReading, disc.files.back(), plat::last_error_text());
      return 1;
    }
    plat::FileId id;
    ids.push_back(plat::file_id(file.get(), id) ? std::optional(id) : std::nullopt);
    same_file.push_back(same_file.size());
    for (std::size_t g = 0; g + 1 < ids.size(); ++g) {
      if (disc.files[g] == disc.files.back() || (ids[g] && ids[g] == ids.back())) {
        same_file.back() = g;
        break;
      }
    }
  }
  disc.layout = recoda::lay_out_disc(disc.sheet, sizes, same_file);
  if (!disc.layout.error.empty()) {
    file_error(kErrorCue, path, disc.layout.error);
    return 1;
  }
  return 0;
}

bool is_raw_data(const recoda::TrackExtent& t) {
  return t.kind == recoda::TrackKind::Mode1 || t.kind == recoda::TrackKind::Mode2;
}

std::string track_name(const recoda::TrackExtent& t) {
  return "track " + std::to_string(t.track) + " (" + t.type + ")";
}

const char* mode_text(recoda::ImageMode mode) {
  switch (mode) {
    case recoda::IMAGE_MODE1: return "Mode 1";
    case recoda::IMAGE_MODE2: return "Mode 2";
    default: return "unsupported";
  }
}

int cmd_detect(const std::string& path) {
  if (is_cue_path(path)) {
    // One line per track: what its first sector says, or why there is nothing to say.
    CueDisc disc;
    if (load_cue(path, disc) != 0) return 1;
    for (const recoda::TrackExtent& t : disc.layout.tracks) {
      std::string what = t.kind == recoda::TrackKind::Audio ? "audio" : "no codes to check";
      if (is_raw_data(t)) {
        Image file(disc.files[t.file], plat::Access::Read, plat::Hint::None);
        if (!file.is_open()) {
          open_error(disc.files[t.file]);
          return 1;
        }
        std::uint8_t head[16] = {};
        const std::int64_t got = t.count > 0 ? plat::read_at(file.get(), t.offset, head, sizeof head) : 0;
        what = mode_text(recoda::detect_image_mode(head, got > 0 ? static_cast<std::size_t>(got) : 0));
      }
      cli::write_out("Track " + std::to_string(t.track) + " " + t.type + ": " + what + "\n");
    }
    return 0;
  }
  Image image(path, plat::Access::Read, plat::Hint::Sequential);
  if (!image.is_open()) {
    open_error(path);
    return 1;
  }
  cli::write_out(std::string(mode_text(recoda::detect_image_mode(image.get()))) + "\n");
  return 0;
}

// What a scan found and how it ended, for the summary, --exit-code and fix.
struct ScanOutcome {
  int status = 0;                  // exit status so far
  bool completed = false;          // every sector examined
  std::vector<std::int64_t> found;
};

// Prints the message of a scan stopped by an interrupt; returns its exit status.
int scan_interrupted(std::int64_t examined, std::int64_t total, bool fixing) {
  error_line("interrupted: " + grouped(examined) + " of " + grouped(total) + " sectors scanned; " +
             (fixing ? "nothing was rewritten" : "the listing is incomplete"));
  return cli::kInterruptedExit;
}

// Scans as the window's Scan does and prints one line per bad sector. Stops
// early as should_stop() says; `fixing` tells the message of an interrupted scan
// that a rebuild was to follow.
ScanOutcome scan_image_file(const std::string& path, bool secure, bool form2, bool fixing) {
  ScanOutcome outcome;
  Image image(path, plat::Access::Read, plat::Hint::Sequential);
  if (!image.is_open()) {
    open_error(path);
    outcome.status = 1;
    return outcome;
  }
  const std::int64_t size = plat::file_size(image.get());
  const recoda::ImageMode mode = recoda::detect_image_mode(image.get());
  if (size < 0) {
    file_error(kErrorReading, path, plat::last_error_text());
    outcome.status = 1;
    return outcome;
  }
  if (mode == recoda::IMAGE_UNSUPPORTED) {
    error_line(kUnsupported);
    outcome.status = 1;
    return outcome;
  }

  recoda::ScanSettings settings;
  settings.fast_scanning = !secure;
  settings.fix_mode2_form2 = form2;
  Output out;
  Progress progress("Scanning Mode " + std::to_string(static_cast<int>(mode)) + " RAW CD image file.",
                    cli::stderr_is_terminal());
  recoda::ScanCallbacks callbacks;
  callbacks.bad_sector = [&](std::int64_t n, recoda::SectorKind, std::string_view info) {
    outcome.found.push_back(n);
    out.line(std::to_string(n) + " " + std::string(info));
    if (out.due()) {
      progress.clear();
      out.flush();
    }
  };
  callbacks.progress = [&](std::int64_t n, std::int64_t last) {
    progress.update(n - recoda::FIRST_SECTOR_NUMBER + 1, last - recoda::FIRST_SECTOR_NUMBER + 1);
  };
  callbacks.should_stop = should_stop;
  const recoda::ScanResult result = recoda::scan_image(image.get(), size, settings, callbacks);
  progress.end();
  out.flush();
  if (result.end == recoda::ScanEnd::ReadError) {
    file_error(kErrorReading, path, "sector " + std::to_string(result.error_sector) + " could not be read whole");
    outcome.status = 1;
    return outcome;
  }
  if (result.end == recoda::ScanEnd::Stopped && cli::interrupted()) {
    outcome.status = scan_interrupted(result.examined, result.last - recoda::FIRST_SECTOR_NUMBER + 1, fixing);
    return outcome;
  }
  outcome.completed = result.end == recoda::ScanEnd::Completed;
  outcome.status = cli::output_ok() ? 0 : 1;  // a listing that could not be written is a failed scan; finish() says why
  return outcome;
}

// The same over the data tracks of a cue sheet's disc, each checked in the mode
// its TRACK line gives: a sector of another kind inside it is not listed.
ScanOutcome scan_cue(const CueDisc& disc, bool secure, bool form2, bool fixing) {
  ScanOutcome outcome;
  std::int64_t total = 0, done = 0;
  for (const recoda::TrackExtent& t : disc.layout.tracks)
    if (is_raw_data(t)) total += t.count;
  Output out;
  Progress progress("Scanning the data tracks of " + disc.path + ".", cli::stderr_is_terminal());
  constexpr std::int64_t kBlock = 64;
  std::vector<std::uint8_t> buffer(kBlock * recoda::RAW_SECTOR_SIZE);
  for (const recoda::TrackExtent& t : disc.layout.tracks) {
    if (t.kind == recoda::TrackKind::Cooked) {
      progress.clear();
      error_line(track_name(t) + " holds user data only: it has no codes to check");
    }
    if (!is_raw_data(t)) continue;
    Image file(disc.files[t.file], plat::Access::Read, plat::Hint::Sequential);
    if (!file.is_open()) {
      progress.end();
      open_error(disc.files[t.file]);
      outcome.status = 1;
      return outcome;
    }
    for (std::int64_t i = 0; i < t.count; ++i) {
      if (should_stop()) {
        progress.end();
        out.flush();
        outcome.status = cli::interrupted() ? scan_interrupted(done, total, fixing) : 1;
        return outcome;
      }
      const std::int64_t in_block = i % kBlock;
      if (in_block == 0) {
        const std::int64_t want = std::min(kBlock, t.count - i) * static_cast<std::int64_t>(recoda::RAW_SECTOR_SIZE);
        const std::int64_t got = plat::read_at(file.get(), t.offset + i * static_cast<std::int64_t>(recoda::RAW_SECTOR_SIZE),
                                               buffer.data(), static_cast<std::size_t>(want));
        if (got != want) {
          progress.end();
          out.flush();
          file_error(kErrorReading, disc.files[t.file],
                     got < 0 ? plat::last_error_text() : "the file is shorter than the cue sheet says");
          outcome.status = 1;
          return outcome;
        }
      }
      const std::uint8_t* sector = buffer.data() + in_block * recoda::RAW_SECTOR_SIZE;
      const recoda::SectorKind kind = recoda::classify_sector(sector);
      const bool checked = t.kind == recoda::TrackKind::Mode1
                               ? kind == recoda::SECTOR_MODE1
                               : kind == recoda::SECTOR_MODE2_FORM1 || (form2 && kind == recoda::SECTOR_MODE2_FORM2);
      if (checked && recoda::sector_is_bad(sector, kind, secure)) {
        const std::int64_t n = t.first_sector + i;
        outcome.found.push_back(n);
        out.line(std::to_string(n) + " " + std::string(recoda::found_text(kind)));
        if (out.due()) {
          progress.clear();
          out.flush();
        }
      }
      progress.update(++done, total);
    }
  }
  progress.end();
  out.flush();
  outcome.completed = true;
  outcome.status = cli::output_ok() ? 0 : 1;
  return outcome;
}

// Where regen writes: one image, or the files of a cue sheet's disc.
class SectorWriter {
 public:
  virtual ~SectorWriter() = default;
  // Rebuilds sector n and gives its line's text; nullopt when the file it lies
  // in cannot be opened (already reported), which ends the run.
  virtual std::optional<std::string> rebuild(std::int64_t n, bool& written) = 0;
  // Hands what was written to the disk and closes; false once reported.
  virtual bool finish(bool any_written) = 0;
};

class ImageWriter : public SectorWriter {
 public:
  // Opens the image; `ok()` is false (and the reason printed) when it cannot.
  explicit ImageWriter(const std::string& path) : image_(path, plat::Access::ReadWrite, plat::Hint::Random) {
    if (!image_.is_open()) open_error(path);
    size_ = image_.is_open() ? plat::file_size(image_.get()) : -1;
  }
  bool ok() const { return image_.is_open(); }
  std::optional<std::string> rebuild(std::int64_t n, bool& written) override {
    const recoda::RebuildResult r =
        size_ < 0 ? recoda::RebuildResult::ReadError : recoda::rebuild_sector(image_.get(), size_, n);
    written = r == recoda::RebuildResult::Regenerated || r == recoda::RebuildResult::EdcRegenerated;
    return std::string(recoda::rebuild_text(r));
  }
  bool finish(bool any_written) override {
    // A crash after the report must not lose the sectors it reports as written.
    const bool kept = (!any_written || plat::flush_file(image_.get())) && image_.close();
    if (!kept) error_line(kErrorWriting + plat::last_error_text());
    return kept;
  }

 private:
  Image image_;
  std::int64_t size_;
};

class CueWriter : public SectorWriter {
 public:
  explicit CueWriter(const CueDisc& disc) : disc_(disc), files_(disc.files.size()) {}
  std::optional<std::string> rebuild(std::int64_t n, bool& written) override {
    written = false;
    const recoda::TrackExtent* t = recoda::track_of_sector(disc_.layout, n);
    if (t == nullptr) return std::string(recoda::rebuild_text(recoda::RebuildResult::OutsideImage));
    if (!is_raw_data(*t)) return std::string(kNoCodes);
    std::unique_ptr<Image>& file = files_[t->file];
    if (!file) {
      file = std::make_unique<Image>(disc_.files[t->file], plat::Access::ReadWrite, plat::Hint::Random);
      if (!file->is_open()) {
        open_error(disc_.files[t->file]);
        file.reset();
        return std::nullopt;
      }
    }
    const std::int64_t at = t->offset + (n - t->first_sector) * static_cast<std::int64_t>(recoda::RAW_SECTOR_SIZE);
    recoda::RawSector sector;
    if (plat::read_at(file->get(), at, sector.data(), sector.size()) != static_cast<std::int64_t>(sector.size()))
      return std::string(recoda::rebuild_text(recoda::RebuildResult::ReadError));
    const recoda::SectorKind kind = recoda::classify_sector(sector.data());
    recoda::regenerate_sector(sector.data(), kind);
    if (!plat::write_at(file->get(), at, sector.data(), sector.size()))
      return std::string(recoda::rebuild_text(recoda::RebuildResult::WriteError));
    written = true;
    return std::string(recoda::rebuild_text(kind == recoda::SECTOR_MODE2_FORM2 ? recoda::RebuildResult::EdcRegenerated
                                                                               : recoda::RebuildResult::Regenerated));
  }
  bool finish(bool any_written) override {
    bool kept = true;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (!files_[i]) continue;
      if (!((!any_written || plat::flush_file(files_[i]->get())) && files_[i]->close())) {
        file_error("Error writing file.", disc_.files[i], plat::last_error_text());
        kept = false;
      }
    }
    return kept;
  }

 private:
  const CueDisc& disc_;
  std::vector<std::unique_ptr<Image>> files_;
};

// Rebuilds each sector in turn and prints its result as it goes; stops early as
// should_stop() says. Whatever was written is flushed to the disk before the
// run reports. Returns the exit status.
int run_regen(SectorWriter& writer, const std::vector<std::int64_t>& sectors) {
  Output out;
  bool all_written = true, opened = true;
  std::size_t done = 0;
  std::int64_t rewritten = 0;
  for (std::int64_t n : sectors) {
    if (should_stop()) break;
    bool written = false;
    const std::optional<std::string> text = writer.rebuild(n, written);
    if (!text) {
      opened = false;
      break;
    }
    rewritten += written ? 1 : 0;
    all_written = all_written && written;
    ++done;
    out.line(std::to_string(n) + " " + *text);
    if (out.due()) out.flush();
  }
  out.flush();
  const bool kept = writer.finish(rewritten > 0);
  if (done < sectors.size()) {
    const bool interrupted = cli::interrupted() && opened;
    if (opened || done > 0)
      error_line(std::string(interrupted ? "interrupted: " : "stopped: ") + grouped(rewritten) + " of " +
                 grouped(static_cast<std::int64_t>(sectors.size())) +
                 " sectors rewritten; run the command again to rewrite the rest");
    return interrupted && kept ? cli::kInterruptedExit : 1;
  }
  return all_written && kept ? 0 : 1;
}

bool parse_sector(const std::string& text, std::int64_t& n) {
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, n);
  return ec == std::errc() && at == end;
}

// On a terminal, says in one line what a completed scan found.
void scan_summary(const ScanOutcome& scan) {
  if (!scan.completed || !cli::stderr_is_terminal()) return;
  const std::size_t n = scan.found.size();
  error_line(n == 0 ? "no sector needs new codes"
                    : grouped(static_cast<std::int64_t>(n)) + (n == 1 ? " sector listed" : " sectors listed"));
}

int run(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage_error("no command given");
  const std::string& command = args[1];
  if (command == "--help" || command == "-h" || command == "help") {
    cli::write_out(kUsage);
    return 0;
  }
  if (command == "--version") {
    cli::write_out(std::string(kVersion) + "\n");
    return 0;
  }
  const bool scans = command == "scan" || command == "fix";
  if (!scans && command != "detect" && command != "regen") return usage_error("unknown command " + command);

  std::int64_t unused;
  const cli::Words words =
      command == "scan" ? cli::split_words(args, 2, {"--secure", "--form2", "--exit-code"})
      : scans           ? cli::split_words(args, 2, {"--secure", "--form2"})
                        : cli::split_words(args, 2, {}, {}, [&](const std::string& a) { return command == "regen" && parse_sector(a, unused); });
  if (!words.problem.empty()) return usage_error(words.problem);
  const std::vector<std::string>& operands = words.operands;
  const bool secure = words.has("--secure"), form2 = words.has("--form2");

  if (command == "detect") {
    if (operands.size() != 1) return usage_error("detect takes one IMAGE");
    return cmd_detect(operands[0]);
  }
  if (command == "regen" && operands.size() < 2) return usage_error("regen takes IMAGE and at least one SECTOR");
  if (command != "regen" && operands.size() != 1) return usage_error(command + " takes one IMAGE");
  std::vector<std::int64_t> sectors;
  for (std::size_t i = 1; i < operands.size(); ++i) {
    std::int64_t n;
    if (!parse_sector(operands[i], n)) return usage_error("not a sector number: " + operands[i]);
    sectors.push_back(n);
  }

  const std::string& path = operands[0];
  CueDisc disc;
  const bool cue = is_cue_path(path);
  if (cue && load_cue(path, disc) != 0) return 1;
  cli::catch_interrupts();  // from here on, work stops only between sectors

  if (command != "regen") {
    ScanOutcome scan = cue ? scan_cue(disc, secure, form2, command == "fix") : scan_image_file(path, secure, form2, command == "fix");
    scan_summary(scan);
    if (command == "scan") {
      const bool listed = scan.status == 0 && !scan.found.empty() && words.has("--exit-code");
      return listed ? kSectorsListedExit : scan.status;
    }
    if (scan.status != 0 || scan.found.empty()) return scan.status;
    sectors = std::move(scan.found);
  }
  if (cue) {
    CueWriter writer(disc);
    return run_regen(writer, sectors);
  }
  ImageWriter writer(path);
  if (!writer.ok()) return 1;
  return run_regen(writer, sectors);
}

}  // namespace

int main(int argc, char** argv) { return cli::finish("recoda-cli", run(cli::utf8_args(argc, argv))); }
