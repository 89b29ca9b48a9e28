#include "records.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "uStd.h"
#include "uVEQ1.h"
#include "uVEQ2.h"
#include "uVEQ3.h"

namespace records {
namespace {

Tally g_tally;

struct Record {
  std::int64_t offset = 0;
  unsigned length = 0;
  const unsigned char* bytes = nullptr;  // its Data, then its UndoData when the layout has it
};

// A write of `length` bytes at `offset` must end at a position a 64-bit file offset can hold.
bool reachable(const Record& rec) {
  return rec.offset >= 0 && rec.offset <= std::numeric_limits<std::int64_t>::max() - rec.length;
}

uStd::EngineError patch_read_error() {
  return {uStd::Failure::PatchRead, uStd::ErrorFile::Patch, plat::last_error_text()};
}

// Reads the record area front to back through one buffer that always holds a
// whole record, so each record is taken in place, with no call per field. Each
// Start reads the file afresh.
class RecordReader {
 public:
  enum class Next { Record, End, Damaged, ReadError };

  RecordReader(plat::FileHandle patch, const Layout& layout)
      : patch_(patch), layout_(layout), buf_(new unsigned char[kCapacity]) {}

  void Start() {
    pos_ = layout_.start;
    buf_at_ = layout_.start;
    len_ = cur_ = 0;
    failed_ = false;
  }

  // The record at pos(), which then moves past it. Damaged: the record runs past
  // the end of the record area or of the file. ReadError: the system refused a read.
  Next Read(Record& rec) {
    if (pos_ == layout_.end) return Next::End;
    const std::size_t head = static_cast<std::size_t>(layout_.record_header());
    if (!Have(head)) return failed_ ? Next::ReadError : Next::Damaged;
    const unsigned char* p = buf_.get() + cur_;
    std::uint64_t off = 0;
    for (int i = layout_.offset_size - 1; i >= 0; --i) off = (off << 8) | p[i];
    rec.offset = layout_.offset_size == veq_format::kOffsetSize1 ? static_cast<std::int64_t>(off & 0xFFFFFFFFu)
                                                                  : static_cast<std::int64_t>(off);
    rec.length = p[layout_.offset_size];
    const std::int64_t size = layout_.record_size(rec.length);
    if (pos_ + size > layout_.end) return Next::Damaged;
    if (!Have(static_cast<std::size_t>(size))) return failed_ ? Next::ReadError : Next::Damaged;
    rec.bytes = buf_.get() + cur_ + head;
    cur_ += static_cast<std::size_t>(size);
    pos_ += size;
    return Next::Record;
  }

  std::int64_t pos() const { return pos_; }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  // Room for a chunk after the rest of a record left from the one before.
  static constexpr std::size_t kCapacity =
      kChunk + veq_format::kRecordHeaderSize3 + 2 * veq_format::kMaxRecordData;

  // True when `n` bytes from cur_ are in the buffer, reading more as needed.
  bool Have(std::size_t n) {
    while (len_ - cur_ < n) {
      std::memmove(buf_.get(), buf_.get() + cur_, len_ - cur_);
      buf_at_ += static_cast<std::int64_t>(cur_);
      len_ -= cur_;
      cur_ = 0;
      const std::int64_t got = plat::read_at(patch_, buf_at_ + static_cast<std::int64_t>(len_), buf_.get() + len_,
                                             std::min(kChunk, kCapacity - len_));
      if (got < 0) failed_ = true;
      if (got <= 0) return false;
      len_ += static_cast<std::size_t>(got);
    }
    return true;
  }

  plat::FileHandle patch_;
  const Layout& layout_;
  std::unique_ptr<unsigned char[]> buf_;
  std::int64_t pos_ = 0;     // patch-file position of the next record
  std::int64_t buf_at_ = 0;  // patch-file position of buf_[0]
  std::size_t len_ = 0;      // bytes held
  std::size_t cur_ = 0;      // buf_ index of pos_
  bool failed_ = false;
};

// Reads every record of the area afresh, in order, and calls `visit(rec, at)`
// (`at` the record's patch-file position) for each one that can be reached;
// false from `visit` ends the walk (Ok).
template <class Visit>
WalkEnd visit_records(RecordReader& in, Visit visit) {
  in.Start();
  for (;;) {
    const std::int64_t at = in.pos();
    Record rec;
    switch (in.Read(rec)) {
      case RecordReader::Next::End:
        return WalkEnd::Ok;
      case RecordReader::Next::Damaged:
        return WalkEnd::Damaged;
      case RecordReader::Next::ReadError:
        return WalkEnd::ReadError;
      case RecordReader::Next::Record:
        break;
    }
    if (!reachable(rec)) return WalkEnd::OutOfRange;
    if (!visit(rec, at)) return WalkEnd::Ok;
  }
}

// Counts the records into `count`, asking the stop hook before each one; `stopped`
// says that it ended the walk (which then returns Ok).
WalkEnd walk(RecordReader& in, const Layout& layout, std::int64_t& count, bool& stopped) {
  const std::int64_t total = 2 * (layout.end - layout.start);
  count = 0;
  stopped = layout.start != layout.end && uStd::StopRequested();
  if (stopped) return WalkEnd::Ok;
  return visit_records(in, [&](const Record&, std::int64_t) {
    ++count;
    uStd::Pump(in.pos() - layout.start, total);
    stopped = in.pos() != layout.end && uStd::StopRequested();
    return !stopped;
  });
}

}  // namespace

const Tally& LastTally() { return g_tally; }
void ResetTally() { g_tally = {}; }

// Records that continue each other, gathered for one positioned write. Whole
// records only: a record is counted as written when the write holding it succeeded.
// Each write costs a system call (dearly under Wine), so the joins grow from
// 64 KiB, which puts the first records in the image soon, to 1 MiB.
class JoinedWrites {
 public:
  explicit JoinedWrites(plat::FileHandle image) : image_(image), bytes_(new unsigned char[kLargestJoin]) {}

  // Takes one record; writes what is gathered first when the record does not continue it.
  bool Add(std::int64_t offset, const unsigned char* data, unsigned length) {
    if (length == 0) {
      if (size_ == 0) ++g_tally.written;  // nothing to write, nothing waiting: it is in the image already
      else ++records_;
      return true;
    }
    if (size_ > 0 && (offset != start_ + static_cast<std::int64_t>(size_) || size_ + length > limit_) && !Flush())
      return false;
    if (size_ == 0) start_ = offset;
    std::memcpy(bytes_.get() + size_, data, length);
    size_ += length;
    ++records_;
    return true;
  }

  // Writes what is gathered; false after showing the write error.
  bool Flush() {
    if (size_ > 0) {
      if (!plat::write_at(image_, start_, bytes_.get(), size_)) {
        uStd::ShowError({uStd::Failure::ImageWrite, uStd::ErrorFile::Image, plat::last_error_text()});
        return false;
      }
      if (const auto& written = uStd::CurrentRunHooks().written) written(start_, static_cast<std::int64_t>(size_));
      limit_ = std::min(2 * limit_, kLargestJoin);
    }
    g_tally.written += records_;
    records_ = 0;
    size_ = 0;
    return true;
  }

 private:
  static constexpr std::size_t kFirstJoin = std::size_t{1} << 16;
  static constexpr std::size_t kLargestJoin = std::size_t{1} << 20;
  plat::FileHandle image_;
  std::size_t limit_ = kFirstJoin;
  std::unique_ptr<unsigned char[]> bytes_;
  std::int64_t start_ = 0;
  std::size_t size_ = 0;
  std::int64_t records_ = 0;  // records gathered, zero-length ones among them
};

bool Run(plat::FileHandle patch, plat::FileHandle image, const Layout& layout) {
  g_tally = {};
  RecordReader in(patch, layout);
  std::int64_t count = 0;
  bool stopped = false;
  switch (walk(in, layout, count, stopped)) {
    case WalkEnd::Damaged:
      uStd::ShowError(uStd::Failure::Damaged);
      return false;
    case WalkEnd::OutOfRange:
      uStd::ShowError(uStd::Failure::OutOfRange);
      return false;
    case WalkEnd::ReadError:
      // The file could not be read: that is not a damaged patch, and the system says why.
      uStd::ShowError(patch_read_error());
      return false;
    case WalkEnd::Ok:
      break;
  }
  if (stopped) {
    g_tally.stopped = true;
    return false;
  }
  g_tally.total = count;
  const uStd::RunHooks& hooks = uStd::CurrentRunHooks();
  if (hooks.before_first_write && !hooks.before_first_write()) return false;

  const std::int64_t half = layout.end - layout.start;
  // The patch is read afresh: a POSIX lock does not keep other writers out, so the
  // file may have changed since the walk, and the reader holds each record to the
  // record area's end again.
  in.Start();
  JoinedWrites out(image);
  for (;;) {
    if (in.pos() != layout.end && uStd::StopRequested()) {
      // What is gathered is whole records: it goes to the image before the run stops.
      if (!out.Flush()) return false;
      g_tally.stopped = true;
      return false;
    }
    Record rec;
    const RecordReader::Next next = in.Read(rec);
    if (next == RecordReader::Next::End) break;
    if (next != RecordReader::Next::Record || !reachable(rec)) {
      const uStd::EngineError error = next == RecordReader::Next::ReadError
                                          ? patch_read_error()
                                          : uStd::EngineError{uStd::Failure::Damaged, uStd::ErrorFile::Patch, {}};
      if (out.Flush()) uStd::ShowError(error);
      return false;
    }
    const unsigned char* bytes = layout.write_undo ? rec.bytes + rec.length : rec.bytes;
    if (!out.Add(rec.offset, bytes, rec.length)) return false;
    uStd::Pump(half + in.pos() - layout.start, 2 * half);
  }
  if (!out.Flush()) return false;
  if (hooks.after_last_write && !hooks.after_last_write(image)) return false;
  return true;
}

}  // namespace records

namespace records {

WalkEnd ForEach(plat::FileHandle patch, const Layout& layout, const std::function<bool(const Entry&)>& visit) {
  RecordReader in(patch, layout);
  return visit_records(in, [&](const Record& rec, std::int64_t at) {
    return visit(Entry{rec.offset, rec.length, at + layout.record_header()});
  });
}

bool LoadedLayout(int method, bool undo, Layout& layout) {
  using namespace veq_format;
  switch (method) {
    case 0:
      layout = {kOffsetSize1, false, false, kHeaderSize1, uVEQ1::TotalSize};
      return uVEQ1::PatchDataSize > 0;
    case 1:
      layout = {kOffsetSize1, false, false, kHeaderSize2, uVEQ2::TotalSize - uVEQ2::OverheadSize + kHeaderSize2};
      return uVEQ2::PatchDataSize > 0;
    case 2:
      // The undo always reads records with undo data, whatever UndoFlag holds.
      layout = {kOffsetSize3, undo || uVEQ3::UndoFlag() == 1, undo, uVEQ3::HeaderSize,
                uVEQ3::TotalSize - uVEQ3::OverheadSize + uVEQ3::HeaderSize};
      return uVEQ3::PatchDataSize > 0;
    default:
      return false;
  }
}

}  // namespace records
