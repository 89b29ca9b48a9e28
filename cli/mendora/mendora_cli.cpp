// mendora-cli: the patcher's load, list and apply commands for scripts and
// terminals, over the same engine as the window program.
#include <chrono>
#include <string>
#include <vector>

#include "console.h"
#include "kit_version.h"
#include "messages.h"
#include "patch_flow.h"
#include "text.h"
#include "uStd.h"

namespace {

constexpr const char* kVersion = "mendora-cli " MENDORA_VERSION_SHORT;

constexpr const char* kUsage =
    "Usage:\n"
    "  mendora-cli info PATCH\n"
    "      List what the VEQ patch holds.\n"
    "  mendora-cli apply [--undo] [--yes] IMAGE PATCH\n"
    "      Write the patch into the image in place. A failed image check is\n"
    "      answered \"Nie\" (stop, nothing written) unless --yes answers \"Tak\".\n"
    "      --undo restores the image with the undo data of a VEQ 3.0 patch.\n"
    "  mendora-cli --help | --version\n"
    "\n"
    "Exit status: 0 success, 1 refused or failed, 2 usage error.\n";

// Message boxes break lines with a carriage return; a terminal wants a newline.
std::string as_lines(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

void error_line(const std::string& text) { cli::write_err(as_lines(text) + "\n"); }

int usage_error(const std::string& why) {
  cli::write_err("mendora-cli: " + why + "\n" + kUsage);
  return 2;
}

// Loads the patch as the window does; prints the window's message on failure.
bool load(const std::string& path, patch_flow::LoadResult& result) {
  result = patch_flow::LoadPatchFile(path);
  switch (result.status) {
    case patch_flow::LoadStatus::Loaded:
      return true;
    case patch_flow::LoadStatus::CantOpen:
      error_line(std::string(msg::kCantOpenVeq) + path + ")");
      return false;
    case patch_flow::LoadStatus::NotVeq:
      error_line(std::string(msg::kNotVeq) + path + ")");
      return false;
    case patch_flow::LoadStatus::UnknownMethod:
      error_line(patch_flow::UnknownMethodText(path));
      return false;
  }
  return false;
}

int cmd_info(const std::string& patch) {
  patch_flow::LoadResult loaded;
  if (!load(patch, loaded)) return 1;
  std::string out;
  for (const auto& line : loaded.lines) {
    out += plat::cut_at_zero(line);
    out += '\n';
  }
  cli::write_out(out);
  return 0;
}

// Progress for long patches, only on a terminal and at most a few times a second.
class Progress {
 public:
  static constexpr std::int64_t kLargePatch = 1 << 20;  // bytes walked twice; smaller ones finish at once

  void operator()(std::int64_t done, std::int64_t total) {
    if (total < kLargePatch) return;
    auto now = std::chrono::steady_clock::now();
    if (done != total && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    int percent = static_cast<int>(done * 100 / total);
    if (percent == shown_) return;
    shown_ = percent;
    cli::show_progress(done * 2 <= total ? "Checking records" : "Writing records ", percent);
    if (done == total) cli::finish_progress();
  }

 private:
  std::chrono::steady_clock::time_point last_{};
  int shown_ = -1;
};

int cmd_apply(const std::string& image, const std::string& patch, bool undo, bool yes) {
  patch_flow::LoadResult loaded;
  if (!load(patch, loaded)) return 1;
  if (undo && !(loaded.method == 2 && loaded.has_undo)) {
    error_line(msg::kNoUndoData);
    return 1;
  }
  if (!uStd::OpenImage(uStd::ImageHandle, image)) {
    error_line(std::string(msg::kCantOpenImage) + "\r(" + image + ")");
    return 1;
  }
  if (!uStd::OpenPatch(uStd::PatchHandle, patch)) {
    plat::close_file(uStd::ImageHandle);
    error_line(std::string(msg::kCantOpenPatch) + "\r(" + patch + ")");
    return 1;
  }
  if (cli::stderr_is_terminal()) uStd::SetPumpHook(Progress());
  int method = uStd::ReadMethod(uStd::PatchHandle);
  auto ask = [yes](const std::string& question) {
    cli::write_err(question + " " + (yes ? msg::kYes : msg::kNo) + "\n");
    return yes;
  };
  auto result = patch_flow::CheckAndWrite(method, undo, ask);
  uStd::ClosePatchFile(uStd::PatchHandle);
  plat::close_file(uStd::ImageHandle);
  switch (result) {
    case patch_flow::WriteResult::Written:
      cli::write_out(std::string(msg::kDone) + "\n");
      return 0;
    case patch_flow::WriteResult::UnknownMethod:
      error_line(patch_flow::UnknownMethodText(patch));
      return 1;
    case patch_flow::WriteResult::Declined:
    case patch_flow::WriteResult::Failed:
      return 1;
  }
  return 1;
}

}  // namespace

static int run(int argc, char** argv) {
  std::vector<std::string> args = cli::utf8_args(argc, argv);
  uStd::SetErrorHook(error_line);
  if (args.size() < 2) return usage_error("no command given");
  const std::string& command = args[1];
  if (command == "--help" || command == "-h" || command == "help") {
    cli::write_out(kUsage);
    return 0;
  }
  if (command == "--version") {
    cli::write_out(std::string(kVersion) + "\n");
    return 0;
  }

  const bool apply = command == "apply";
  const cli::Words words = apply ? cli::split_words(args, 2, {"--undo", "--yes"}) : cli::split_words(args, 2, {});
  if (!words.unknown.empty()) return usage_error("unknown option " + words.unknown);
  const std::vector<std::string>& operands = words.operands;

  if (command == "info") {
    if (operands.size() != 1) return usage_error("info takes one PATCH");
    return cmd_info(operands[0]);
  }
  if (command == "apply") {
    if (operands.size() != 2) return usage_error("apply takes IMAGE and PATCH");
    return cmd_apply(operands[0], operands[1], words.has("--undo"), words.has("--yes"));
  }
  return usage_error("unknown command " + command);
}

int main(int argc, char** argv) { return cli::finish("mendora-cli", run(argc, argv)); }
