// recoda-cli detect: the mode of an image's first sector, or of each track's.
#include "common.h"
#include "console.h"
#include "scan.h"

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
int detect_tracks(const std::string& path) {
  cue::Disc disc;
  if (!load_cue(path, disc)) return 1;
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

}  // namespace

int cmd_detect(const std::vector<std::string>& args) {
  const cli::Words words = kTool.parse(args, 2, {});
  if (kTool.answer_help(words)) return 0;
  if (!words.problem.empty()) return kTool.usage_error(words.problem);
  if (words.operands.size() != 1) return kTool.usage_error("detect takes one IMAGE");
  const std::string& path = words.operands[0];
  if (cue::is_cue_path(path)) return detect_tracks(path);
  Image image(path, plat::Access::Read, plat::Hint::Sequential);
  if (!image.is_open()) {
    open_error(path);
    return 1;
  }
  // An image whose second sector lies where no known layout puts it is one the
  // other commands refuse: say so rather than name the mode of its first.
  const recoda::ImageFormat format = recoda::detect_image_format(image.get());
  const recoda::ImageMode mode =
      format.problem == recoda::FormatProblem::SecondSector ? recoda::IMAGE_UNSUPPORTED : format.mode;
  cli::write_out(std::string(mode_text(mode)) + "\n");
  if (format.problem == recoda::FormatProblem::SecondSector)
    cli::error_line(std::string(recoda::format_problem_text(format.problem)));
  return 0;
}

}  // namespace rcli
