// The load and apply sequences that both front ends run, with the front end's
// reactions left to it: what is shown, asked and reset. `Session` is what the
// window and the command line use; the free functions are its steps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cue_disc.h"
#include "file_io.h"
#include "image.h"
#include "patch_backup.h"

namespace patch_flow {

enum class LoadStatus {
  Loaded,
  CantOpen,       // reason: the system's
  NotVeq,         // the file does not begin with the magic
  UnknownMethod,  // its method byte is none of 0, 1, 2
  ReadError,      // the file could be opened but not read; reason: the system's
};

struct LoadResult {
  LoadStatus status = LoadStatus::CantOpen;
  int method = -1;                 // 0, 1 or 2 when loaded
  bool has_undo = false;           // version 3.0 with undo data
  std::vector<std::string> lines;  // the information lines, UTF-8
  std::string reason;              // CantOpen, ReadError: the system's text
};

/// Opens the patch at `path`, tests its magic and method, loads the header of its
/// version into the session and lists it; closes the patch file on every path.
/// A failed open, a failed read of the magic or the method, a wrong magic or an
/// unknown method change no session part; a failed read of the header leaves
/// that version's part filled from what could be read (ReadError either way).
LoadResult LoadPatchFile(const std::string& path);

/// The text of the unknown-method warning for `path`, with its carriage returns.
std::string UnknownMethodText(const std::string& path);

enum class WriteResult { Written, Declined, Failed, Stopped, UnknownMethod };

/// A question to the user (a failed image check); true answers "Tak".
using Ask = std::function<bool(const std::string& question)>;

/// With uStd::ImageHandle and uStd::PatchHandle open: runs the checks of `method`
/// (2.0: size, then block; 3.0: block), asking `ask(question)` on each failure
/// (true answers "Tak"), then the apply, or the undo when `undo` is true for 3.0.
/// Declined: a question was answered "Nie", nothing written. Failed: the engine has
/// shown its error. Stopped: the stop hook ended the run at a record boundary,
/// nothing shown. UnknownMethod: `method` is none of 0, 1, 2; nothing done.
/// records::LastTally() says how far the records got.
WriteResult CheckAndWrite(int method, bool undo, const Ask& ask);

/// One range of image bytes an apply wrote.
struct WrittenRange {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  bool operator==(const WrittenRange&) const = default;
};

/// What an apply through a Session may do besides writing the records. A window
/// offers the same choices by setting the same fields.
struct ApplyOptions {
  /// Write the undo data of a 3.0 patch back instead of its data.
  bool undo = false;
  /// When not empty: the path of a backup (see patch_backup::Write) written once
  /// the records have been walked, before the first byte goes to the image. It
  /// must not exist. A backup that cannot be written ends the run with nothing
  /// written to the image.
  std::string backup;
  /// When set: called once after the last record is written, before the run
  /// counts as a success, with the open image and every range written, in the
  /// order written, ranges that continue each other joined. False fails the run
  /// (AfterWriteFailed); the hook has said why.
  std::function<bool(plat::FileHandle image, const std::vector<WrittenRange>& written)> after_last_write;
};

/// How an apply (or undo) through a Session ended, or that a step may go on.
enum class ApplyStatus {
  Ready,             // this step went well; run the next one
  Written,           // every record is in the image, flushed to the disk, and the image closed cleanly
  CantOpenImage,     // the image could not be opened: `image` says why (the file, a sheet or a file it names)
  CantOpenPatch,     // reason: the system's; the image is closed again
  UnknownMethod,     // the patch file's method byte is none of 0, 1, 2 now
  PatchUnreadable,   // the patch file's method byte could not be read; reason: the system's
  PatchChanged,      // the patch file's size or last write differs from the load's
  Declined,          // a failed image check was answered "Nie"; nothing written
  Failed,            // the engine has shown its error; `written` records are in the image
  Stopped,           // the stop hook ended the run at a record boundary; `written` records are in the image
  NotSaved,          // every record was written but flushing or closing the image failed: a write error
  BackupExists,      // something is at the backup's path already; nothing written
  BackupFailed,      // the backup could not be written (reason: why); nothing written to the image
  AfterWriteFailed,  // every record was written; the after_last_write hook failed and has said why
};

struct ApplyOutcome {
  ApplyStatus status = ApplyStatus::Ready;
  std::string reason;        // the system's text for CantOpenPatch, PatchUnreadable, NotSaved, BackupFailed
  disc::Problem image;       // CantOpenImage: why, as disc::open_image found it
  std::int64_t written = 0;  // records written into the image by this run
  std::int64_t total = 0;    // records of the patch; 0 when the run ended before they were all walked
  patch_backup::Result backup;  // the backup, when one was asked for and written (backup.ok)
};

/// Whether a loaded patch stays open until the apply.
enum class PatchHold {
  Release,   // closed after the load, opened again by the apply (the window: no file open between commands)
  KeepOpen,  // held from the load to the end of the apply, so no other file can take its place
};

/// The patch session of a front end: the loaded patch's path, method and stamp,
/// and the two open files, uStd::PatchHandle and uStd::ImageHandle. The header
/// data stays in the version units' module state, so a program has one session.
/// Every step closes what it opened when it fails, and the destructor closes
/// whatever is still open. Results are values; nothing is shown here but the
/// engine's own errors, through the error hook.
class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// LoadPatchFile's steps, plus the stamp of the file as it was read. With
  /// KeepOpen the patch stays open for the next apply. A failed load keeps the
  /// previous patch's method and stamp (and closes a patch still held).
  LoadResult Load(const std::string& path, PatchHold hold);

  /// Apply, step 1: opens the image for reading and writing with no sharing
  /// (never creating it), then the patch at `patch_path` unless the load still
  /// holds it. An image path ending in ".cue" (any case) stands for its disc: its
  /// BINARY files, all opened before this returns, joined into one handle (see
  /// disc::open_image, Want::Bytes); the sheet is only read. Ready,
  /// CantOpenImage or CantOpenPatch; on any failure nothing is left open.
  ApplyOutcome OpenFiles(const std::string& image_path, const std::string& patch_path);

  /// Step 2: reads the method byte again and compares the patch file's stamp with
  /// the load's, so the checks and the writing never use the session of another
  /// file. Ready (method() is then the method), UnknownMethod, PatchUnreadable or
  /// PatchChanged.
  ApplyOutcome Verify();

  /// Step 3: refuses a backup path that exists (BackupExists), then runs
  /// CheckAndWrite for method() with what `options` asks for around the writing,
  /// then, when every record is written, flushes the image to the disk and closes
  /// it, checking both. Written, Declined, Failed, Stopped, NotSaved, BackupExists,
  /// BackupFailed or AfterWriteFailed.
  ApplyOutcome Write(const ApplyOptions& options, const Ask& ask);
  /// Write with nothing but the choice of apply or undo.
  ApplyOutcome Write(bool undo, const Ask& ask);

  /// Closes the patch, then the image; both may already be closed.
  void Close();

  /// The three steps and Close, for a front end with nothing to do between them.
  ApplyOutcome Apply(const std::string& image_path, const std::string& patch_path, const ApplyOptions& options,
                     const Ask& ask);
  ApplyOutcome Apply(const std::string& image_path, const std::string& patch_path, bool undo, const Ask& ask);

  /// The method of the last successful load, or of the file as Verify read it.
  int method() const { return method_; }
  /// True after a successful load of a 3.0 patch with undo data.
  bool has_undo() const { return has_undo_; }
  /// The disc of the last OpenFiles when its image was a cue sheet, else null.
  const cue::Disc* disc() const { return disc_.get(); }
  /// Why the sectors with codes of the last OpenFiles' image cannot be found
  /// (disc::Image::sectors); ok() when they can.
  const disc::Problem& sectors() const { return sectors_; }

 private:
  int method_ = -1;
  bool has_undo_ = false;
  bool held_ = false;  // the patch has been open since the load
  plat::FileStamp stamp_;
  std::shared_ptr<const cue::Disc> disc_;
  disc::Problem sectors_;
};

}  // namespace patch_flow
