// What all patch versions share: the two file handles of the patch session,
// opening a patch, the magic and method tests, and the hooks through which the
// engine speaks to its front end (window, command line or test).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "file_io.h"

namespace uStd {

/// The open patch file; kNoFile after a failed open or once closed.
extern plat::FileHandle PatchHandle;
/// The image file, opened for reading and writing by the front end's apply command.
extern plat::FileHandle ImageHandle;

/// What an engine operation failed at.
enum class Failure {
  NoPatchData,  // the record area is empty: nothing to write
  OutOfRange,   // a record's offset cannot be reached
  Damaged,      // the records do not fill the record area
  PatchRead,    // the patch file could not be read
  ImageWrite,   // the image file could not be written
};

/// Which of the session's two files an error concerns.
enum class ErrorFile { Patch, Image };

/// An engine error as a value: the front end decides how to word and show it.
struct EngineError {
  Failure what = Failure::Damaged;
  ErrorFile file = ErrorFile::Patch;
  std::string reason;  // the system's text; empty when the patch's own bytes are at fault
};

/// The window's message for `what`, without the system's reason.
std::string MessageOf(Failure what);

/// The window's whole text for `error`: its message, then, after a carriage
/// return, the system's reason when there is one.
std::string ErrorText(const EngineError& error);

/// "Show this error": a message box in the window, stderr in the CLI, a recorder in tests.
using ErrorHook = std::function<void(const EngineError& error)>;
/// "Let the front end breathe": called once per record while a patch is checked
/// and written. `done` runs from 0 to `total` and reaches `total` exactly once,
/// after the last record.
using PumpHook = std::function<void(std::int64_t done, std::int64_t total)>;

/// "Should the run stop here?": asked at each record boundary while a patch is
/// checked and written. True ends the run before the next record, so the image
/// holds whole records only. The window never stops a run; the command line
/// stops on an interrupt signal.
using StopHook = std::function<bool()>;

/// What a front end may add around the writing of records (the command line's
/// backup and sector-code rebuild); any member may be empty. The window sets none.
struct RunHooks {
  /// Once the whole record area has been walked, before the first byte is written.
  /// False ends the run as failed with nothing written; the hook has said why.
  std::function<bool()> before_first_write;
  /// Each range of image bytes written, as soon as the write succeeded.
  std::function<void(std::int64_t offset, std::int64_t length)> written;
  /// After the last record is written, before the run counts as a success. False
  /// fails the run; the hook has said why.
  std::function<bool(plat::FileHandle image)> after_last_write;
};

void SetErrorHook(ErrorHook hook);
/// Kept until replaced; set an empty RunHooks{} to remove them.
void SetRunHooks(RunHooks hooks);
const RunHooks& CurrentRunHooks();
void SetPumpHook(PumpHook hook);
void SetStopHook(StopHook hook);
/// Reports `error` through the error hook (nothing happens without one).
void ShowError(const EngineError& error);
/// The same for a failure that has no system reason (the patch's bytes are at fault).
void ShowError(Failure what);
/// Runs the pump hook, if any.
void Pump(std::int64_t done, std::int64_t total);
/// The stop hook's answer; false without one.
bool StopRequested();

/// Opens the existing patch at `path` (UTF-8) for reading, with no sharing. Stores
/// the handle, kNoFile on failure, in `handle`; returns whether it is open. A folder
/// is refused. Reports nothing itself.
bool OpenPatch(plat::FileHandle& handle, const std::string& path);

/// Opens the existing image at `path` for reading and writing, with no sharing;
/// never creates a file. Same contract as OpenPatch.
bool OpenImage(plat::FileHandle& handle, const std::string& path);

/// True when bytes 0 to 2 of the open file are "VEQ" (case-sensitive); false for a
/// file shorter than 3 bytes, and for one that cannot be read.
bool CheckMagic(plat::FileHandle& handle);

/// What the first bytes of an open file say: a patch, another file, or nothing
/// because the read failed (`plat::last_error_text()` then says why).
enum class Magic { Veq, NotVeq, ReadError };
Magic TestMagic(plat::FileHandle handle);

/// The method byte at offset 5 (0 = 1.0, 1 = 2.0, 2 = 3.0), or -1 when the file has
/// no byte there; a front end treats -1 like any method it does not know. -2 when
/// the read failed (`plat::last_error_text()` says why).
int ReadMethod(plat::FileHandle& handle);
inline constexpr int kMethodReadError = -2;

/// Closes `handle` if open (sets it to kNoFile).
void ClosePatchFile(plat::FileHandle& handle);

}  // namespace uStd
