// Making a patch: the byte runs in which one image differs from another, the
// records that carry them, and the whole create command over two files.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "image.h"
#include "veq_writer.h"

namespace veq_diff {

/// Turns changed runs into records of at most 255 bytes. Two runs are carried by
/// one record, with the unchanged bytes between them, when that makes the patch
/// smaller: a record costs its header (5 bytes, or 9 in 3.0), a carried unchanged
/// byte costs one byte, or two when records carry undo bytes.
class Planner {
 public:
  /// `emit(offset, length)` receives each record in increasing offset order; false
  /// from it ends the planning (AddRun and Finish then return false).
  using Emit = std::function<bool(std::int64_t offset, std::size_t length)>;
  Planner(std::size_t record_header, int gap_byte_cost, Emit emit);

  /// A run of changed bytes [start, end), with start at or after the end of the
  /// previous run and end > start.
  bool AddRun(std::int64_t start, std::int64_t end);
  /// Emits the record still open.
  bool Finish();

 private:
  bool StartSpan(std::int64_t start, std::int64_t end);
  std::int64_t header_;
  std::int64_t gap_cost_;
  Emit emit_;
  bool open_ = false;
  std::int64_t start_ = 0, end_ = 0;  // the open record, at most 255 bytes
};

struct CreateOptions {
  veq_writer::Header header;          // version, description, image type, block and undo switches
  const std::string_view* diz = nullptr;  // FILE_ID.DIZ text (2.0 and 3.0)
  bool replace = false;                // overwrite an existing patch file
  /// When given, Create stores the modified image's size into `total` before
  /// comparing, and the bytes compared so far into `done` as it goes (every
  /// 256 KiB). Any thread may read them meanwhile.
  std::atomic<std::int64_t>* total = nullptr;
  std::atomic<std::int64_t>* done = nullptr;
  /// Set by any thread to stop the work: Create then ends with Stopped within
  /// 256 KiB of comparing, and leaves no file behind.
  const std::atomic<bool>* stop = nullptr;
};

enum class CreateStatus {
  Created,
  CantOpenOriginal,  // reason: the system's
  CantOpenModified,
  ReadError,          // file: which one; reason
  ModifiedShorter,    // a patch cannot shorten an image
  ImageSizeTooLarge,  // 2.0: the original's size needs more than 32 bits
  OffsetTooLarge,     // 1.0, 2.0: a changed byte lies past the 32-bit offsets' reach; offset: the first.
                      // Refused before writing when the modified file's size shows it (a lengthening past 4 GiB)
  NoBlock,            // 2.0: the original does not hold the whole block
  Identical,          // nothing to patch
  PatchExists,        // and replace was not asked for
  WriteError,         // the patch file could not be written; reason
  Stopped,            // CreateOptions::stop was set
};

struct CreateResult {
  CreateStatus status = CreateStatus::Created;
  std::string reason;       // the system's text, where there is one
  std::string file;         // the file a read error or refusal concerns
  std::int64_t offset = 0;  // OffsetTooLarge: the offset that does not fit
  std::int64_t records = 0;
  std::int64_t changed_bytes = 0;  // bytes in which the two files differ, the lengthening included
  std::int64_t patch_size = 0;
  std::int64_t original_size = 0;
  std::int64_t modified_size = 0;
  bool block_left_out = false;   // 3.0: the original is too short for the block; BlockCheck 0
  /// CantOpenOriginal, CantOpenModified: why, as disc::open_image found it.
  disc::Problem open;
};

/// Writes a patch at `patch` that turns `original` into `modified`; each may be
/// a cue sheet, which stands for its disc's bytes (disc::open_image, Want::Bytes). Fills the
/// header's image size and block from the original. Both files are read as
/// streams through fixed buffers: memory stays a few MiB whatever their sizes.
/// On every status but Created no file is left at `patch` (an existing one, with
/// `replace`, stays as it was), nor a temporary one beside it. The steps it
/// chains each own one resource: Sources (both images, open and measured),
/// veq_writer::Writer (the temporary file and its rename) and the comparing
/// loop with its read-ahead buffers. Safe to run on any thread, one call per
/// pair of files at a time.
CreateResult Create(const std::string& original, const std::string& modified, const std::string& patch,
                    const CreateOptions& options);

/// Reads the whole file at `path` (a FILE_ID.DIZ text, kept as it is) into
/// `text` when it holds at most `limit` bytes; a larger file is measured, not
/// read, so that a wrong file chosen costs nothing. Returns the file's size, or
/// -1 with the system's `reason` when it cannot be opened or read.
std::int64_t ReadTextFile(const std::string& path, std::uint64_t limit, std::string& text, std::string& reason);

}  // namespace veq_diff
