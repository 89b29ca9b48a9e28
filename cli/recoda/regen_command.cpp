// recoda-cli regen: the rewrite of the given sectors' codes in place, in a raw
// image or across the files of a cue sheet's disc; fix ends with it too.
#include "common.h"
#include "console.h"
#include "interrupt.h"
#include "recoda_messages.h"
#include "rewrite.h"
#include "sector_rules.h"

namespace rcli {
namespace {

// Hands what was written to the disk and closes every file; false once reported.
bool finish(disc::Image& image, bool any_written) {
  bool kept = true;
  for (std::size_t i = 0; i < image.handles.size(); ++i) {
    plat::FileHandle& h = image.handles[i];
    if (h == plat::kNoFile) continue;
    // A crash after the report must not lose the sectors it reports as written.
    const bool ok = (!any_written || plat::flush_file(h)) && plat::close_file(h);
    h = plat::kNoFile;
    if (!ok) {
      cli::error_with_reason(recoda::msg::kErrorWriting, image.files[i], plat::last_error_text());
      kept = false;
    }
  }
  return kept;
}

// Rebuilds each sector in turn and prints its result as it goes; stops early as
// should_stop() says. Whatever was written is flushed to the disk before the
// run reports. Returns the exit status.
int run_rewrite(disc::Image& image, const std::vector<std::int64_t>& sectors) {
  Output out;
  bool all_written = true;
  recoda::RewriteCallbacks callbacks;
  callbacks.done = [&](std::int64_t n, recoda::RebuildResult r) {
    all_written = all_written && recoda::rebuilt(r);
    out.line(std::to_string(n) + " " + std::string(recoda::rebuild_text(r)));
    // The line keeps the window's text; standard error names the file and why.
    if (r == recoda::RebuildResult::WriteError) {
      const disc::Extent* e = disc::extent_of_sector(image.extents, n);
      out.flush();
      cli::error_with_reason(recoda::msg::kErrorWriting, e ? image.files[e->file] : image.path,
                             plat::last_error_text());
    }
    if (out.due()) out.flush();
  };
  callbacks.should_stop = should_stop;
  const recoda::RewriteResult result = recoda::rewrite_sectors(
      image.extents, sectors, recoda::RewriteRule::Regenerate,
      [&](std::size_t index) { return index < image.handles.size() ? image.handles[index] : plat::kNoFile; },
      callbacks);
  out.flush();
  const bool kept = finish(image, result.written > 0);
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

int regen_sectors(disc::Image& image, const std::vector<std::int64_t>& sectors) { return run_rewrite(image, sectors); }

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
  // Every file is opened before the first sector, so that one that cannot be
  // opened fails the run even when no sector lies in it. A raw image whose
  // start is no raw sector is taken at 2352 bytes, each sector rebuilt as it
  // says it is; one whose sectors cannot be placed, or a sheet whose files
  // hold another stride than it says, has none to rebuild: codes written at a
  // guessed stride would land in its data. A sheet without data tracks
  // answers for each sector that it has no codes.
  disc::Image image = disc::open_image(operands[0], disc::Want::Files, plat::Access::ReadWrite, plat::Hint::Random);
  const disc::ProblemKind kind = image.problem.kind;
  const bool usable = image.problem.ok() || kind == disc::ProblemKind::NoCodes ||
                      (kind == disc::ProblemKind::Unsupported && !image.extents.empty());
  if (!usable) {
    report_problem(image.problem, operands[0]);
    return 1;
  }
  cli::catch_interrupts();  // from here on, work stops only between sectors
  return regen_sectors(image, sectors);
}

}  // namespace rcli
