// Writing VEQ patch files: the header of each version, records, the FILE_ID.DIZ
// trailer. Used by the command line's create and backup, and by tests and
// fuzzers that need well-formed patches. The file is written under a temporary
// name beside its final one and renamed only once complete and on the disk, so a
// failure never leaves a half-written patch under the final name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "file_io.h"
#include "veq_format.h"

namespace veq_writer {

/// The method byte: 0 = 1.0, 1 = 2.0, 2 = 3.0.
enum class Version : int { V1 = 0, V2 = 1, V3 = 2 };

inline constexpr std::size_t kDescriptionSize = static_cast<std::size_t>(veq_format::kDescriptionSize);
inline constexpr std::size_t kBlockSize = static_cast<std::size_t>(veq_format::kBlockSize);
inline constexpr std::size_t kMaxRecord = veq_format::kMaxRecordData;
/// What the listing shows of a FILE_ID.DIZ text.
inline constexpr std::size_t kDizShown = veq_format::kDizShown;

/// What goes into a patch's header.
struct Header {
  Version version = Version::V3;
  std::array<unsigned char, kDescriptionSize> description{};  // code page 1250 bytes
  std::uint32_t image_size = 0;                               // 2.0: the original image's size
  bool gi_image = false;                                      // 3.0: ImageType 1
  bool block_check = true;                                    // 3.0: BlockCheck 1 and a block; 2.0 always has one
  bool undo = true;                                           // 3.0: UndoFlag 1, each record carries its undo bytes
  std::array<unsigned char, kBlockSize> block{};              // BinBlock, when there is one
};

/// Header size, record header size and whether records carry undo bytes, for `h`.
std::size_t HeaderSize(const Header& h);
std::size_t RecordHeaderSize(Version v);
bool RecordsCarryUndo(const Header& h);

/// Image offset of the compared block: 37664, or 32928 for a 3.0 GI image.
std::int64_t BlockOffset(const Header& h);

/// Encodes UTF-8 `text` as code page 1250 and pads it with blanks to 50 bytes.
/// False with `problem` set (in English, naming the character or the length) when a
/// character has no byte in code page 1250 or the text needs more than 50 bytes.
bool EncodeDescription(std::string_view text, std::array<unsigned char, kDescriptionSize>& out, std::string& problem);

/// The largest FILE_ID.DIZ text a version's length field can describe (0 for 1.0).
std::uint64_t MaxDizLength(Version v);

/// One patch file being written. Not copyable; the destructor abandons an
/// unfinished file (its temporary name is removed).
class Writer {
 public:
  Writer() = default;
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  /// Creates the temporary file beside `path` and writes `header`. False with
  /// error() set when the file cannot be created or written.
  bool Open(const std::string& path, const Header& header);

  /// Appends a record of `length` (at most 255) bytes: `data`, then, when the
  /// header says records carry undo bytes, `undo` (which must then hold `length`
  /// bytes too). 1.0 and 2.0 offsets must fit 32 bits unsigned; the caller checks.
  bool AddRecord(std::int64_t offset, const unsigned char* data, const unsigned char* undo, std::size_t length);

  /// Appends the trailer when `diz` is given (2.0 and 3.0), makes sure the file
  /// cannot be read as having a trailer when it has none, hands the file to the
  /// disk, closes it and gives it its final name (replacing a file there only
  /// with `replace`). False with error() set; the temporary file is then gone.
  bool Finish(const std::string_view* diz, bool replace);

  /// Removes the unfinished file. Safe to call at any time.
  void Abandon();

  std::int64_t records() const { return records_; }
  /// Bytes written so far (the whole file after Finish).
  std::int64_t size() const { return size_; }
  const std::string& error() const { return error_; }

 private:
  bool Put(const void* bytes, std::size_t count);
  bool Drain();

  Header header_;
  std::string path_, temp_;
  plat::FileHandle file_ = plat::kNoFile;
  std::string buffer_;
  std::int64_t flushed_ = 0;  // bytes of the file already written through
  std::int64_t size_ = 0;
  std::int64_t records_ = 0;
  unsigned char tail_[9] = {};  // the last bytes of the file, for the trailer test
  std::string error_;
};

}  // namespace veq_writer
