#include "veq_diff.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "file_io.h"
#include "image.h"

namespace veq_diff {
namespace {

constexpr std::int64_t kMax = static_cast<std::int64_t>(veq_writer::kMaxRecord);
constexpr std::size_t kChunk = 1 << 20;
constexpr std::int64_t kMax32 = 0xFFFFFFFFll;

std::int64_t records_for(std::int64_t bytes) { return (bytes + kMax - 1) / kMax; }

// Index of the first byte in [from, n) where a and b differ, or n.
std::size_t first_difference(const unsigned char* a, const unsigned char* b, std::size_t from, std::size_t n) {
  std::size_t i = from;
  // Equal stretches are the common case: the library's memcmp passes them fastest.
  while (i + 256 <= n && std::memcmp(a + i, b + i, 256) == 0) i += 256;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      std::uint64_t d = x ^ y;
      std::size_t k = 0;
      while (!(d & 0xFF)) {  // the lowest address is the lowest byte when loaded little-endian
        d >>= 8;
        ++k;
      }
      return i + k;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

std::size_t first_same(const unsigned char* a, const unsigned char* b, std::size_t from, std::size_t n) {
  std::size_t i = from;
  while (i < n && a[i] != b[i]) ++i;
  return i;
}

// Fills `out` with `count` bytes at `at`; bytes past the end of the file are zero.
bool read_padded(plat::BufferedReader& in, std::int64_t at, unsigned char* out, std::size_t count) {
  in.seek(at);
  std::size_t got = in.read(out, count);
  if (in.failed()) return false;
  std::memset(out + got, 0, count - got);
  return true;
}

}  // namespace

Planner::Planner(std::size_t record_header, int gap_byte_cost, Emit emit)
    : header_(static_cast<std::int64_t>(record_header)), gap_cost_(gap_byte_cost), emit_(std::move(emit)) {}

bool Planner::StartSpan(std::int64_t start, std::int64_t end) {
  while (end - start > kMax) {
    if (!emit_(start, static_cast<std::size_t>(kMax))) return false;
    start += kMax;
  }
  open_ = true;
  start_ = start;
  end_ = end;
  return true;
}

bool Planner::AddRun(std::int64_t start, std::int64_t end) {
  if (!open_) return StartSpan(start, end);
  const std::int64_t gap = start - end_;
  const std::int64_t run = end - start;
  // Records saved by carrying the gap, against the bytes the gap then costs.
  const std::int64_t separate = records_for(run);
  const std::int64_t joined = records_for(end - start_) - 1;
  if (gap == 0 || (separate - joined) * header_ > gap * gap_cost_) return StartSpan(start_, end);
  if (!emit_(start_, static_cast<std::size_t>(end_ - start_))) return false;
  return StartSpan(start, end);
}

bool Planner::Finish() {
  if (!open_) return true;
  open_ = false;
  return emit_(start_, static_cast<std::size_t>(end_ - start_));
}

CreateResult Create(const std::string& original, const std::string& modified, const std::string& patch,
                    const CreateOptions& options) {
  CreateResult r;
  veq_writer::Header header = options.header;
  const veq_writer::Version version = header.version;
  struct Files {
    plat::FileHandle orig = plat::kNoFile, mod = plat::kNoFile;
    ~Files() {
      plat::close_file(orig);
      plat::close_file(mod);
    }
  } f;
  if (original == modified) {  // one file named twice: the exclusive opens would refuse the second
    r.status = CreateStatus::Identical;
    return r;
  }
  auto open = [&r](const std::string& path, CreateStatus failure, plat::FileHandle& handle) {
    disc::Image o = disc::open_image(path, disc::Want::Bytes, plat::Access::Read, plat::Hint::Sequential);
    handle = o.release_bytes();
    if (o.problem.ok()) return true;
    r.status = failure;
    r.open = o.problem;
    r.file = o.problem.file;
    r.reason = o.problem.reason;
    return false;
  };
  if (!open(original, CreateStatus::CantOpenOriginal, f.orig)) return r;
  if (!open(modified, CreateStatus::CantOpenModified, f.mod)) return r;
  r.original_size = plat::file_size(f.orig);
  r.modified_size = plat::file_size(f.mod);
  if (r.original_size < 0 || r.modified_size < 0) {
    r.status = CreateStatus::ReadError;
    r.file = r.original_size < 0 ? original : modified;
    r.reason = plat::last_error_text();
    return r;
  }
  if (r.modified_size < r.original_size) {
    r.status = CreateStatus::ModifiedShorter;
    r.file = modified;
    return r;
  }
  if (version == veq_writer::Version::V2) {
    if (r.original_size > kMax32) {
      r.status = CreateStatus::ImageSizeTooLarge;
      r.file = original;
      return r;
    }
    header.image_size = static_cast<std::uint32_t>(r.original_size);
  }
  // Every byte past the original's end is recorded: when some lie past the 32-bit
  // offsets, say so now, not after gigabytes of patch have been written.
  if (version != veq_writer::Version::V3 && r.modified_size > r.original_size && r.modified_size - 1 > kMax32) {
    r.status = CreateStatus::OffsetTooLarge;
    r.file = modified;
    r.offset = std::max(r.original_size, kMax32 + 1);
    return r;
  }
  const bool wants_block = version == veq_writer::Version::V2 || (version == veq_writer::Version::V3 && header.block_check);
  if (wants_block) {
    const std::int64_t at = veq_writer::BlockOffset(header);
    const std::int64_t got = at + 1024 <= r.original_size ? plat::read_at(f.orig, at, header.block.data(), 1024) : 0;
    if (got < 0) {
      r.status = CreateStatus::ReadError;
      r.file = original;
      r.reason = plat::last_error_text();
      return r;
    }
    if (got != 1024) {
      if (version == veq_writer::Version::V2) {
        r.status = CreateStatus::NoBlock;
        r.file = original;
        return r;
      }
      header.block_check = false;
      r.block_left_out = true;
    }
  }
  if (!options.replace && plat::path_exists(patch)) {
    r.status = CreateStatus::PatchExists;
    r.file = patch;
    return r;
  }

  veq_writer::Writer writer;
  if (!writer.Open(patch, header)) {
    r.status = CreateStatus::WriteError;
    r.file = patch;
    r.reason = writer.error();
    return r;
  }
  // Record bytes are fetched again through small buffers: records come in offset order.
  plat::BufferedReader orig_bytes(f.orig, 8192), mod_bytes(f.mod, 8192);
  const bool undo = veq_writer::RecordsCarryUndo(header);
  bool failed_read = false, too_far = false;
  auto emit = [&](std::int64_t offset, std::size_t length) {
    if (version != veq_writer::Version::V3 && offset > kMax32) {
      too_far = true;
      r.offset = offset;
      return false;
    }
    unsigned char data[veq_writer::kMaxRecord], before[veq_writer::kMaxRecord];
    if (!read_padded(mod_bytes, offset, data, length) || (undo && !read_padded(orig_bytes, offset, before, length))) {
      failed_read = true;
      return false;
    }
    return writer.AddRecord(offset, data, before, length);
  };
  Planner planner(veq_writer::RecordHeaderSize(version), undo ? 2 : 1, emit);

  std::unique_ptr<unsigned char[]> a(new unsigned char[kChunk]), b(new unsigned char[kChunk]);
  bool ok = true;
  for (std::int64_t pos = 0; ok && pos < r.modified_size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kChunk, r.modified_size - pos));
    const std::size_t in_orig =
        pos >= r.original_size ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(n, r.original_size - pos));
    if (plat::read_at(f.mod, pos, b.get(), n) != static_cast<std::int64_t>(n)) {
      failed_read = true;
      r.file = modified;
      break;
    }
    if (in_orig > 0 && plat::read_at(f.orig, pos, a.get(), in_orig) != static_cast<std::int64_t>(in_orig)) {
      failed_read = true;
      r.file = original;
      break;
    }
    for (std::size_t i = first_difference(a.get(), b.get(), 0, in_orig); ok && i < in_orig;) {
      const std::size_t e = first_same(a.get(), b.get(), i, in_orig);
      r.changed_bytes += static_cast<std::int64_t>(e - i);
      ok = planner.AddRun(pos + static_cast<std::int64_t>(i), pos + static_cast<std::int64_t>(e));
      i = first_difference(a.get(), b.get(), e, in_orig);
    }
    if (ok && in_orig < n) {  // past the original's end every byte is new
      r.changed_bytes += static_cast<std::int64_t>(n - in_orig);
      ok = planner.AddRun(pos + static_cast<std::int64_t>(in_orig), pos + static_cast<std::int64_t>(n));
    }
    pos += static_cast<std::int64_t>(n);
  }
  ok = ok && !failed_read && planner.Finish();
  if (!ok || failed_read) {
    if (too_far) {
      r.status = CreateStatus::OffsetTooLarge;
      r.file = modified;
    } else if (failed_read) {
      r.status = CreateStatus::ReadError;
      if (r.file.empty()) r.file = modified;
      r.reason = plat::last_error_text();
    } else {
      r.status = CreateStatus::WriteError;
      r.file = patch;
      r.reason = writer.error();
    }
    writer.Abandon();
    return r;
  }
  if (writer.records() == 0) {
    writer.Abandon();
    r.status = CreateStatus::Identical;
    return r;
  }
  if (!writer.Finish(options.diz, options.replace)) {
    r.status = CreateStatus::WriteError;
    r.file = patch;
    r.reason = writer.error();
    return r;
  }
  r.records = writer.records();
  r.patch_size = writer.size();
  return r;
}

}  // namespace veq_diff
