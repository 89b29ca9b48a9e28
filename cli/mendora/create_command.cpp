// mendora-cli create: options in, words out; the work is veq_diff::Create.
#include <csignal>
#include <string>

#include "common.h"
#include "console.h"
#include "file_io.h"
#include "veq_diff.h"

namespace mcli {
namespace {

// Turns a result into its message and exit status: 0 for Created, 130 for Stopped, 1 for the rest.
// cmd_create calls it only when no patch was created, and words a success itself.
int report(const veq_diff::CreateResult& r, const std::string& original, const std::string& modified,
           const std::string& patch) {
  using S = veq_diff::CreateStatus;
  switch (r.status) {
    case S::Created:
      return 0;
    case S::CantOpenOriginal:
    case S::CantOpenModified:
      // Where::Image means the operand itself would not open, which needs only the short message.
      // Otherwise the trouble lies in a cue sheet or a file it names, and the shared wording can
      // point to the place.
      if (r.open.where == disc::Where::Image)
        error_with_reason("Error opening file.", r.file, r.reason);
      else
        report_image_open(r.open, r.file, "no patch written");
      return 1;
    case S::ReadError:
      error_with_reason("Error reading file.", r.file, r.reason);
      return 1;
    case S::ModifiedShorter:
      error_line(r.file + " is shorter than the original (" + grouped(r.modified_size) + " against " +
                 grouped(r.original_size) + " bytes): a VEQ patch cannot shorten an image. No patch written.");
      return 1;
    // The largest size 32 bits can hold is 4,294,967,295, one byte less than 4 GiB.
    case S::ImageSizeTooLarge:
      error_line(r.file + " is 4 GiB or larger (" + grouped(r.original_size) +
                 " bytes): a 2.0 patch holds the image size in 32 bits. Use --format 3.0. No patch written.");
      return 1;
    case S::OffsetTooLarge:
      error_line(r.file + " differs at offset " + grouped(r.offset) +
                 ", past the 32-bit offsets of a 1.0 or 2.0 patch. Use --format 3.0. No patch written.");
      return 1;
    // The block ends at 37,664 + 1,024 = 38,688, so a shorter file cannot hold it whole. For a 2.0
    // patch that is a refusal; a 3.0 patch can go without the block, which cmd_create mentions in
    // a note.
    case S::NoBlock:
      error_line(r.file + " is too short to hold the 1024-byte block at offset 37,664 that a 2.0 patch checks: "
                 "its check could never pass. Use --format 3.0 or 1.0. No patch written.");
      return 1;
    case S::Identical:
      error_line("The two files are identical: there is nothing to patch. No patch written.\r  " + original + "\r  " +
                 modified);
      return 1;
    case S::PatchExists:
      error_line(r.file + " already exists; give --force to overwrite it. No patch written.");
      return 1;
    case S::WriteError:
      error_with_reason("Error writing the patch file; no patch written.", patch, r.reason);
      return 1;
    case S::Stopped:  // the command line never asks for a stop
      error_line("interrupted: no patch written.");
      return 130;
  }
  return 1;
}

}  // namespace

int cmd_create(const std::vector<std::string>& args) {
  // The 2 skips the program and command names. The first list holds plain switches, the second the
  // options that take a value.
  const cli::Words p = kTool.parse(args, 2, {"--no-undo", "--no-block", "--gi", "--force"}, {"--format", "--description", "--diz"});
  if (kTool.answer_help(p)) return 0;
  if (!p.problem.empty()) return kTool.usage_error(p.problem);
  if (p.operands.size() != 3) return kTool.usage_error("create takes ORIGINAL, MODIFIED and PATCH");

  veq_diff::CreateOptions options;
  // A reference into `options`, so whatever is set through h reaches Create with no copying back.
  veq_writer::Header& h = options.header;
  const std::string format = p.values.count("--format") ? p.values.at("--format") : "3.0";
  if (format == "1.0" || format == "1") {
    h.version = veq_writer::Version::V1;
  } else if (format == "2.0" || format == "2") {
    h.version = veq_writer::Version::V2;
  } else if (format == "3.0" || format == "3") {
    h.version = veq_writer::Version::V3;
  } else {
    return kTool.usage_error("--format takes 1.0, 2.0 or 3.0, not " + format);
  }
  const bool v3 = h.version == veq_writer::Version::V3;
  // Switches are refused only when given: "--format 2.0 --gi" is a usage error, while a plain
  // "--format 2.0" passes and leaves undo and block_check true below. Code that asks about undo
  // data must therefore test v3 as well.
  for (const char* only3 : {"--no-undo", "--no-block", "--gi"})
    if (p.has(only3) && !v3) return kTool.usage_error(std::string(only3) + " is for 3.0 patches only");
  h.undo = !p.has("--no-undo");
  h.block_check = !p.has("--no-block");
  h.gi_image = p.has("--gi");
  std::string problem;
  const std::string description = p.values.count("--description") ? p.values.at("--description") : "";
  // Runs for every version, even with an empty description, and fills the header's field. Text it
  // cannot encode is a usage error, found before any image is opened.
  if (!veq_writer::EncodeDescription(description, h.description, problem)) return kTool.usage_error(problem);

  // Both live at function level because options.diz points to the view and the view points into
  // the string. They must outlast the Create call, and `diz` must not change once the view is
  // taken.
  std::string diz;
  std::string_view diz_view;
  if (p.values.count("--diz")) {
    if (h.version == veq_writer::Version::V1) return kTool.usage_error("--diz is for 2.0 and 3.0 patches only");
    const std::string& diz_path = p.values.at("--diz");
    std::string reason;
    const std::int64_t diz_size = veq_diff::ReadTextFile(diz_path, veq_writer::MaxDizLength(h.version), diz, reason);
    // Failure has to be ruled out before the cast below: as an unsigned number, -1 would be larger
    // than any limit and be reported as a file that is too long.
    if (diz_size < 0) {
      error_with_reason("Error opening file.", diz_path, reason);
      return 1;
    }
    if (static_cast<std::uint64_t>(diz_size) > veq_writer::MaxDizLength(h.version)) {
      error_line(diz_path + " holds " + grouped(diz_size) +
                 " bytes: more than the FILE_ID.DIZ length field of this version can hold (" +
                 grouped(static_cast<std::int64_t>(veq_writer::MaxDizLength(h.version))) + "). No patch written.");
      return 1;
    }
    // Only a warning: the whole text still goes into the patch.
    if (diz.size() > veq_writer::kDizShown)
      cli::write_err("warning: " + diz_path + " is longer than 3,072 bytes; the listing shows only its first 3,072.\n");
    diz_view = diz;
    options.diz = &diz_view;
  }
  // Without --force an existing patch file ends in PatchExists.
  options.replace = p.has("--force");

#ifndef _WIN32
  // A patch past the file-size limit is then a write error with its reason, not a silent death by SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const std::string& patch = p.operands[2];
  if (patch == p.operands[0] || patch == p.operands[1]) return kTool.usage_error("PATCH must not be ORIGINAL or MODIFIED");
  const veq_diff::CreateResult r = veq_diff::Create(p.operands[0], p.operands[1], patch, options);
  if (r.status != veq_diff::CreateStatus::Created) return report(r, p.operands[0], p.operands[1], patch);
  if (r.block_left_out)
    cli::write_err("note: " + p.operands[0] +
                   " is too short to hold the 1024-byte block; the patch has no block check.\n");
  // For 1,000 bytes growing to 1,200, the undo data holds zeros for the last 200, and the image
  // stays at 1,200 bytes after an undo.
  if (v3 && h.undo && r.modified_size > r.original_size)
    cli::write_err("note: the patch lengthens the image from " + grouped(r.original_size) + " to " +
                   grouped(r.modified_size) + " bytes; its undo data writes zero bytes there, and an undo "
                   "leaves the image at " + grouped(r.modified_size) + " bytes.\n");
  // The summary goes to standard error like the notes, so a successful create prints nothing on
  // standard output.
  cli::write_err(patch + ": " + grouped(r.records) + (r.records == 1 ? " record, " : " records, ") + grouped(r.changed_bytes) + " changed bytes, " +
                 grouped(r.patch_size) + " bytes\n");
  return 0;
}

}  // namespace mcli
