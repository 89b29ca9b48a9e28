/*
 * Holds what the commands of recoda-cli share: usage text, batched output, the stop test, failure
 * messages and sector number parsing. Commands gather result lines in an Output, which sends them
 * on when due() or at destruction, while problems go to standard error. The scan and the rewrite
 * both take should_stop as a callback, so an interrupt and a failed write end them the same way.
 * report_problem only prints; its callers choose the exit status.
 */
#include "common.h"

#include <charconv>

#include "console.h"
#include "interrupt.h"
#include "kit_version.h"
#include "recoda_messages.h"

namespace rcli {

namespace {

// The exit status 3 is spelled out here and not taken from kSectorsListedExit, so the two have to
// be changed together.
constexpr const char* kUsage =
    "Usage:\n"
    "  recoda-cli detect IMAGE\n"
    "      Print the mode of the image's first sector: Mode 1, Mode 2 or unsupported.\n"
    "  recoda-cli scan [--secure] [--form2] [--exit-code] IMAGE\n"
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
    "IMAGE is a raw image (2352-byte sectors, or 2448-byte ones that carry 96 bytes\n"
    "of subchannel data, which are never changed) or a .cue sheet with its .bin files;\n"
    "the data tracks of a cue sheet are checked each in its own mode, audio tracks\n"
    "are skipped. Sectors are numbered from 150 at the start of the image (of the\n"
    "disc, across all its files, for a cue sheet). A raw image whose second sector\n"
    "begins neither 2352 nor 2448 bytes in is refused.\n"
    "Exit status: 0 success, 1 failed (the reason is on standard error, or on the\n"
    "line of a sector that was not rewritten), 2 usage error, 3 sectors listed by\n"
    "scan --exit-code, 130 interrupted (scan, regen and fix stop between two\n"
    "sectors and say how far they got).\n";

}  // namespace

const cli::Tool kTool("recoda-cli", "recoda-cli " RECODA_VERSION_SHORT, kUsage);

// The clock restarts even when there was nothing to write, and only after the write, so the time a
// slow write takes does not count towards the 200 ms in due().
void Output::flush() {
  if (!text_.empty()) cli::write_out(text_);
  text_.clear();
  last_ = std::chrono::steady_clock::now();
}

// Callers tell the two causes apart afterwards by asking cli::interrupted() again, which decides
// between the interrupted exit status and 1.
bool should_stop() { return cli::interrupted() || !cli::output_ok(); }

// A kind with no case here prints nothing.
void report_problem(const disc::Problem& problem, const std::string& image) {
  using disc::ProblemKind;
  const std::string at = problem.line > 0 ? problem.file + ":" + std::to_string(problem.line) : problem.file;
  switch (problem.kind) {
    case ProblemKind::None:
      return;
    case ProblemKind::CantOpen: {
      // A folder, pipe or device is named for what it is, not by the system's word for it.
      const std::string what = cli::not_a_file_text(problem.file);
      cli::error_with_reason(recoda::msg::kErrorOpening, problem.file, what.empty() ? problem.reason : what);
      return;
    }
    case ProblemKind::CantRead:
      cli::error_with_reason(recoda::msg::kErrorReading, problem.file, problem.reason);
      return;
    case ProblemKind::BadSheet:
      cli::error_with_reason(recoda::msg::kErrorCue, at, problem.detail);
      return;
    case ProblemKind::ForeignFile:
      cli::error_with_reason(recoda::msg::kErrorCue, at, "a " + problem.detail + " file holds no raw sectors");
      return;
    case ProblemKind::Unsupported:
      // A first sector that is not raw needs no more words.
      cli::error_line(recoda::msg::kUnsupported);
      // cmd_detect prints this same text itself, because it gives an unsupported image as a result
      // and not as a failure.
      if (problem.format == disc::FormatProblem::SecondSector)
        cli::error_line(std::string(disc::format_problem_text(problem.format)));
      return;
    case ProblemKind::NoCodes:
      cli::error_with_reason(recoda::msg::kUnsupported, problem.file,
                             "no track of the sheet has codes to check (every track is audio or user data only)");
      return;
    // Here problem.file is the file with the sectors, so `at` would pair it with a line number
    // that belongs to the sheet.
    case ProblemKind::StrideMismatch:
      // The line is the sheet's; the file is the one whose sectors lie otherwise.
      cli::error_with_reason(recoda::msg::kUnsupported, image + ":" + std::to_string(problem.line),
                             "track " + std::to_string(problem.track) + " has " + std::to_string(problem.sheet_size) +
                                 "-byte sectors in the sheet, but " + problem.file + " holds them " +
                                 std::to_string(problem.file_size) + " bytes apart");
      return;
  }
}

// The whole text must be one number: "-5" passes, while "", "+5", "12x" and values beyond 64 bits
// fail. "12x" still stores 12, so use n only after true.
bool parse_sector(const std::string& text, std::int64_t& n) {
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, n);
  return ec == std::errc() && at == end;
}

}  // namespace rcli
