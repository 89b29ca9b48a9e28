// Plain file handles shared by both programs: exclusive open, 64-bit sizes and
// positioned reads and writes, on POSIX and Win32 alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

/// A native file handle: a file descriptor on POSIX, a HANDLE on Windows.
/// `kNoFile` (-1, which is also INVALID_HANDLE_VALUE) marks "not open".
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

enum class Access { Read, ReadWrite };
enum class Hint { None, Sequential, Random };

/// Opens an existing file (never creates one) with no sharing: while it is open,
/// no other opener, in this process or another, can open it. On POSIX this is an
/// open plus a non-blocking exclusive flock. Only regular files are opened: a
/// folder, a device, a pipe or a socket is refused on both systems (and a pipe
/// never blocks the call). `path` is UTF-8. Returns kNoFile on failure;
/// `last_error_text()` says why.
FileHandle open_exclusive(const std::string& path, Access access, Hint hint = Hint::None);

/// Closes `file` if it is open and sets it to kNoFile. Safe to call twice.
/// Returns false when the system reported an error while closing (a write it
/// had held back could not be done); `last_error_text()` says why. The handle is
/// gone either way.
bool close_file(FileHandle& file);

/// Hands every byte written through `file` to the storage device (fsync,
/// FlushFileBuffers), so that a crash after a reported success loses nothing.
/// Returns false with `last_error_text()` set when the system could not.
bool flush_file(FileHandle file);

/// The file's size in bytes, or -1 when it cannot be taken.
std::int64_t file_size(FileHandle file);

/// What tells one version of a file from another without reading it: its size
/// and the time of its last write, in the system's own units (nanoseconds since
/// 1970 on POSIX, 100-nanosecond ticks since 1601 on Windows). Only compare
/// stamps taken on the same system.
struct FileStamp {
  std::int64_t size = -1;
  std::uint64_t written = 0;
  bool operator==(const FileStamp&) const = default;
};

/// The stamp of the open `file`; false (and `stamp` untouched) when the system
/// cannot give it.
bool file_stamp(FileHandle file, FileStamp& stamp);

/// What tells one file from another whatever name it was opened by: the device
/// and inode number on POSIX, the volume serial number and file index on Windows.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

/// The identity of the open `file`; false (and `id` untouched) when the system
/// cannot give it.
bool file_id(FileHandle file, FileId& id);

/// Reads up to `count` bytes at `offset` (which must be >= 0), retrying short
/// reads until end of file. Returns the bytes read (less than `count` only at end
/// of file) or -1 on error. Does not rely on or keep a file position.
std::int64_t read_at(FileHandle file, std::int64_t offset, void* buffer, std::size_t count);

/// Writes all `count` bytes at `offset`, lengthening the file when the offset lies
/// past its end. Returns true only when every byte was written; on false,
/// `last_error_text()` gives the system's reason (a full disk, a size limit, ...).
bool write_at(FileHandle file, std::int64_t offset, const void* buffer, std::size_t count);

/// Creates a new regular file at `path` (UTF-8) for reading and writing, with no
/// sharing; fails when anything already exists there. Returns kNoFile on failure;
/// `last_error_text()` says why.
FileHandle create_new_file(const std::string& path);

/// Gives the file at `from` the name `to`. With `replace` an existing file at `to`
/// is replaced in one step; without it an existing `to` fails the call. False with
/// `last_error_text()` set on failure.
bool rename_file(const std::string& from, const std::string& to, bool replace);

/// Deletes the file at `path`; false (with `last_error_text()`) when it could not.
bool remove_file(const std::string& path);

/// True when something (a file, a folder, ...) exists at `path`.
bool path_exists(const std::string& path);

/// The system's text for the last failure of a call in this module, in UTF-8.
std::string last_error_text();

/// Reads a file forward through a fixed buffer, so a caller can take a patch or an
/// image in small pieces without one system call per piece. Owns nothing but its
/// buffer; the handle stays the caller's.
class BufferedReader {
 public:
  explicit BufferedReader(FileHandle file, std::size_t buffer_size = 1 << 20);
  ~BufferedReader();
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  /// Moves the read position; the next read starts there.
  void seek(std::int64_t offset);
  std::int64_t position() const { return pos_; }
  /// Copies up to `count` bytes; returns how many were available (short at end of
  /// file or on a read error; `failed()` tells the two apart).
  std::size_t read(void* out, std::size_t count);
  /// Skips `count` bytes; returns how many could be skipped before end of file.
  std::int64_t skip(std::int64_t count);
  bool failed() const { return failed_; }

 private:
  bool fill();
  FileHandle file_;
  unsigned char* buf_;
  std::size_t cap_;
  std::int64_t buf_start_ = 0;  // file offset of buf_[0]
  std::size_t buf_len_ = 0;
  std::int64_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace plat
