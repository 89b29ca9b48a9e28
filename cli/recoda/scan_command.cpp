// recoda-cli scan and fix: the scan of a raw image or of a cue sheet's data
// tracks, one line per sector whose codes do not match; fix then rewrites them.
#include <cstdio>
#include <memory>

#include "common.h"
#include "console.h"
#include "interrupt.h"
#include "recoda_messages.h"
#include "scan.h"

namespace rcli {
namespace {

// What a scan found and how it ended, for the summary, --exit-code and fix.
struct ScanOutcome {
  int status = 0;                  // exit status so far
  bool completed = false;          // every sector examined
  std::vector<std::int64_t> found;
};

// What a scan reads: the files (open for reading; `paths` names them in
// messages) and the extents of their sectors.
struct ScanSource {
  std::vector<std::string> paths;
  std::vector<plat::FileHandle> files;
  std::vector<recoda::SectorExtent> extents;
  std::string label;  // the progress line's
};

// Scans as the window's Scan does and prints one line per bad sector. Stops
// early as should_stop() says; `fixing` tells the message of an interrupted scan
// that a rebuild was to follow.
ScanOutcome scan_source(const ScanSource& source, bool secure, bool form2, bool fixing) {
  ScanOutcome outcome;
  std::int64_t total = 0, done = 0;
  for (const recoda::SectorExtent& e : source.extents)
    if (e.filter != recoda::SectorFilter::None) total += e.count;

  recoda::ScanSettings settings;
  settings.fast_scanning = !secure;
  settings.fix_mode2_form2 = form2;
  Output out;
  cli::ProgressLine progress(source.label);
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
  const recoda::ScanResult result = recoda::scan_extents(source.files, source.extents, settings, callbacks);
  progress.end();
  out.flush();
  if (result.end == recoda::ScanEnd::ReadError) {
    cli::error_with_reason(recoda::msg::kErrorReading, source.paths[result.error_file],
                           "sector " + std::to_string(result.error_sector) + " could not be read whole");
    outcome.status = 1;
    return outcome;
  }
  if (result.end == recoda::ScanEnd::Stopped) {
    if (!cli::interrupted()) {
      outcome.status = 1;  // the listing could not be written; finish() says why
      return outcome;
    }
    cli::error_line("interrupted: " + cli::grouped(done) + " of " + cli::grouped(total) + " sectors scanned; " +
                    (fixing ? "nothing was rewritten" : "the listing is incomplete"));
    outcome.status = cli::kInterruptedExit;
    return outcome;
  }
  outcome.completed = true;
  outcome.status = cli::output_ok() ? 0 : 1;
  return outcome;
}

ScanOutcome failed() {
  ScanOutcome outcome;
  outcome.status = 1;
  return outcome;
}

// A plain raw image: refused unless its first sector is a raw Mode 1 or Mode 2
// one and its second (if it has one) lies 2352 or 2448 bytes on; checked at
// that stride.
ScanOutcome scan_image_file(const std::string& path, bool secure, bool form2, bool fixing) {
  Image image(path, plat::Access::Read, plat::Hint::Sequential);
  if (!image.is_open()) {
    open_error(path);
    return failed();
  }
  const std::int64_t size = plat::file_size(image.get());
  const recoda::ImageFormat format = size < 0 ? recoda::ImageFormat{} : recoda::detect_image_format(image.get());
  if (size < 0 || format.problem == recoda::FormatProblem::CantRead) {
    cli::error_with_reason(recoda::msg::kErrorReading, path, plat::last_error_text());
    return failed();
  }
  if (format.problem != recoda::FormatProblem::None) {
    format_error(format);
    return failed();
  }
  char label[64];
  std::snprintf(label, sizeof label, recoda::msg::kScanningFormat, static_cast<int>(format.mode));
  return scan_source({{path}, {image.get()}, {recoda::raw_image_extent(size, format.sector_size)}, label}, secure,
                     form2, fixing);
}

// The data tracks of a cue sheet's disc, each checked in the mode its TRACK line
// gives: a sector of another kind inside it is not listed.
ScanOutcome scan_disc(const cue::Disc& disc, bool secure, bool form2, bool fixing) {
  for (const cue::TrackExtent& t : disc.layout.tracks)
    if (t.kind == cue::TrackKind::Cooked)
      cli::error_line("track " + std::to_string(t.track) + " (" + t.type +
                      ") holds user data only: it has no codes to check");
  ScanSource source{disc.files, std::vector<plat::FileHandle>(disc.files.size(), plat::kNoFile),
                    recoda::disc_extents(disc.layout), "Scanning the data tracks of " + disc.path + "."};
  // Each file with a data track is opened once, however many tracks it holds.
  std::vector<std::unique_ptr<Image>> images(disc.files.size());
  for (const recoda::SectorExtent& e : source.extents) {
    if (e.filter == recoda::SectorFilter::None || images[e.file]) continue;
    images[e.file] = std::make_unique<Image>(disc.files[e.file], plat::Access::Read, plat::Hint::Sequential);
    if (!images[e.file]->is_open()) {
      open_error(disc.files[e.file]);
      return failed();
    }
    source.files[e.file] = images[e.file]->get();
  }
  return scan_source(source, secure, form2, fixing);
}

// On a terminal, says in one line what a completed scan found.
void scan_summary(const ScanOutcome& scan) {
  if (!scan.completed || !cli::stderr_is_terminal()) return;
  const std::size_t n = scan.found.size();
  cli::error_line(n == 0 ? "no sector needs new codes"
                         : cli::grouped(static_cast<std::int64_t>(n)) + (n == 1 ? " sector listed" : " sectors listed"));
}

}  // namespace

int cmd_scan(const std::vector<std::string>& args) {
  const bool fixing = args[1] == "fix";
  const cli::Words words = fixing ? kTool.parse(args, 2, {"--secure", "--form2"})
                                  : kTool.parse(args, 2, {"--secure", "--form2", "--exit-code"});
  if (kTool.answer_help(words)) return 0;
  if (!words.problem.empty()) return kTool.usage_error(words.problem);
  if (words.operands.size() != 1) return kTool.usage_error(args[1] + " takes one IMAGE");
  const bool secure = words.has("--secure"), form2 = words.has("--form2");

  const std::string& path = words.operands[0];
  cue::Disc disc;
  const bool is_cue = cue::is_cue_path(path);
  if (is_cue && !load_cue(path, disc)) return 1;
  cli::catch_interrupts();  // from here on, work stops only between sectors

  ScanOutcome scan =
      is_cue ? scan_disc(disc, secure, form2, fixing) : scan_image_file(path, secure, form2, fixing);
  scan_summary(scan);
  if (!fixing) {
    const bool listed = scan.status == 0 && !scan.found.empty() && words.has("--exit-code");
    return listed ? kSectorsListedExit : scan.status;
  }
  if (scan.status != 0 || scan.found.empty()) return scan.status;
  return regen_sectors(path, is_cue, disc, scan.found);
}

}  // namespace rcli
