// recoda-cli detect: the mode of an image's first sector, or of each track's.
#include "common.h"
#include "console.h"
#include "image_mode.h"

namespace rcli {
namespace {

const char* mode_text(recoda::ImageMode mode) {
  switch (mode) {
    case recoda::IMAGE_MODE1: return "Mode 1";
    case recoda::IMAGE_MODE2: return "Mode 2";
    default: return "unsupported";
  }
}

// One line per track: what its first sector says, or why there is nothing to say.
void word_tracks(const disc::Image& image) {
  const std::vector<recoda::ImageMode> modes = recoda::track_modes(image);
  for (std::size_t i = 0; i < image.extents.size(); ++i) {
    const disc::Extent& t = image.extents[i];
    const std::string what = disc::has_codes(t)                 ? mode_text(modes[i])
                             : t.kind == disc::TrackKind::Audio ? "audio"
                                                                : "no codes to check";
    cli::write_out("Track " + std::to_string(t.track) + " " + t.type + ": " + what + "\n");
  }
}

}  // namespace

int cmd_detect(const std::vector<std::string>& args) {
  const cli::Words words = kTool.parse(args, 2, {});
  if (kTool.answer_help(words)) return 0;
  if (!words.problem.empty()) return kTool.usage_error(words.problem);
  if (words.operands.size() != 1) return kTool.usage_error("detect takes one IMAGE");
  const disc::Image image = disc::open_image(words.operands[0]);
  // What the image holds is told even where the other commands would refuse it:
  // a raw image of no known layout is "unsupported" with the reason, a sheet
  // without data tracks lists its tracks.
  const disc::Problem& problem = image.problem;
  const bool told = problem.ok() || problem.kind == disc::ProblemKind::Unsupported ||
                    problem.kind == disc::ProblemKind::NoCodes || problem.kind == disc::ProblemKind::StrideMismatch;
  if (!told) {
    report_problem(problem, words.operands[0]);
    return 1;
  }
  if (image.is_sheet) {
    word_tracks(image);
    return 0;
  }
  cli::write_out(std::string(mode_text(problem.ok() ? recoda::mode_of_image(image) : recoda::IMAGE_UNSUPPORTED)) +
                 "\n");
  if (problem.format == disc::FormatProblem::SecondSector)
    cli::error_line(std::string(disc::format_problem_text(problem.format)));
  return 0;
}

}  // namespace rcli
