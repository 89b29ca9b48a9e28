#include "veq_diff.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "image.h"
#include "file_io.h"

namespace veq_diff {
namespace {

constexpr std::int64_t kMax = static_cast<std::int64_t>(veq_writer::kMaxRecord);
// Pieces the images are read and compared in: small enough that a piece of
// each stays in the processor's cache between its reading and its comparing.
// Measured: 256 KiB is as fast as any larger size, 128 KiB already slower; and
// a thread reading ahead is slower than reading and comparing on one.
constexpr std::size_t kPiece = 1 << 18;
constexpr std::int64_t kMax32 = 0xFFFFFFFFll;

// Division rounded up: 255 bytes need (255 + 254) / 255 = 1 record, 256 bytes need 2.
std::int64_t records_for(std::int64_t bytes) { return (bytes + kMax - 1) / kMax; }

// Index of the first byte in [from, n) where a and b differ, or n.
std::size_t first_difference(const unsigned char* a, const unsigned char* b, std::size_t from, std::size_t n) {
  std::size_t i = from;
  // Equal stretches are the common case: the library's memcmp (vector
  // instructions chosen at run time) passes them fastest, in long steps first.
  while (i + 4096 <= n && std::memcmp(a + i, b + i, 4096) == 0) i += 4096;
  while (i + 256 <= n && std::memcmp(a + i, b + i, 256) == 0) i += 256;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    // The lowest address is the lowest byte when loaded little-endian.
    if (x != y) return i + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The counterpart that finds where a changed run ends: the first equal byte, or n.
std::size_t first_same(const unsigned char* a, const unsigned char* b, std::size_t from, std::size_t n) {
  std::size_t i = from;
  while (i < n && a[i] != b[i]) ++i;
  return i;
}

// Fills `out` with `count` bytes at `at`; bytes past the end of the file are zero.
bool read_padded(plat::BufferedReader& in, std::int64_t at, unsigned char* out, std::size_t count) {
  in.seek(at);
  std::size_t got = in.read(out, count);
  // A short read at the end of the file is no failure, so only failed() is asked; the missing rest
  // becomes zeros. Undo bytes for a lengthened image depend on this.
  if (in.failed()) return false;
  std::memset(out + got, 0, count - got);
  return true;
}

// One piece of both images, read and compared: the changed runs in it, and
// its bytes, which the records planned from it are copied from.
struct Piece {
  std::int64_t pos = 0;                   // image offset of its first byte
  std::size_t n = 0;                      // bytes of the modified image in it
  std::size_t in_orig = 0;                // bytes of it that the original holds too
  std::unique_ptr<unsigned char[]> a, b;  // the original's bytes, the modified's
  std::vector<std::uint32_t> runs;        // changed runs: start, end, start, end..., from `pos`
};

// Reads and compares both images piece by piece. A piece is small enough that
// both images' bytes are still in the processor's cache when they are
// compared right after their reading: the whole costs little more than the
// reading alone (a thread that read ahead would hand the bytes over through
// memory instead). Owns its buffers, two pieces of each image; the handles stay
// the caller's.
class ComparedPieces {
 public:
  ComparedPieces(plat::FileHandle original, std::int64_t original_size, plat::FileHandle modified,
                 std::int64_t modified_size)
      : original_(original), modified_(modified), original_size_(original_size), modified_size_(modified_size) {
    for (auto& piece : pieces_) {
      piece.a.reset(new unsigned char[kPiece]);
      piece.b.reset(new unsigned char[kPiece]);
    }
  }

  /// The next piece in image order, or null after the last or when a read
  /// failed (failed(), reason(), in_original()). The piece returned and the one
  /// before it stay valid until the next call.
  const Piece* Next() {
    if (next_ >= modified_size_ || failed_) return nullptr;
    Piece& piece = pieces_[count_++ % 2];
    piece.pos = next_;
    piece.n = static_cast<std::size_t>(std::min<std::int64_t>(kPiece, modified_size_ - next_));
    piece.in_orig =
        next_ >= original_size_ ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(piece.n, original_size_ - next_));
    next_ += static_cast<std::int64_t>(piece.n);
    if (!Read(modified_, piece.pos, piece.b.get(), piece.n, false) ||
        !Read(original_, piece.pos, piece.a.get(), piece.in_orig, true))
      return nullptr;
    piece.runs.clear();
    const unsigned char *a = piece.a.get(), *b = piece.b.get();
    for (std::size_t i = first_difference(a, b, 0, piece.in_orig); i < piece.in_orig;) {
      const std::size_t e = first_same(a, b, i, piece.in_orig);
      piece.runs.push_back(static_cast<std::uint32_t>(i));
      piece.runs.push_back(static_cast<std::uint32_t>(e));
      i = first_difference(a, b, e, piece.in_orig);
    }
    if (piece.in_orig < piece.n) {  // past the original's end every byte is new
      piece.runs.push_back(static_cast<std::uint32_t>(piece.in_orig));
      piece.runs.push_back(static_cast<std::uint32_t>(piece.n));
    }
    return &piece;
  }

  bool failed() const { return failed_; }
  bool in_original() const { return in_original_; }
  const std::string& reason() const { return reason_; }

 private:
  bool Read(plat::FileHandle file, std::int64_t pos, unsigned char* out, std::size_t count, bool original) {
    if (count == 0) return true;
    const std::int64_t got = plat::read_at(file, pos, out, count);
    if (got == static_cast<std::int64_t>(count)) return true;
    failed_ = true;
    in_original_ = original;
    reason_ = got < 0 ? plat::last_error_text() : "the file ended before its size";
    return false;
  }

  const plat::FileHandle original_, modified_;
  const std::int64_t original_size_, modified_size_;
  Piece pieces_[2];
  std::int64_t next_ = 0;   // image offset of the next piece
  std::int64_t count_ = 0;  // pieces read
  bool failed_ = false, in_original_ = false;
  std::string reason_;
};

// Copies the record [offset, offset + length) out of the pieces `held` (in
// order, each following the one before): the modified image's bytes to `data`,
// the original's to `before` (zero past its end). False when they do not hold
// all of it.
bool CopyFromPieces(const Piece* const (&held)[2], std::int64_t offset, std::size_t length, unsigned char* data,
                    unsigned char* before) {
  std::size_t covered = 0;
  for (const Piece* piece : held) {
    if (!piece) continue;
    const std::int64_t lo = std::max(offset, piece->pos);
    const std::int64_t hi =
        std::min(offset + static_cast<std::int64_t>(length), piece->pos + static_cast<std::int64_t>(piece->n));
    if (lo >= hi) continue;
    const std::size_t at = static_cast<std::size_t>(lo - piece->pos), count = static_cast<std::size_t>(hi - lo);
    const std::size_t out = static_cast<std::size_t>(lo - offset);
    std::memcpy(data + out, piece->b.get() + at, count);
    const std::size_t have = at >= piece->in_orig ? 0 : std::min(count, piece->in_orig - at);
    std::memcpy(before + out, piece->a.get() + at, have);
    std::memset(before + out + have, 0, count - have);
    covered += count;
  }
  return covered == length;
}

// The two images, open and measured. Owns both handles.
struct Sources {
  plat::FileHandle original = plat::kNoFile, modified = plat::kNoFile;
  ~Sources() {
    plat::close_file(original);
    plat::close_file(modified);
  }
};

// Every image the create reads is opened here.
bool OpenImage(const std::string& path, CreateStatus failure, plat::FileHandle& handle, CreateResult& r) {
  disc::Image o = disc::open_image(path, disc::Want::Bytes, plat::Access::Read, plat::Hint::Sequential);
  handle = o.release_bytes();
  if (o.problem.ok()) return true;
  r.status = failure;
  r.open = o.problem;
  r.file = o.problem.file;
  r.reason = o.problem.reason;
  return false;
}

bool Refuse(CreateResult& r, CreateStatus status, const std::string& file) {
  r.status = status;
  r.file = file;
  return false;
}

// Opens both images and takes their sizes; false with `r` saying why.
bool OpenSources(const std::string& original, const std::string& modified, Sources& src, CreateResult& r) {
  if (!OpenImage(original, CreateStatus::CantOpenOriginal, src.original, r)) return false;
  if (!OpenImage(modified, CreateStatus::CantOpenModified, src.modified, r)) return false;
  r.original_size = plat::file_size(src.original);
  r.modified_size = plat::file_size(src.modified);
  if (r.original_size < 0 || r.modified_size < 0) {
    r.reason = plat::last_error_text();
    return Refuse(r, CreateStatus::ReadError, r.original_size < 0 ? original : modified);
  }
  if (r.modified_size < r.original_size) return Refuse(r, CreateStatus::ModifiedShorter, modified);
  return true;
}

// Fills the header's image size and block from the original, and refuses what
// the version's fields cannot hold; false with `r` saying why.
bool PrepareHeader(const Sources& src, const std::string& original, const std::string& modified,
                   veq_writer::Header& header, CreateResult& r) {
  const veq_writer::Version version = header.version;
  if (version == veq_writer::Version::V2) {
    if (r.original_size > kMax32) return Refuse(r, CreateStatus::ImageSizeTooLarge, original);
    header.image_size = static_cast<std::uint32_t>(r.original_size);
  }
  // Every byte past the original's end is recorded: when some lie past the 32-bit
  // offsets, say so now, not after gigabytes of patch have been written.
  if (version != veq_writer::Version::V3 && r.modified_size > r.original_size && r.modified_size - 1 > kMax32) {
    r.offset = std::max(r.original_size, kMax32 + 1);
    return Refuse(r, CreateStatus::OffsetTooLarge, modified);
  }
  const bool wants_block =
      version == veq_writer::Version::V2 || (version == veq_writer::Version::V3 && header.block_check);
  if (!wants_block) return true;
  const std::int64_t at = veq_writer::BlockOffset(header);
  const std::int64_t got =
      at + 1024 <= r.original_size ? plat::read_at(src.original, at, header.block.data(), 1024) : 0;
  if (got < 0) {
    r.reason = plat::last_error_text();
    return Refuse(r, CreateStatus::ReadError, original);
  }
  if (got != 1024) {
    if (version == veq_writer::Version::V2) return Refuse(r, CreateStatus::NoBlock, original);
    header.block_check = false;
    r.block_left_out = true;
  }
  return true;
}

// The comparing loop: both images read ahead piece by piece, changed runs
// found with wide compares, records planned and handed to `writer`. Returns
// Created when every record was written, or what stopped it (`r` says more).
CreateStatus Compare(const Sources& src, const std::string& original, const std::string& modified,
                     const veq_writer::Header& header, const CreateOptions& options, veq_writer::Writer& writer,
                     CreateResult& r) {
  const veq_writer::Version version = header.version;
  const bool undo = veq_writer::RecordsCarryUndo(header);
  // Records are copied out of the two pieces last handed out; one that does not
  // lie wholly in them (planned long before) is read again.
  const Piece* held[2] = {nullptr, nullptr};
  plat::BufferedReader orig_bytes(src.original, 8192), mod_bytes(src.modified, 8192);
  CreateStatus failure = CreateStatus::Created;
  auto emit = [&](std::int64_t offset, std::size_t length) {
    if (version != veq_writer::Version::V3 && offset > kMax32) {
      r.offset = offset;
      r.file = modified;
      failure = CreateStatus::OffsetTooLarge;
      return false;
    }
    unsigned char data[veq_writer::kMaxRecord], before[veq_writer::kMaxRecord];
    if (!CopyFromPieces(held, offset, length, data, before) &&
        (!read_padded(mod_bytes, offset, data, length) || (undo && !read_padded(orig_bytes, offset, before, length)))) {
      r.reason = plat::last_error_text();
      r.file = mod_bytes.failed() ? modified : original;
      failure = CreateStatus::ReadError;
      return false;
    }
    if (writer.AddRecord(offset, data, before, length)) return true;
    failure = CreateStatus::WriteError;
    return false;
  };
  Planner planner(veq_writer::RecordHeaderSize(version), undo ? 2 : 1, emit);

  ComparedPieces pieces(src.original, r.original_size, src.modified, r.modified_size);
  if (options.total) options.total->store(r.modified_size, std::memory_order_relaxed);
  std::int64_t run_start = -1, run_end = -1;  // the last run found, not yet planned
  while (const Piece* piece = pieces.Next()) {
    if (options.stop && options.stop->load(std::memory_order_relaxed)) return CreateStatus::Stopped;
    held[0] = held[1];
    held[1] = piece;
    for (std::size_t k = 0; k < piece->runs.size(); k += 2) {
      const std::int64_t start = piece->pos + piece->runs[k], end = piece->pos + piece->runs[k + 1];
      r.changed_bytes += end - start;
      // A run that goes on into the next piece is one run: the planner's choices
      // depend on run lengths, so the patch must not depend on the piece size.
      if (run_end == start) {
        run_end = end;
        continue;
      }
      if (run_end >= 0 && !planner.AddRun(run_start, run_end)) return failure;
      run_start = start;
      run_end = end;
    }
    if (options.done) options.done->store(piece->pos + static_cast<std::int64_t>(piece->n), std::memory_order_relaxed);
  }
  if (pieces.failed()) {
    r.reason = pieces.reason();
    r.file = pieces.in_original() ? original : modified;
    return CreateStatus::ReadError;
  }
  if (run_end >= 0 && !planner.AddRun(run_start, run_end)) return failure;
  return planner.Finish() ? CreateStatus::Created : failure;
}

}  // namespace

Planner::Planner(std::size_t record_header, int gap_byte_cost, Emit emit)
    : header_(static_cast<std::int64_t>(record_header)), gap_cost_(gap_byte_cost), emit_(std::move(emit)) {}

bool Planner::StartSpan(std::int64_t start, std::int64_t end) {
  // Full records go out at once and the rest stays open: [0, 600) emits 0 and 255, then keeps
  // [510, 600). The strict comparison leaves 1 to 255 bytes open, so an empty record is never
  // emitted later.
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
  // The open record is already paid for, hence the - 1. With a 5-byte header and gap cost 1, open
  // [0, 10) and run [14, 20) give separate 1 and joined 0: 5 bytes saved against a gap of 4, so
  // they merge. A gap of 5 saves nothing and they stay apart.
  const std::int64_t joined = records_for(end - start_) - 1;
  // Adjacent runs join whatever the sums say, so a run cut at a chunk border carries on in the
  // same record.
  if (gap == 0 || (separate - joined) * header_ > gap * gap_cost_) return StartSpan(start_, end);
  if (!emit_(start_, static_cast<std::size_t>(end_ - start_))) return false;
  return StartSpan(start, end);
}

bool Planner::Finish() {
  // With no run added nothing is emitted, which is how identical files end with zero records.
  if (!open_) return true;
  open_ = false;
  return emit_(start_, static_cast<std::size_t>(end_ - start_));
}

CreateResult Create(const std::string& original, const std::string& modified, const std::string& patch,
                    const CreateOptions& options) {
  CreateResult r;
  if (original == modified) {  // one file named twice: the exclusive opens would refuse the second
    r.status = CreateStatus::Identical;
    return r;
  }
  Sources src;
  if (!OpenSources(original, modified, src, r)) return r;
  veq_writer::Header header = options.header;
  if (!PrepareHeader(src, original, modified, header, r)) return r;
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
  r.status = Compare(src, original, modified, header, options, writer, r);
  if (r.status == CreateStatus::Created && writer.records() == 0) r.status = CreateStatus::Identical;
  if (r.status == CreateStatus::Created && !writer.Finish(options.diz, options.replace))
    r.status = CreateStatus::WriteError;
  if (r.status == CreateStatus::WriteError) {
    r.file = patch;
    r.reason = writer.error();
  }
  if (r.status != CreateStatus::Created) return r;  // the writer leaves no file behind
  r.records = writer.records();
  r.patch_size = writer.size();
  return r;
}

std::int64_t ReadTextFile(const std::string& path, std::uint64_t limit, std::string& text, std::string& reason) {
  plat::FileHandle f = plat::open_exclusive(path, plat::Access::Read, plat::Hint::Sequential);
  if (f == plat::kNoFile) {
    reason = plat::last_error_text();
    return -1;
  }
  std::int64_t size = plat::file_size(f);
  if (size >= 0 && static_cast<std::uint64_t>(size) <= limit) {
    text.resize(static_cast<std::size_t>(size));
    if (plat::read_at(f, 0, text.data(), text.size()) != size) size = -1;
  }
  if (size < 0) reason = plat::last_error_text();
  plat::close_file(f);
  return size;
}

}  // namespace veq_diff
