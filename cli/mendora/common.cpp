/*
 * Holds the usage text and turns failed loads and failed image opens into messages on standard
 * error. The commands pass their results to the two report functions and choose the exit status
 * themselves, as nothing here ends the program. Both take the wording from the status or the kind
 * of problem, and where a file would not open they let open_reason replace the system's reason
 * with what the path really is. Apart from the constant tool object there is no shared state, so
 * the functions can be called in any order.
 */
#include "common.h"

#include "console.h"
#include "kit_version.h"
#include "messages.h"

namespace mcli {

namespace {

// This is text only: the options a command accepts are the lists it passes to kTool.parse, and the
// statuses are what it returns. A change to either has to be repeated here by hand.
constexpr const char* kUsage =
    "Usage:\n"
    "  mendora-cli info PATCH\n"
    "      List what the VEQ patch holds.\n"
    "  mendora-cli apply [--undo] [--yes] IMAGE PATCH\n"
    "  mendora-cli apply [--backup UNDO.veq] [--fix-codes] [--undo] [--yes] IMAGE PATCH\n"
    "      Write the patch into the image in place. A failed image check is\n"
    "      answered \"Nie\" (stop, nothing written) unless --yes answers \"Tak\".\n"
    "      --undo restores the image with the undo data of a VEQ 3.0 patch.\n"
    "      --backup first writes UNDO.veq, a VEQ 3.0 patch that puts back every\n"
    "      byte the apply overwrites. --fix-codes then rebuilds the EDC and ECC\n"
    "      of every raw sector (2352 or 2448 bytes) a record touched.\n"
    "  mendora-cli check IMAGE PATCH\n"
    "      Run the patch's image checks and say whether the image holds the\n"
    "      patch: applied, not applied or partly applied. Writes nothing.\n"
    "  mendora-cli create [--format 1.0|2.0|3.0] [--no-undo] [--no-block] [--gi]\n"
    "                     [--description TEXT] [--diz FILE] [--force]\n"
    "                     ORIGINAL MODIFIED PATCH\n"
    "      Write a VEQ patch (3.0 by default) that turns ORIGINAL into MODIFIED.\n"
    "  mendora-cli hash [--sum crc32|md5|sha1] [--dat LIST]... IMAGE...\n"
    "      Print the size, CRC32, MD5 and SHA-1 of every file of each image (and\n"
    "      of each track of a file holding several); --sum prints one checksum\n"
    "      as md5sum, sha1sum or SFV files hold it; --dat matches every file and\n"
    "      track against dump lists (exit status 3 when one is in none).\n"
    "  mendora-cli --help | --version\n"
    "\n"
    "IMAGE, ORIGINAL and MODIFIED may each be a cue sheet (.cue): it stands for\n"
    "its disc, the BINARY files it names joined in the order it first names them.\n"
    "The sheet itself is never written.\n"
    "\n"
    "Exit status: 0 success, 1 refused or failed (check: a failed image check),\n"
    "2 usage error, 3 hash --dat: not every file matched, 130 interrupted.\n";

}  // namespace

// The version is joined to the name as adjacent string literals, so MENDORA_VERSION_SHORT has to
// be a quoted literal, not a number or a variable.
const cli::Tool kTool("mendora-cli", "mendora-cli " MENDORA_VERSION_SHORT, kUsage);

std::string open_reason(const std::string& path, const std::string& reason) {
  // A folder, pipe or device is named for what it is; the system's own word
  // for it ("Invalid argument") says nothing to the user.
  std::string kind = cli::not_a_file_text(path);
  // An empty kind means the path has no special name to report, and the caller's reason stands.
  return kind.empty() ? reason : kind;
}

// Prints the window's message for a load that failed; true when it did not.
bool report_load(const patch_flow::LoadResult& result, const std::string& path) {
  // Only Loaded gives true. The return after the switch keeps a status without a case of its own
  // from passing as a success.
  switch (result.status) {
    case patch_flow::LoadStatus::Loaded:
      return true;
    case patch_flow::LoadStatus::CantOpen:
      // The path and the closing parenthesis are added here, so the message constant has to leave
      // its parenthesis open. The same goes for kNotVeq below.
      error_with_reason(std::string(msg::kCantOpenVeq) + path + ")", path, open_reason(path, result.reason));
      return false;
    case patch_flow::LoadStatus::NotVeq:
      error_line(std::string(msg::kNotVeq) + path + ")");
      return false;
    case patch_flow::LoadStatus::UnknownMethod:
      error_line(patch_flow::UnknownMethodText(path));
      return false;
    case patch_flow::LoadStatus::ReadError:
      error_with_reason(msg::kPatchReadError, path, result.reason);
      return false;
  }
  return false;
}

void report_image_open(const disc::Problem& problem, const std::string& image, const std::string& tail) {
  const std::string& file = problem.file;
  const std::string at = problem.line > 0 ? file + ":" + std::to_string(problem.line) : file;
  if (problem.ok()) return;
  // Tested before `where`, because this wording depends on the kind of problem and not on the
  // place. The reason is empty: the file type named in the sheet is the whole explanation.
  if (problem.kind == disc::ProblemKind::ForeignFile) {
    error_with_reason("The cue sheet names a " + problem.detail +
                          " file, whose bytes cannot be patched as part of one image; " + tail + ".",
                      at, "");
    return;
  }
  switch (problem.where) {
    case disc::Where::Image:
      error_with_reason(std::string(msg::kCantOpenImage) + "\r(" + image + ")", file,
                        open_reason(file, problem.reason));
      return;
    // What was found wrong in the sheet's text comes first; the system's reason is used only when
    // there is no such detail.
    case disc::Where::Sheet:
      error_with_reason("Error reading the cue sheet; " + tail + ".", at,
                        problem.detail.empty() ? problem.reason : problem.detail);
      return;
    case disc::Where::SheetFile:
      error_with_reason("Error opening a file the cue sheet names; " + tail + ".", file,
                        open_reason(file, problem.reason));
      return;
  }
}

}  // namespace mcli
