// A handle on several files taken as one: the files' bytes one after the other,
// as a disc kept in several .bin files holds its bytes. The span is a
// plat::FileHandle like any other: read_at, write_at, file_size, flush_file,
// close_file and file_stamp work on the joined bytes, so code written for one
// file works on the span unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_io.h"

namespace plat {

/// The outcome of open_span. On failure `handle` is kNoFile, `failed` is the
/// index in the list of the file that could not be opened, `path` its path and
/// `reason` the system's text (also what last_error_text() says right after).
/// When every file opened but no more spans can be open at once, `failed` is
/// the size of the list, `path` is empty and `reason` says so.
struct SpanOpen {
  FileHandle handle = kNoFile;
  std::size_t failed = 0;
  std::string path;
  std::string reason;
};

/// Opens every file of `paths` (UTF-8, in the order their bytes follow each
/// other) with open_exclusive, and joins them into one handle. All are opened
/// before the call returns, so nothing is written to one file while another
/// could still be refused; when one fails, those already opened are closed again
/// and nothing is held. A path that names the same file twice fails on its
/// second open, as any second opener of a file does. On the span:
/// - read_at and write_at split a piece that crosses a boundary between files;
///   a read stops at the end of the last file, and a write past it lengthens the
///   last file (the sizes of the others never change);
/// - file_size is the sum of the sizes; file_stamp gives that sum and the
///   latest write time of the files;
/// - flush_file flushes every file; close_file closes every file and the span;
/// - file_id fails: the span has no one identity.
/// The span may be read from several threads at once, as a file may.
SpanOpen open_span(const std::vector<std::string>& paths, Access access, Hint hint = Hint::None);

/// True when `file` is a span handle. Span handles carry a tag in their upper 32
/// bits that no descriptor (a small non-negative int) and no Windows handle (a
/// sign-extended 32-bit value) can have, so the test is one shift and compare.
inline bool is_span(FileHandle file) {
  static_assert(sizeof(FileHandle) == 8, "span handles need 64-bit handles");
  return (static_cast<std::uint64_t>(file) >> 32) == 0x5350414Eu;  // "SPAN"
}

/// The span's side of the file functions, called by them when is_span(file).
/// Not for other callers: use the plat:: functions, which work on both kinds.
namespace span {
std::int64_t read_at(FileHandle file, std::int64_t offset, void* buffer, std::size_t count);
bool write_at(FileHandle file, std::int64_t offset, const void* buffer, std::size_t count);
std::int64_t file_size(FileHandle file);
bool flush_file(FileHandle file);
bool close_file(FileHandle& file);
bool file_stamp(FileHandle file, FileStamp& stamp);
bool file_id(FileHandle file, FileId& id);
}  // namespace span

}  // namespace plat
