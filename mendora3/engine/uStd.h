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

/// "Show this error": a message box in the window, stderr in the CLI. The text
/// may hold carriage returns where the message breaks its line.
using ErrorHook = std::function<void(const std::string& text)>;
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
/// Reports `text` through the error hook (nothing happens without one).
void ShowError(const std::string& text);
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
/// file shorter than 3 bytes.
bool CheckMagic(plat::FileHandle& handle);

/// The method byte at offset 5 (0 = 1.0, 1 = 2.0, 2 = 3.0), or -1 when the file has
/// no byte there; a front end treats -1 like any method it does not know.
int ReadMethod(plat::FileHandle& handle);

/// Closes `handle` if open (sets it to kNoFile).
void ClosePatchFile(plat::FileHandle& handle);

}  // namespace uStd
