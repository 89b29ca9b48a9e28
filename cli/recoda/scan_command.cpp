// recoda-cli scan and fix: the scan of a raw image or of a cue sheet's data
// tracks, one line per sector whose codes do not match; fix then rewrites them.
#include <cstdio>
#include <string>

#include "common.h"
#include "console.h"
#include "extents.h"
#include "image_mode.h"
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

// Scans as the window's Scan does and prints one line per bad sector. Stops
// early as should_stop() says; `fixing` tells the message of an interrupted scan
// that a rebuild was to follow.
ScanOutcome scan_source(const disc::Image& source, const std::string& label, bool secure, bool form2, bool fixing) {
  ScanOutcome outcome;
  std::int64_t total = 0, done = 0;
  for (const disc::Extent& e : source.extents)
    if (recoda::sector_filter(e) != recoda::SectorFilter::None) total += e.count;

  recoda::ScanSettings settings;
  settings.fast_scanning = !secure;
  settings.fix_mode2_form2 = form2;
  Output out;
  cli::ProgressLine progress(label);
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
  const recoda::ScanResult result = recoda::scan_extents(source.handles, source.extents, settings, callbacks);
  progress.end();
  out.flush();
  if (result.end == recoda::ScanEnd::ReadError) {
    cli::error_with_reason(recoda::msg::kErrorReading, source.files[result.error_file],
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

// The scan's progress label: a plain image's mode, or the sheet it reads.
std::string scan_label(const disc::Image& image) {
  if (image.is_sheet) return "Scanning the data tracks of " + image.path + ".";
  char label[64];
  std::snprintf(label, sizeof label, recoda::msg::kScanningFormat, static_cast<int>(recoda::mode_of_image(image)));
  return label;
}

// A sheet's cooked tracks are named: they are not checked, yet are not audio.
void name_cooked_tracks(const disc::Image& image) {
  for (const disc::Extent& t : image.extents)
    if (t.kind == disc::TrackKind::Cooked)
      cli::error_line("track " + std::to_string(t.track) + " (" + t.type +
                      ") holds user data only: it has no codes to check");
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

  // A raw image is checked at the stride its start gives; a sheet's data tracks
  // each in the mode its TRACK line gives, a sector of another kind inside not listed.
  const std::string& path = words.operands[0];
  disc::Image image = disc::open_image(path, disc::Want::Files, plat::Access::Read, plat::Hint::Sequential);
  name_cooked_tracks(image);
  if (!image.problem.ok()) {
    report_problem(image.problem, path);
    return 1;
  }
  cli::catch_interrupts();  // from here on, work stops only between sectors

  ScanOutcome scan = scan_source(image, scan_label(image), secure, form2, fixing);
  scan_summary(scan);
  if (!fixing) {
    const bool listed = scan.status == 0 && !scan.found.empty() && words.has("--exit-code");
    return listed ? kSectorsListedExit : scan.status;
  }
  if (scan.status != 0 || scan.found.empty()) return scan.status;
  // The same files and extents the scan numbered its sectors by, now for writing.
  image.close();
  if (!disc::open_files(image, plat::Access::ReadWrite, plat::Hint::Random)) {
    report_problem(image.problem, path);
    return 1;
  }
  return regen_sectors(image, scan.found);
}

}  // namespace rcli
