// Whether an image holds a loaded patch: its image checks and, record by record,
// whether the image holds each record's bytes. Reads only; writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "file_io.h"

namespace patch_check {

enum class Verdict { Passed, Failed, NotRun };

struct Checks {
  Verdict size = Verdict::NotRun;   // 2.0 only
  std::int64_t image_size = 0;
  std::int64_t expected_size = 0;   // ImageSize
  Verdict block = Verdict::NotRun;  // 2.0; 3.0 with BlockCheck 1
  std::int64_t block_offset = 0;
  bool passed() const { return size != Verdict::Failed && block != Verdict::Failed; }
};

/// The image checks the apply would run for the loaded patch of `method`, without asking anything.
Checks RunChecks(int method, plat::FileHandle image);

enum class State { Applied, NotApplied, PartlyApplied };

enum class Walk { Ok, NoPatchData, Damaged, OutOfRange, ReadError };

struct StateResult {
  Walk walk = Walk::Ok;
  bool image_unreadable = false;  // ReadError: the image, not the patch, could not be read
  std::string reason;             // ReadError: the system's text
  State state = State::NotApplied;
  std::int64_t applied = 0;  // records whose bytes the image holds
  std::int64_t total = 0;    // records of the patch
};

/// Judges every record of the loaded patch of `method` against `image`. A record
/// counts as applied when the image holds its Data; for a 3.0 patch with undo data,
/// as not applied when it holds its UndoData. Where records cover each other, each
/// is judged by the bytes that stay its own once the later ones are written; a
/// record left with no such bytes, or whose Data and UndoData there agree, says
/// nothing either way and is counted as applied. Applied when every other record
/// is, not applied when none is. Holds 24 bytes per record while it runs.
StateResult JudgeRecords(int method, plat::FileHandle patch, plat::FileHandle image);

}  // namespace patch_check
