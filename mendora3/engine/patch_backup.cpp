/*
 * Builds the backup in two walks over the same records. The first lays what the run will write
 * over a copy of the image's block and finds the size the image will reach, since the header needs
 * both before the writer opens. The second adds a record for each stretch that exists in the
 * image. The image is only read, so this has to run before the apply's first write.
 */
#include "patch_backup.h"

#include <algorithm>
#include <cstring>

#include "records.h"
#include "veq_format.h"
#include "veq_writer.h"

namespace patch_backup {
namespace {

constexpr std::int64_t kBlockAt = veq_format::kImageBlockAt;
constexpr std::int64_t kBlock = veq_format::kBlockSize;

// The bytes a record writes: its Data, or its UndoData for an undo.
std::int64_t written_at(const records::Layout& layout, const records::Entry& e) {
  // UndoData directly follows Data, so an undo's bytes start e.length further on: 16 bytes of Data
  // at 100 put them at 116.
  return e.data_at + (layout.write_undo ? e.length : 0);
}

}  // namespace

Result Write(const std::string& path, int method, bool undo, plat::FileHandle patch, plat::FileHandle image) {
  Result r;
  records::Layout layout{};
  if (!records::LoadedLayout(method, undo, layout)) {
    r.reason = "the patch has no patch data";
    return r;
  }
  r.image_size = plat::file_size(image);
  if (r.image_size < 0) {
    r.reason = plat::last_error_text();
    return r;
  }
  r.patched_size = r.image_size;

  // The block as the run leaves it: the image's bytes with every record laid over them in order.
  veq_writer::Header header;
  header.version = veq_writer::Version::V3;
  header.undo = true;
  std::string problem;
  veq_writer::EncodeDescription("Backup: puts back what an apply overwrote", header.description, problem);
  // An image of 38000 bytes holds 336 of the block's bytes from 37664 on; one that ends before the
  // block gives 0 and nothing is read.
  const std::int64_t have = std::clamp<std::int64_t>(r.image_size - kBlockAt, 0, kBlock);
  if (have > 0 && plat::read_at(image, kBlockAt, header.block.data(), static_cast<std::size_t>(have)) != have) {
    r.reason = plat::last_error_text();
    return r;
  }
  bool read_failed = false;
  const records::WalkEnd first = records::ForEach(patch, layout, [&](const records::Entry& e) {
    const std::int64_t end = e.offset + e.length;
    r.patched_size = std::max(r.patched_size, end);
    // The part of the record inside the block: 10 bytes at 37660 leave 37664 to 37670, so 6 bytes
    // are read from 4 into the record and land at the block's start.
    const std::int64_t from = std::max(e.offset, kBlockAt), to = std::min(end, kBlockAt + kBlock);
    if (from < to) {
      const std::size_t n = static_cast<std::size_t>(to - from);
      if (plat::read_at(patch, written_at(layout, e) + (from - e.offset), header.block.data() + (from - kBlockAt), n) !=
          static_cast<std::int64_t>(n)) {
        read_failed = true;
        return false;
      }
    }
    return true;
  });
  if (first != records::WalkEnd::Ok || read_failed) {
    r.reason = read_failed || first == records::WalkEnd::ReadError ? plat::last_error_text() : "the patch is damaged";
    return r;
  }
  // Judged by the size after the run: a patch that extends a shorter image to 38688 bytes or more
  // still gets the check.
  header.block_check = r.patched_size >= kBlockAt + kBlock;
  r.block_check = header.block_check;

  veq_writer::Writer writer;
  if (!writer.Open(path, header)) {
    r.reason = writer.error();
    return r;
  }
  unsigned char before[veq_format::kMaxRecordData], after[veq_format::kMaxRecordData];
  const records::WalkEnd second = records::ForEach(patch, layout, [&](const records::Entry& e) {
    // A 20-byte record at 990 in a 1000-byte image is cut to its first 10 bytes.
    const std::int64_t in_image = std::clamp<std::int64_t>(r.image_size - e.offset, 0, e.length);
    if (in_image == 0) return true;  // wholly past the end: nothing there to put back
    const std::size_t n = static_cast<std::size_t>(in_image);
    if (plat::read_at(image, e.offset, before, n) != in_image ||
        plat::read_at(patch, written_at(layout, e), after, n) != in_image) {
      read_failed = true;
      return false;
    }
    // The image does not change between records, so where records overlap each saves the original
    // bytes, and no order of writing them back can restore a patched one.
    return writer.AddRecord(e.offset, before, after, n);
  });
  if (second != records::WalkEnd::Ok || read_failed) {
    r.reason = read_failed || second == records::WalkEnd::ReadError ? plat::last_error_text() : "the patch is damaged";
    return r;
  }
  if (!writer.error().empty()) {
    r.reason = writer.error();
    return r;
  }
  const unsigned char none = 0;
  if (writer.records() == 0 && !writer.AddRecord(0, &none, &none, 0)) {  // an empty record area would be refused
    r.reason = writer.error();
    return r;
  }
  if (!writer.Finish(nullptr, false)) {
    r.reason = writer.error();
    return r;
  }
  r.records = writer.records();
  r.ok = true;
  return r;
}

}  // namespace patch_backup
