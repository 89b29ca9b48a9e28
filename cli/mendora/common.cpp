#include "common.h"

#include "console.h"
#include "messages.h"

namespace mcli {

const char* const kUsage =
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
    "      of every raw 2352-byte sector a record touched.\n"
    "  mendora-cli check IMAGE PATCH\n"
    "      Run the patch's image checks and say whether the image holds the\n"
    "      patch: applied, not applied or partly applied. Writes nothing.\n"
    "  mendora-cli create [--format 1.0|2.0|3.0] [--no-undo] [--no-block] [--gi]\n"
    "                     [--description TEXT] [--diz FILE] [--force]\n"
    "                     ORIGINAL MODIFIED PATCH\n"
    "      Write a VEQ patch (3.0 by default) that turns ORIGINAL into MODIFIED.\n"
    "  mendora-cli --help | --version\n"
    "\n"
    "Exit status: 0 success, 1 refused or failed (check: a failed image check),\n"
    "2 usage error, 130 interrupted.\n";

bool g_progress_open = false;

void end_progress_line() {
  if (g_progress_open) cli::finish_progress();
  g_progress_open = false;
}

cli::Words parse(const std::vector<std::string>& args, std::size_t first, std::vector<std::string_view> flags,
                 const std::vector<std::string_view>& valued) {
  flags.insert(flags.end(), {"--help", "-h"});
  return cli::split_words(args, first, flags, valued);
}

bool wants_help(const cli::Words& words) { return words.has("--help") || words.has("-h"); }

void error_line(const std::string& text) {
  end_progress_line();
  std::string lines = text;
  for (char& c : lines)
    if (c == '\r') c = '\n';
  cli::write_err(lines + "\n");
}

void error_with_reason(const std::string& text, const std::string& file, const std::string& reason) {
  error_line(text + "\r  " + file + (reason.empty() ? "" : ": " + reason));
}

std::string open_reason(const std::string& path, const std::string& reason) {
  // A folder, pipe or device is named for what it is; the system's own word
  // for it ("Invalid argument") says nothing to the user.
  const std::string kind = cli::open_failure_reason(path);
  if (kind.rfind("not a regular file", 0) == 0 || kind == "is a folder") return kind;
  return reason;
}

int usage_error(const std::string& why) {
  cli::write_err("mendora-cli: " + why + "\n" + kUsage);
  return 2;
}

std::string grouped(std::int64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && digits[i - 1] != '-' && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Prints the window's message for a load that failed; true when it did not.
bool report_load(const patch_flow::LoadResult& result, const std::string& path) {
  switch (result.status) {
    case patch_flow::LoadStatus::Loaded:
      return true;
    case patch_flow::LoadStatus::CantOpen:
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

}  // namespace mcli
