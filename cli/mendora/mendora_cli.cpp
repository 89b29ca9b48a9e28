// mendora-cli: the patcher's load, list and apply commands for scripts and
// terminals, over the same engine as the window program.
#include <chrono>
#include <string>
#include <vector>

#include "console.h"
#include "interrupt.h"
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
    "Exit status: 0 success, 1 refused or failed, 2 usage error, 130 interrupted.\n";

// True while a progress line is on the terminal with no newline after it.
bool g_progress_open = false;

void end_progress_line() {
  if (g_progress_open) cli::finish_progress();
  g_progress_open = false;
}

// Message boxes break lines with a carriage return; a terminal wants a newline.
std::string as_lines(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

void error_line(const std::string& text) {
  end_progress_line();
  cli::write_err(as_lines(text) + "\n");
}

int usage_error(const std::string& why) {
  cli::write_err("mendora-cli: " + why + "\n" + kUsage);
  return 2;
}

// Prints the window's message for a load that failed; true when it did not.
bool report_load(const patch_flow::LoadResult& result, const std::string& path) {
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
  patch_flow::LoadResult loaded = patch_flow::LoadPatchFile(patch);
  if (!report_load(loaded, patch)) return 1;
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
    g_progress_open = true;
    if (done == total) end_progress_line();
  }

 private:
  std::chrono::steady_clock::time_point last_{};
  int shown_ = -1;
};

// 12345678 -> "12,345,678".
std::string grouped(std::int64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// How to get back to the image as it was before a run that wrote only part of its records.
std::string way_back(bool undo, bool has_undo) {
  if (undo) return "Run the same command again to finish restoring the image, or without --undo to patch it again.";
  if (has_undo) return "To go back, apply the same patch with --undo: its undo data restores the image.";
  return "This patch carries no undo data: only a copy of the image made before can restore it.";
}

// Says how far a run got that ended before its last record.
void report_partial(const patch_flow::ApplyOutcome& out, bool undo, bool has_undo) {
  if (out.written == 0) return;  // the image is as it was; the engine's message says so
  error_line(grouped(out.written) + " of " + grouped(out.total) + " records were written before the failure.");
  error_line(way_back(undo, has_undo));
}

int report_interrupt(const patch_flow::ApplyOutcome& out, bool undo, bool has_undo) {
  if (out.total == 0) {
    error_line("interrupted before any record was written; the image is unchanged");
  } else if (out.written == 0) {
    error_line("interrupted: 0 of " + grouped(out.total) + " records written; the image is unchanged");
  } else {
    error_line("interrupted: " + grouped(out.written) + " of " + grouped(out.total) + " records written; the image is " +
               (undo ? "partly restored" : "partly patched"));
    error_line(way_back(undo, has_undo));
  }
  return cli::kInterruptedExit;
}

int cmd_apply(const std::string& image, const std::string& patch, bool undo, bool yes) {
  cli::catch_interrupts();
  uStd::SetStopHook([] { return cli::interrupted(); });
  patch_flow::Session session;
  // Held open from here to the end, so the records written are those of the file listed and checked.
  const patch_flow::LoadResult loaded = session.Load(patch, patch_flow::PatchHold::KeepOpen);
  if (!report_load(loaded, patch)) return 1;
  const bool has_undo = loaded.method == 2 && loaded.has_undo;
  if (undo && !has_undo) {
    error_line(msg::kNoUndoData);
    return 1;
  }
  if (cli::stderr_is_terminal()) uStd::SetPumpHook(Progress());
  auto ask = [yes](const std::string& question) {
    cli::write_err(question + " " + (yes ? msg::kYes : msg::kNo) + "\n");
    return yes;
  };
  const patch_flow::ApplyOutcome out = session.Apply(image, patch, undo, ask);
  switch (out.status) {
    case patch_flow::ApplyStatus::Written:
      cli::write_out(std::string(msg::kDone) + "\n");
      return 0;
    case patch_flow::ApplyStatus::CantOpenImage:
      error_line(std::string(msg::kCantOpenImage) + "\r(" + image + ")");
      return 1;
    case patch_flow::ApplyStatus::CantOpenPatch:
      error_line(std::string(msg::kCantOpenPatch) + "\r(" + patch + ")");
      return 1;
    case patch_flow::ApplyStatus::UnknownMethod:
      error_line(patch_flow::UnknownMethodText(patch));
      return 1;
    case patch_flow::ApplyStatus::PatchChanged:
      error_line(msg::kPatchChanged);
      return 1;
    case patch_flow::ApplyStatus::Stopped:
      return report_interrupt(out, undo, has_undo);
    case patch_flow::ApplyStatus::NotSaved:
      error_line(std::string(msg::kWriteError) + "\r" + out.reason);
      report_partial(out, undo, has_undo);
      return 1;
    case patch_flow::ApplyStatus::Failed:
      report_partial(out, undo, has_undo);
      return 1;
    case patch_flow::ApplyStatus::Declined:
    case patch_flow::ApplyStatus::Ready:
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
