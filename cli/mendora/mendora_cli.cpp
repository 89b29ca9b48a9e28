// mendora-cli: the patcher's load, list and apply commands for scripts and
// terminals, over the same engine as the window program.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "console.h"
#include "interrupt.h"
#include "messages.h"
#include "patch_flow.h"
#include "text.h"
#include "touched_sectors.h"
#include "uStd.h"

namespace {

using namespace mcli;

// Nothing is printed until the load has passed report_load, and then in one call, so a failed load
// gives status 1 and no partial listing.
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
    // `total` spans both walks over the records, so the first half of `done` is the check and the
    // second half the writing. With a total of 4,000,000, a `done` of 2,000,000 still reads as
    // checking and 2,000,001 as writing. The trailing space makes both labels 16 characters long.
    line_->update(done, total, done * 2 <= total ? "Checking records" : "Writing records ");
    if (done == total) line_->end();
  }

 private:
  // Shared by the copies the pump hook makes of this object.
  std::shared_ptr<cli::ProgressLine> line_ =
      std::make_shared<cli::ProgressLine>("Checking records", true, std::chrono::milliseconds(200));
};

// How to get back to the image as it was before a run that wrote only part of its records.
std::string way_back(bool undo, bool has_undo) {
  // `undo` is tested first because cmd_apply refuses --undo without undo data: a restore that
  // ended halfway can be finished or patched over again.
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

// An interrupt can land at three stages, all with the same exit status. Without a total there is
// no count to give; with a total but nothing written the image needs no way back.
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

// The defaults make a plain forward apply that answers No to questions.
struct ApplyChoices {
  bool undo = false;
  bool yes = false;
  bool fix_codes = false;
  std::string backup;  // empty: no backup
};

// True when the file at `path` begins with the patch magic.
bool looks_like_patch(const std::string& path) {
  plat::FileHandle f = plat::open_exclusive(path, plat::Access::Read);
  // A file that cannot be opened just gives false, as the answer only decides whether cmd_apply
  // adds its hint about swapped arguments.
  if (f == plat::kNoFile) return false;
  const bool veq = uStd::CheckMagic(f);
  plat::close_file(f);
  return veq;
}

// The engine's errors, worded as the window words them; those with a system
// reason name the file they concern.
void show_engine_errors(const std::string& image, const std::string& patch) {
  // The hook stays installed after this function returns, so it holds its own copies of both
  // paths.
  uStd::SetErrorHook([image, patch](const uStd::EngineError& e) {
    if (e.reason.empty()) {
      error_line(uStd::ErrorText(e));
    } else {
      error_with_reason(uStd::MessageOf(e.what), e.file == uStd::ErrorFile::Image ? image : patch, e.reason);
    }
  });
}

// Words how an apply ended; returns the exit status.
int word_outcome(const patch_flow::ApplyOutcome& out, const std::string& image, const std::string& patch,
                 const ApplyChoices& choices, bool has_undo, std::int64_t rebuilt) {
  const bool undo = choices.undo;
  const patch_backup::Result& backup = out.backup;
  if (backup.ok) {
    cli::write_err("Backup written: " + choices.backup + " (" + grouped(backup.records) + " records)\n");
    if (backup.patched_size > backup.image_size)
      cli::write_err("note: the patch lengthens the image from " + grouped(backup.image_size) + " to " +
                     grouped(backup.patched_size) + " bytes; applying the backup cannot shorten it again: "
                     "only the first " + grouped(backup.image_size) + " bytes come back.\n");
  }
  const auto backup_puts_back = [&] {
    if (backup.ok && out.written > 0)
      error_line("The backup " + choices.backup + " puts the image back: mendora-cli apply " + image + " " +
                 choices.backup);
  };
  switch (out.status) {
    case patch_flow::ApplyStatus::Written:
      if (choices.fix_codes)
        cli::write_err("Sector codes rebuilt: " + grouped(rebuilt) + (rebuilt == 1 ? " sector\n" : " sectors\n"));
      cli::write_out(std::string(msg::kDone) + "\n");
      return 0;
    case patch_flow::ApplyStatus::CantOpenImage:
      report_image_open(out.image, image, "nothing written");
      return 1;
    case patch_flow::ApplyStatus::CantOpenPatch:
      error_with_reason(std::string(msg::kCantOpenPatch) + "\r(" + patch + ")", patch, open_reason(patch, out.reason));
      return 1;
    case patch_flow::ApplyStatus::UnknownMethod:
      error_line(patch_flow::UnknownMethodText(patch));
      return 1;
    case patch_flow::ApplyStatus::PatchUnreadable:
      error_with_reason(msg::kPatchReadError, patch, out.reason);
      return 1;
    case patch_flow::ApplyStatus::PatchChanged:
      error_line(msg::kPatchChanged);
      return 1;
    case patch_flow::ApplyStatus::BackupExists:
      error_line(choices.backup + " already exists: a backup never replaces a file. Nothing written.");
      return 1;
    case patch_flow::ApplyStatus::BackupFailed:
      error_with_reason("Error writing the backup; nothing written to the image.", choices.backup, out.reason);
      return 1;
    case patch_flow::ApplyStatus::Stopped: {
      const int status = report_interrupt(out, undo, has_undo);
      backup_puts_back();
      return status;
    }
    case patch_flow::ApplyStatus::NotSaved:
      error_with_reason(msg::kWriteError, image, out.reason);
      report_partial(out, undo, has_undo);
      return 1;
    case patch_flow::ApplyStatus::Failed:
    case patch_flow::ApplyStatus::AfterWriteFailed:
      report_partial(out, undo, has_undo);
      backup_puts_back();
      return 1;
    case patch_flow::ApplyStatus::Declined:
    case patch_flow::ApplyStatus::Ready:
      return 1;
  }
  return 1;
}

// False, having said why, when --fix-codes cannot find the image's sectors:
// a plain image must begin with a raw sector whose second lies 2352 or 2448
// bytes on; a disc's files must hold the stride its sheet gives.
bool fix_codes_can_run(const patch_flow::Session& session, const std::string& image) {
  const std::string needs = "--fix-codes needs a raw CD image (2352- or 2448-byte sectors): ";
  const disc::Problem& sectors = session.sectors();
  if (session.disc()) {
    if (sectors.kind != disc::ProblemKind::StrideMismatch) return true;
    error_line(needs + sectors.file + " holds track " + std::to_string(sectors.track) + "'s sectors " +
               std::to_string(sectors.file_size) + " bytes apart, but the cue sheet says " +
               std::to_string(sectors.sheet_size) + ". Nothing written.");
    return false;
  }
  if (sectors.format == disc::FormatProblem::NotRaw) {
    error_line(needs + image + " does not begin with a Mode 1 or Mode 2 sector. Nothing written.");
    return false;
  }
  if (sectors.format == disc::FormatProblem::SecondSector) {
    error_line(needs + image + "'s second sector lies neither 2352 nor 2448 bytes after its first. Nothing written.");
    return false;
  }
  return true;
}

int cmd_apply(const std::string& image, const std::string& patch, const ApplyChoices& choices) {
  cli::catch_interrupts();
  uStd::SetStopHook([] { return cli::interrupted(); });
  show_engine_errors(image, patch);
  patch_flow::Session session;
  // Held open from here to the end, so the records written are those of the file listed and checked.
  const patch_flow::LoadResult loaded = session.Load(patch, patch_flow::PatchHold::KeepOpen);
  if (!report_load(loaded, patch)) {
    if (loaded.status == patch_flow::LoadStatus::NotVeq && looks_like_patch(image))
      error_line("hint: " + image + " is a VEQ patch and " + patch + " is not: IMAGE comes first, "
                 "as in mendora-cli apply IMAGE PATCH.");
    return 1;
  }
  const bool undo = choices.undo;
  const bool has_undo = loaded.method == 2 && loaded.has_undo;
  if (undo && !has_undo) {
    error_line(msg::kNoUndoData);
    return 1;
  }
  if (cli::stderr_is_terminal()) uStd::SetPumpHook(Progress());
  auto ask = [yes = choices.yes](const std::string& question) {
    cli::write_err(question + " " + (yes ? msg::kYes : msg::kNo) + "\n");
    return yes;
  };

  patch_flow::ApplyOptions options;
  options.undo = undo;
  options.backup = choices.backup;
  recoda::TouchedSectors touched;
  std::int64_t rebuilt = 0;
  if (choices.fix_codes) {
    options.after_last_write = [&](plat::FileHandle file, const std::vector<patch_flow::WrittenRange>& written) {
      recoda::FixCodesResult fixed;
      if (const cue::Disc* disc = session.disc()) {
        // A disc: each touched sector in its track's mode, never one of an audio track.
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        for (const patch_flow::WrittenRange& range : written) ranges.emplace_back(range.offset, range.length);
        fixed = recoda::fix_codes_in_extents(file, recoda::disc_byte_extents(*disc), std::move(ranges));
      } else {
        for (const patch_flow::WrittenRange& range : written) touched.add(range.offset, range.length);
        fixed = touched.fix_codes(file);
      }
      rebuilt = fixed.rebuilt;
      if (fixed.end == recoda::FixCodesEnd::Completed) return true;
      error_with_reason(fixed.end == recoda::FixCodesEnd::WriteError ? msg::kWriteError : "Error reading file.", image,
                        fixed.reason);
      error_line("Every record was written, but not every touched sector has its codes rebuilt: run "
                 "recoda-cli fix on the image.");
      return false;
    };
  }
  patch_flow::ApplyOutcome out = session.OpenFiles(image, patch);
  if (out.status == patch_flow::ApplyStatus::Ready) out = session.Verify();
  // A disc's sheet says each track's mode; a plain image must begin with a raw
  // sector, and the sectors of either must lie where the codes are rebuilt.
  if (out.status == patch_flow::ApplyStatus::Ready && choices.fix_codes && !fix_codes_can_run(session, image)) {
    session.Close();
    return 1;
  }
  if (out.status == patch_flow::ApplyStatus::Ready) out = session.Write(options, ask);
  session.Close();

  return word_outcome(out, image, patch, choices, has_undo, rebuilt);
}

// info PATCH
int info_command(const std::vector<std::string>& args) {
  // Parsing starts at index 2, past the program name and the command. Help is answered before
  // problems, so --help works even beside a mistake.
  const cli::Words words = kTool.parse(args, 2, {}, {});
  if (kTool.answer_help(words)) return 0;
  if (!words.problem.empty()) return kTool.usage_error(words.problem);
  if (words.operands.size() != 1) return kTool.usage_error("info takes one PATCH");
  return cmd_info(words.operands[0]);
}

// apply [options] IMAGE PATCH
int apply_command(const std::vector<std::string>& args) {
  // The first list holds plain switches, the second the options that take a value.
  const cli::Words words = kTool.parse(args, 2, {"--undo", "--yes", "--fix-codes"}, {"--backup"});
  if (kTool.answer_help(words)) return 0;
  if (!words.problem.empty()) return kTool.usage_error(words.problem);
  if (words.operands.size() != 2) return kTool.usage_error("apply takes IMAGE and PATCH");
  ApplyChoices choices;
  choices.undo = words.has("--undo");
  choices.yes = words.has("--yes");
  choices.fix_codes = words.has("--fix-codes");
  if (words.values.count("--backup")) choices.backup = words.values.at("--backup");
  return cmd_apply(words.operands[0], words.operands[1], choices);
}

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
};

constexpr Command kCommands[] = {
    {"info", info_command}, {"apply", apply_command}, {"create", cmd_create}, {"check", cmd_check},
    {"hash", cmd_hash}};

}  // namespace

static int run(int argc, char** argv) {
  const std::vector<std::string> args = cli::utf8_args(argc, argv);
  // In force until cmd_apply sets a hook that can also name the file concerned.
  uStd::SetErrorHook([](const uStd::EngineError& e) { error_line(uStd::ErrorText(e)); });
  // The loop below reads args[1] without checking the count, so it relies on a command line
  // without a command having been answered here.
  if (const std::optional<int> answered = kTool.answer_alone(args)) return *answered;
  for (const Command& c : kCommands)
    if (args[1] == c.name) return c.run(args);
  return kTool.usage_error("unknown command " + args[1]);
}

int main(int argc, char** argv) { return cli::finish("mendora-cli", run(argc, argv)); }
