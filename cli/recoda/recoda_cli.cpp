// recoda-cli: the regenerator's mode detection, scan and rebuild for scripts and
// terminals, over the same sector engine as the window program.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "cue_disc.h"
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
constexpr int kSectorsListedExit = 3;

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

using CueDisc = cue::Disc;

// Reads and lays out a cue sheet; says what is wrong (exit status 1) when it cannot.
int load_cue(const std::string& path, CueDisc& disc) {
  disc = cue::load_disc(path);
  switch (disc.error) {
    case cue::DiscError::None: return 0;
    case cue::DiscError::CantOpen: open_error(disc.file); break;
    case cue::DiscError::CantRead: file_error(kErrorReading, disc.file, disc.reason); break;
    case cue::DiscError::BadSheet:
      file_error(kErrorCue, disc.line > 0 ? disc.file + ":" + std::to_string(disc.line) : disc.file, disc.detail);
      break;
  }
  return 1;
}

std::string track_name(const cue::TrackExtent& t) {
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
  if (cue::is_cue_path(path)) {
    // One line per track: what its first sector says, or why there is nothing to say.
    CueDisc disc;
    if (load_cue(path, disc) != 0) return 1;
    for (const cue::TrackExtent& t : disc.layout.tracks) {
      std::string what = t.kind == cue::TrackKind::Audio ? "audio" : "no codes to check";
      if (cue::has_codes(t)) {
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
  const std::vector<recoda::SectorExtent> extents = recoda::disc_extents(disc.layout);
  std::int64_t total = 0, done = 0;
  for (const recoda::SectorExtent& e : extents)
    if (e.filter != recoda::SectorFilter::None) total += e.count;
  for (const cue::TrackExtent& t : disc.layout.tracks)
    if (t.kind == cue::TrackKind::Cooked) error_line(track_name(t) + " holds user data only: it has no codes to check");

  // Each file with a data track is opened once, however many tracks it holds.
  std::vector<std::unique_ptr<Image>> images(disc.files.size());
  std::vector<plat::FileHandle> files(disc.files.size(), plat::kNoFile);
  for (const recoda::SectorExtent& e : extents) {
    if (e.filter == recoda::SectorFilter::None || images[e.file]) continue;
    images[e.file] = std::make_unique<Image>(disc.files[e.file], plat::Access::Read, plat::Hint::Sequential);
    if (!images[e.file]->is_open()) {
      open_error(disc.files[e.file]);
      outcome.status = 1;
      return outcome;
    }
    files[e.file] = images[e.file]->get();
  }

  recoda::ScanSettings settings;
  settings.fast_scanning = !secure;
  settings.fix_mode2_form2 = form2;
  Output out;
  Progress progress("Scanning the data tracks of " + disc.path + ".", cli::stderr_is_terminal());
  recoda::ScanCallbacks callbacks;
  callbacks.bad_sector = [&](std::int64_t n, recoda::SectorKind, std::string_view info) {
    outcome.found.push_back(n);
    out.line(std::to_string(n) + " " + std::string(info));
    if (out.due()) {
      progress.clear();
      out.flush();
    }
  };
  callbacks.progress = [&](std::int64_t, std::int64_t) { progress.update(++done, total); };
  callbacks.should_stop = should_stop;
  const recoda::ScanResult result = recoda::scan_extents(files, extents, settings, callbacks);
  progress.end();
  out.flush();
  if (result.end == recoda::ScanEnd::ReadError) {
    file_error(kErrorReading, disc.files[result.error_file],
               "sector " + std::to_string(result.error_sector) + " could not be read whole");
    outcome.status = 1;
    return outcome;
  }
  if (result.end == recoda::ScanEnd::Stopped) {
    outcome.status = cli::interrupted() ? scan_interrupted(done, total, fixing) : 1;
    return outcome;
  }
  outcome.completed = true;
  outcome.status = cli::output_ok() ? 0 : 1;
  return outcome;
}

// Where regen writes: one image, or the files of a cue sheet's disc. Rewrites
// through the sector engine and flushes and closes the files it opened.
class SectorWriter {
 public:
  SectorWriter(std::vector<std::string> paths, std::vector<recoda::SectorExtent> extents, bool disc)
      : paths_(std::move(paths)), extents_(std::move(extents)), files_(paths_.size()), disc_(disc) {}
  const std::vector<recoda::SectorExtent>& extents() const { return extents_; }
  void set_extents(std::vector<recoda::SectorExtent> extents) { extents_ = std::move(extents); }
  // Opens file `index` for the rewrite, once; says why when it cannot.
  plat::FileHandle open(std::size_t index) {
    if (files_[index]) return files_[index]->get();
    files_[index] = std::make_unique<Image>(paths_[index], plat::Access::ReadWrite, plat::Hint::Random);
    if (files_[index]->is_open()) return files_[index]->get();
    open_error(paths_[index]);
    files_[index].reset();
    return plat::kNoFile;
  }
  // Hands what was written to the disk and closes; false once reported.
  bool finish(bool any_written) {
    bool kept = true;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (!files_[i]) continue;
      // A crash after the report must not lose the sectors it reports as written.
      if (!((!any_written || plat::flush_file(files_[i]->get())) && files_[i]->close())) {
        if (!disc_) error_line(kErrorWriting + plat::last_error_text());
        else file_error("Error writing file.", paths_[i], plat::last_error_text());
        kept = false;
      }
    }
    return kept;
  }

 private:
  std::vector<std::string> paths_;
  std::vector<recoda::SectorExtent> extents_;
  std::vector<std::unique_ptr<Image>> files_;
  bool disc_;  // a cue sheet's files: a failure names the file
};

// Rebuilds each sector in turn and prints its result as it goes; stops early as
// should_stop() says. Whatever was written is flushed to the disk before the
// run reports. Returns the exit status.
int run_regen(SectorWriter& writer, const std::vector<std::int64_t>& sectors) {
  Output out;
  bool all_written = true;
  recoda::RewriteCallbacks callbacks;
  callbacks.done = [&](std::int64_t n, recoda::RebuildResult r) {
    all_written = all_written && (r == recoda::RebuildResult::Regenerated || r == recoda::RebuildResult::EdcRegenerated);
    out.line(std::to_string(n) + " " + std::string(recoda::rebuild_text(r)));
    if (out.due()) out.flush();
  };
  callbacks.should_stop = should_stop;
  const recoda::RewriteResult result =
      recoda::rewrite_sectors(writer.extents(), sectors, recoda::RewriteRule::Regenerate,
                              [&](std::size_t index) { return writer.open(index); }, callbacks);
  out.flush();
  const bool kept = writer.finish(result.written > 0);
  if (result.reported < sectors.size()) {
    const bool opened = result.end != recoda::RewriteEnd::CantOpen;
    const bool interrupted = cli::interrupted() && opened;
    if (opened || result.reported > 0)
      error_line(std::string(interrupted ? "interrupted: " : "stopped: ") + grouped(result.written) + " of " +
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
  const bool is_cue = cue::is_cue_path(path);
  if (is_cue && load_cue(path, disc) != 0) return 1;
  cli::catch_interrupts();  // from here on, work stops only between sectors

  if (command != "regen") {
    ScanOutcome scan = is_cue ? scan_cue(disc, secure, form2, command == "fix") : scan_image_file(path, secure, form2, command == "fix");
    scan_summary(scan);
    if (command == "scan") {
      const bool listed = scan.status == 0 && !scan.found.empty() && words.has("--exit-code");
      return listed ? kSectorsListedExit : scan.status;
    }
    if (scan.status != 0 || scan.found.empty()) return scan.status;
    sectors = std::move(scan.found);
  }
  if (is_cue) {
    SectorWriter writer(disc.files, recoda::disc_extents(disc.layout), true);
    return run_regen(writer, sectors);
  }
  // The image is opened before the first sector, so that a file that cannot be
  // opened fails the run even when no sector lies in it.
  SectorWriter writer({path}, {}, false);
  const plat::FileHandle image = writer.open(0);
  if (image == plat::kNoFile) return 1;
  // A size that cannot be taken makes every sector a read error, past the end.
  const std::int64_t size = plat::file_size(image);
  writer.set_extents({recoda::image_extent(size < 0 ? std::numeric_limits<std::int64_t>::max() / 4 : size)});
  return run_regen(writer, sectors);
}

}  // namespace

int main(int argc, char** argv) { return cli::finish("recoda-cli", run(cli::utf8_args(argc, argv))); }
