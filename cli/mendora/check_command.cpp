// mendora-cli check: the image checks and the patch's state on the image, read only.
#include "common.h"
#include "console.h"
#include "file_io.h"
#include "messages.h"
#include "patch_check.h"
#include "patch_flow.h"
#include "uStd.h"

namespace mcli {
namespace {

// Every value but Passed comes out as "failed", NotRun included, so callers must rule NotRun out
// first, as both uses below do.
std::string verdict(patch_check::Verdict v) { return v == patch_check::Verdict::Passed ? "passed" : "failed"; }

}  // namespace

// The exit status answers the image checks, not the patch's state: an image on which no record is
// applied still ends with 0 when the checks pass. The State line is for the reader alone.
int cmd_check(const std::vector<std::string>& args) {
  const cli::Words p = kTool.parse(args, 2, {}, {});
  if (kTool.answer_help(p)) return 0;
  if (!p.problem.empty()) return kTool.usage_error(p.problem);
  if (p.operands.size() != 2) return kTool.usage_error("check takes IMAGE and PATCH");
  const std::string& image_path = p.operands[0];
  const std::string& patch_path = p.operands[1];

  // KeepOpen matters because the records are judged later through uStd::PatchHandle. The session
  // must therefore stay alive until JudgeRecords has returned.
  patch_flow::Session session;
  const patch_flow::LoadResult loaded = session.Load(patch_path, patch_flow::PatchHold::KeepOpen);
  if (!report_load(loaded, patch_path)) return 1;
  // A cue sheet stands for its disc's bytes, as in apply.
  disc::Image opened = disc::open_image(image_path, disc::Want::Bytes, plat::Access::Read, plat::Hint::Random);
  if (!opened.problem.ok()) {
    report_image_open(opened.problem, image_path, "nothing checked");
    return 1;
  }
  // The handle is taken out of `opened`, so closing it falls to this function.
  plat::FileHandle image = opened.release_bytes();
  const patch_check::Checks checks = patch_check::RunChecks(loaded.method, image);
  // The lines gather here and are printed once. Each failing walk below writes them before its
  // error, so the size and block results are shown even when the records cannot be judged.
  std::string out;
  if (checks.size != patch_check::Verdict::NotRun)
    out += "Size check: " + verdict(checks.size) + " (the image has " + grouped(checks.image_size) +
           " bytes, the patch expects " + grouped(checks.expected_size) + ")\n";
  if (checks.block != patch_check::Verdict::NotRun)
    out += "Block check: " + verdict(checks.block) + " (1024 bytes at " + grouped(checks.block_offset) + ")\n";
  if (checks.size == patch_check::Verdict::NotRun && checks.block == patch_check::Verdict::NotRun)
    out += loaded.method == 0 ? "Image checks: none (a 1.0 patch carries none)\n" : "Block check: off in this patch\n";

  const patch_check::StateResult state = patch_check::JudgeRecords(loaded.method, uStd::PatchHandle, image);
  // Closed before the switch, since several of its cases return; none of them needs the image any
  // more.
  plat::close_file(image);
  switch (state.walk) {
    case patch_check::Walk::Ok:
      break;
    case patch_check::Walk::NoPatchData:
      cli::write_out(out);
      error_line(msg::kNoPatchData);
      return 1;
    case patch_check::Walk::Damaged:
      cli::write_out(out);
      error_line(msg::kDamaged);
      return 1;
    case patch_check::Walk::OutOfRange:
      cli::write_out(out);
      error_line(msg::kOutOfRange);
      return 1;
    case patch_check::Walk::ReadError:
      cli::write_out(out);
      // One status covers both files, so image_unreadable picks the path that the reason belongs
      // to.
      error_with_reason("Error reading file.", state.image_unreadable ? image_path : patch_path, state.reason);
      return 1;
  }
  switch (state.state) {
    case patch_check::State::Applied:
      out += "State: applied\n";
      break;
    case patch_check::State::NotApplied:
      out += "State: not applied\n";
      break;
    // With 3 of 10 records found on the image, this reads "partly applied (3 of 10 records)".
    case patch_check::State::PartlyApplied:
      out += "State: partly applied (" + grouped(state.applied) + " of " + grouped(state.total) + " records)\n";
      break;
  }
  cli::write_out(out);
  return checks.passed() ? 0 : 1;
}

}  // namespace mcli
