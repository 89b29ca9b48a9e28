// recoda-cli regen: the rewrite of the given sectors' codes in place, in a raw
// image or across the files of a cue sheet's disc; fix ends with it too.
#include <limits>
#include <memory>

#include "common.h"
#include "console.h"
#include "interrupt.h"
#include "recoda_messages.h"
#include "scan.h"

namespace rcli {
namespace {

// Where a rewrite writes: one image, or the files of a cue sheet's disc. Opens
// each file the first time the engine asks, then flushes and closes them.
class SectorWriter {
 public:
  explicit SectorWriter(std::vector<std::string> paths) : paths_(std::move(paths)), files_(paths_.size()) {}
  /// Opens file `index` for the rewrite, once; says why when it cannot.
  plat::FileHandle open(std::size_t index) {
    if (files_[index]) return files_[index]->get();
    files_[index] = std::make_unique<Image>(paths_[index], plat::Access::ReadWrite, plat::Hint::Random);
    if (files_[index]->is_open()) return files_[index]->get();
    open_error(paths_[index]);
    files_[index].reset();
    return plat::kNoFile;
  }
  /// Hands what was written to the disk and closes; false once reported.
  bool finish(bool any_written) {
    bool kept = true;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (!files_[i]) continue;
      // A crash after the report must not lose the sectors it reports as written.
      if (!((!any_written || plat::flush_file(files_[i]->get())) && files_[i]->close())) {
        cli::error_with_reason(recoda::msg::kErrorWriting, paths_[i], plat::last_error_text());
        kept = false;
      }
    }
    return kept;
  }

 private:
  std::vector<std::string> paths_;
  std::vector<std::unique_ptr<Image>> files_;
};

// Rebuilds each sector in turn and prints its result as it goes; stops early as
// should_stop() says. Whatever was written is flushed to the disk before the
// run reports. Returns the exit status.
int run_rewrite(SectorWriter& writer, const std::vector<recoda::SectorExtent>& extents,
                const std::vector<std::int64_t>& sectors) {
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
      recoda::rewrite_sectors(extents, sectors, recoda::RewriteRule::Regenerate,
                              [&](std::size_t index) { return writer.open(index); }, callbacks);
  out.flush();
  const bool kept = writer.finish(result.written > 0);
  if (result.reported < sectors.size()) {
    const bool opened = result.end != recoda::RewriteEnd::CantOpen;
    const bool interrupted = cli::interrupted() && opened;
    if (opened || result.reported > 0)
      cli::error_line(std::string(interrupted ? "interrupted: " : "stopped: ") + cli::grouped(result.written) +
                      " of " + cli::grouped(static_cast<std::int64_t>(sectors.size())) +
                      " sectors rewritten; run the command again to rewrite the rest");
    return interrupted && kept ? cli::kInterruptedExit : 1;
  }
  return all_written && kept ? 0 : 1;
}

}  // namespace

int regen_sectors(const std::string& path, bool is_cue, const cue::Disc& disc,
                    const std::vector<std::int64_t>& sectors) {
  if (is_cue) {
    SectorWriter writer(disc.files);
    return run_rewrite(writer, recoda::disc_extents(disc.layout), sectors);
  }
  // The image is opened before the first sector, so that a file that cannot be
  // opened fails the run even when no sector lies in it.
  SectorWriter writer({path});
  const plat::FileHandle image = writer.open(0);
  if (image == plat::kNoFile) return 1;
  // A size that cannot be taken makes every sector a read error, past the end.
  const std::int64_t size = plat::file_size(image);
  // Sectors lie 2448 bytes apart when the image's start says so. An image whose
  // second sector lies at neither place has no sectors to rebuild: codes written
  // at a guessed stride would land in its data. Any other image is taken at 2352
  // bytes, as before: a sector of no known kind is written back unchanged.
  const recoda::ImageFormat format =
      size < 0 ? recoda::ImageFormat{} : recoda::detect_image_format(image);
  if (format.problem == recoda::FormatProblem::SecondSector) {
    format_error(format);
    writer.finish(false);
    return 1;
  }
  const int stride = format.problem == recoda::FormatProblem::None ? format.sector_size
                                                                   : static_cast<int>(recoda::RAW_SECTOR_SIZE);
  return run_rewrite(
      writer, {recoda::raw_image_extent(size < 0 ? std::numeric_limits<std::int64_t>::max() / 4 : size, stride)},
      sectors);
}

int cmd_regen(const std::vector<std::string>& args) {
  std::int64_t unused;
  const cli::Words words =
      kTool.parse(args, 2, {}, {}, [&](const std::string& a) { return parse_sector(a, unused); });
  if (kTool.answer_help(words)) return 0;
  if (!words.problem.empty()) return kTool.usage_error(words.problem);
  const std::vector<std::string>& operands = words.operands;
  if (operands.size() < 2) return kTool.usage_error("regen takes IMAGE and at least one SECTOR");
  std::vector<std::int64_t> sectors;
  for (std::size_t i = 1; i < operands.size(); ++i) {
    std::int64_t n;
    if (!parse_sector(operands[i], n)) return kTool.usage_error("not a sector number: " + operands[i]);
    sectors.push_back(n);
  }
  const std::string& path = operands[0];
  cue::Disc disc;
  const bool is_cue = cue::is_cue_path(path);
  if (is_cue && !load_cue(path, disc)) return 1;
  cli::catch_interrupts();  // from here on, work stops only between sectors
  return regen_sectors(path, is_cue, disc, sectors);
}

}  // namespace rcli
