// recoda-cli: the regenerator's mode detection, scan and rebuild for scripts and
// terminals, over the same sector engine as the window program.
#include <charconv>
#include <chrono>
#include <string>
#include <vector>

#include "console.h"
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
    "  recoda-cli scan [--secure] [--form2] IMAGE\n"
    "      List the sectors whose codes do not match their data, one per line:\n"
    "      the sector number and what was found. Fast scanning checks the EDC;\n"
    "      --secure checks EDC and ECC; --form2 also checks Mode 2 Form 2 sectors.\n"
    "  recoda-cli regen IMAGE SECTOR...\n"
    "      Rewrite the EDC and ECC of the given sectors in place, one line each.\n"
    "  recoda-cli fix [--secure] [--form2] IMAGE\n"
    "      Scan, then rewrite every sector the scan listed.\n"
    "  recoda-cli --help | --version\n"
    "\n"
    "Sectors are numbered from 150 at the start of the image.\n"
    "Exit status: 0 success, 1 failed (the reason is on standard error, or on the\n"
    "line of a sector that was not rewritten), 2 usage error, 130 interrupted\n"
    "(scan, regen and fix stop between two sectors and say how far they got).\n";

constexpr const char* kErrorOpening = "Error opening file.";
constexpr const char* kUnsupported = "This isn't a supported image format, I can't proceed.";
constexpr const char* kErrorReading = "Error reading file.";
constexpr const char* kErrorWriting = "Error writing file: ";

void error_line(const std::string& text) { cli::write_err(text + "\n"); }

int usage_error(const std::string& why) {
  cli::write_err("recoda-cli: " + why + "\n" + kUsage);
  return 2;
}

// Closes the image on every way out.
class Image {
 public:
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
    if (!shown_ || total <= 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    const auto now = std::chrono::steady_clock::now();
    if (percent == percent_ || (drawn_ && now - last_ < std::chrono::milliseconds(100))) return;
    last_ = now;
    percent_ = percent;
    drawn_ = true;
    cli::show_progress(label_, percent);
  }
  // Takes the progress line away so that other output starts on a clean line.
  void clear() {
    if (!drawn_) return;
    cli::write_err("\r" + std::string(label_.size() + 8, ' ') + "\r");
    drawn_ = false;
    percent_ = -1;
  }
  void end() {
    if (drawn_) cli::finish_progress();
    drawn_ = false;
  }

 private:
  std::string label_;
  bool shown_;
  bool drawn_ = false;
  int percent_ = -1;
  std::chrono::steady_clock::time_point last_{};
};

int cmd_detect(const std::string& path) {
  Image image(path, plat::Access::Read, plat::Hint::Sequential);
  if (!image.is_open()) {
    error_line(kErrorOpening);
    return 1;
  }
  switch (recoda::detect_image_mode(image.get())) {
    case recoda::IMAGE_MODE1: cli::write_out("Mode 1\n"); break;
    case recoda::IMAGE_MODE2: cli::write_out("Mode 2\n"); break;
    default: cli::write_out("unsupported\n"); break;
  }
  return 0;
}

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

// Scans as the window's Scan does and prints one line per bad sector, whose
// numbers go to `found`. Stops early as should_stop() says; `fixing` tells the
// message of an interrupted scan that a rebuild was to follow. Returns the exit status.
int run_scan(const std::string& path, bool secure, bool form2, bool fixing, std::vector<std::int64_t>& found) {
  Image image(path, plat::Access::Read, plat::Hint::Sequential);
  if (!image.is_open()) {
    error_line(kErrorOpening);
    return 1;
  }
  const std::int64_t size = plat::file_size(image.get());
  const recoda::ImageMode mode = recoda::detect_image_mode(image.get());
  if (size < 0 || mode == recoda::IMAGE_UNSUPPORTED) {
    error_line(size < 0 ? kErrorReading : kUnsupported);
    return 1;
  }

  recoda::ScanSettings settings;
  settings.fast_scanning = !secure;
  settings.fix_mode2_form2 = form2;
  Output out;
  Progress progress("Scanning Mode " + std::to_string(static_cast<int>(mode)) + " RAW CD image file.",
                    cli::stderr_is_terminal());
  recoda::ScanCallbacks callbacks;
  callbacks.bad_sector = [&](std::int64_t n, recoda::SectorKind, std::string_view info) {
    found.push_back(n);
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
    error_line(kErrorReading);
    return 1;
  }
  if (result.end == recoda::ScanEnd::Stopped && cli::interrupted()) {
    const std::int64_t total = result.last - recoda::FIRST_SECTOR_NUMBER + 1;
    error_line("interrupted: " + grouped(result.examined) + " of " + grouped(total) + " sectors scanned; " +
               (fixing ? "nothing was rewritten" : "the listing is incomplete"));
    return cli::kInterruptedExit;
  }
  return cli::output_ok() ? 0 : 1;  // a listing that could not be written is a failed scan; finish() says why
}

// Rebuilds each sector in turn and prints its result as it goes; stops early as
// should_stop() says. Whatever was written is flushed to the disk before the
// run reports. Returns the exit status.
int run_regen(const std::string& path, const std::vector<std::int64_t>& sectors) {
  Image image(path, plat::Access::ReadWrite, plat::Hint::Random);
  if (!image.is_open()) {
    error_line(kErrorOpening);
    return 1;
  }
  const std::int64_t size = plat::file_size(image.get());
  Output out;
  bool all_written = true;
  std::size_t done = 0;
  std::int64_t rewritten = 0;
  for (std::int64_t n : sectors) {
    if (should_stop()) break;
    const recoda::RebuildResult r = size < 0 ? recoda::RebuildResult::ReadError : recoda::rebuild_sector(image.get(), size, n);
    const bool written = r == recoda::RebuildResult::Regenerated || r == recoda::RebuildResult::EdcRegenerated;
    rewritten += written ? 1 : 0;
    all_written = all_written && written;
    ++done;
    out.line(std::to_string(n) + " " + std::string(recoda::rebuild_text(r)));
    if (out.due()) out.flush();
  }
  out.flush();
  // A crash after the report must not lose the sectors it reports as written.
  const bool kept = (rewritten == 0 || plat::flush_file(image.get())) && image.close();
  if (!kept) error_line(kErrorWriting + plat::last_error_text());
  if (done < sectors.size()) {
    const bool interrupted = cli::interrupted();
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
      scans ? cli::split_words(args, 2, {"--secure", "--form2"})
            : cli::split_words(args, 2, {}, [&](const std::string& a) { return command == "regen" && parse_sector(a, unused); });
  if (!words.unknown.empty()) return usage_error("unknown option " + words.unknown);
  const std::vector<std::string>& operands = words.operands;
  const bool secure = words.has("--secure"), form2 = words.has("--form2");

  if (command == "detect") {
    if (operands.size() != 1) return usage_error("detect takes one IMAGE");
    return cmd_detect(operands[0]);
  }
  cli::catch_interrupts();  // from here on, work stops only between sectors
  if (command == "regen") {
    if (operands.size() < 2) return usage_error("regen takes IMAGE and at least one SECTOR");
    std::vector<std::int64_t> sectors;
    for (std::size_t i = 1; i < operands.size(); ++i) {
      std::int64_t n;
      if (!parse_sector(operands[i], n)) return usage_error("not a sector number: " + operands[i]);
      sectors.push_back(n);
    }
    return run_regen(operands[0], sectors);
  }
  if (operands.size() != 1) return usage_error(command + " takes one IMAGE");
  std::vector<std::int64_t> found;
  const int status = run_scan(operands[0], secure, form2, command == "fix", found);
  if (command == "scan" || status != 0 || found.empty()) return status;
  return run_regen(operands[0], found);
}

}  // namespace

int main(int argc, char** argv) { return cli::finish("recoda-cli", run(cli::utf8_args(argc, argv))); }
