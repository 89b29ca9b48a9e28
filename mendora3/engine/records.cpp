#include "records.h"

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

enum class Step { Ok, Damaged, OutOfRange, Stopped, ReadError };

Tally g_tally;

struct Record {
  std::int64_t offset;
  unsigned length;
};

// Reads one record's offset and length; false at a short read.
bool read_head(plat::BufferedReader& in, const Layout& layout, Record& rec) {
  unsigned char head[veq_format::kRecordHeaderSize3];
  const std::size_t size = static_cast<std::size_t>(layout.record_header());
  if (in.read(head, size) != size) return false;
  if (layout.offset_size == veq_format::kOffsetSize1) {
    std::uint32_t off = 0;
    for (int i = 3; i >= 0; --i) off = (off << 8) | head[i];
    rec.offset = off;
  } else {
    std::uint64_t off = 0;
    for (int i = 7; i >= 0; --i) off = (off << 8) | head[i];
    rec.offset = static_cast<std::int64_t>(off);
  }
  rec.length = head[layout.offset_size];
  return true;
}

// A write of `length` bytes at `offset` must end at a position a 64-bit file offset can hold.
bool reachable(const Record& rec) {
  return rec.offset >= 0 && rec.offset <= std::numeric_limits<std::int64_t>::max() - rec.length;
}

uStd::EngineError patch_read_error() {
  return {uStd::Failure::PatchRead, uStd::ErrorFile::Patch, plat::last_error_text()};
}

// Counts the records into `count`.
Step walk(plat::BufferedReader& in, const Layout& layout, std::int64_t& count) {
  const std::int64_t total = 2 * (layout.end - layout.start);
  in.seek(layout.start);
  std::int64_t pos = layout.start;
  count = 0;
  while (pos != layout.end) {
    if (uStd::StopRequested()) return Step::Stopped;
    Record rec{};
    if (!read_head(in, layout, rec)) return in.failed() ? Step::ReadError : Step::Damaged;
    std::int64_t size = layout.record_size(rec.length);
    if (pos + size > layout.end) return Step::Damaged;
    std::int64_t rest = size - layout.record_header();
    if (in.skip(rest) != rest) return in.failed() ? Step::ReadError : Step::Damaged;
    if (!reachable(rec)) return Step::OutOfRange;
    pos += size;
    ++count;
    uStd::Pump(pos - layout.start, total);
  }
  return Step::Ok;
}

}  // namespace

const Tally& LastTally() { return g_tally; }
void ResetTally() { g_tally = {}; }

// Records that continue each other, gathered for one positioned write. Whole
// records only: a record is counted as written when the write holding it succeeded.
class JoinedWrites {
 public:
  explicit JoinedWrites(plat::FileHandle image) : image_(image), bytes_(new unsigned char[kJoinLimit]) {}

  // Takes one record; writes what is gathered first when the record does not continue it.
  bool Add(std::int64_t offset, const unsigned char* data, unsigned length) {
    if (length == 0) {
      if (size_ == 0) ++g_tally.written;  // nothing to write, nothing waiting: it is in the image already
      else ++records_;
      return true;
    }
    if (size_ > 0 && (offset != start_ + static_cast<std::int64_t>(size_) || size_ + length > kJoinLimit) && !Flush())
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
    }
    g_tally.written += records_;
    records_ = 0;
    size_ = 0;
    return true;
  }

 private:
  static constexpr std::size_t kJoinLimit = 1 << 16;
  plat::FileHandle image_;
  std::unique_ptr<unsigned char[]> bytes_;
  std::int64_t start_ = 0;
  std::size_t size_ = 0;
  std::int64_t records_ = 0;  // records gathered, zero-length ones among them
};

bool Run(plat::FileHandle patch, plat::FileHandle image, const Layout& layout) {
  g_tally = {};
  plat::BufferedReader in(patch);
  std::int64_t count = 0;
  switch (walk(in, layout, count)) {
    case Step::Damaged:
      uStd::ShowError(uStd::Failure::Damaged);
      return false;
    case Step::OutOfRange:
      uStd::ShowError(uStd::Failure::OutOfRange);
      return false;
    case Step::ReadError:
      // The file could not be read: that is not a damaged patch, and the system says why.
      uStd::ShowError(patch_read_error());
      return false;
    case Step::Stopped:
      g_tally.stopped = true;
      return false;
    case Step::Ok:
      break;
  }
  g_tally.total = count;
  const uStd::RunHooks& hooks = uStd::CurrentRunHooks();
  if (hooks.before_first_write && !hooks.before_first_write()) return false;

  const std::int64_t half = layout.end - layout.start;
  in.seek(layout.start);
  std::int64_t pos = layout.start;
  unsigned char data[255];
  JoinedWrites out(image);
  while (pos != layout.end) {
    if (uStd::StopRequested()) {
      // What is gathered is whole records: it goes to the image before the run stops.
      if (!out.Flush()) return false;
      g_tally.stopped = true;
      return false;
    }
    Record rec{};
    // A POSIX lock does not keep other writers out: the file may change after the
    // walk, so each record is held to the record area's end again.
    const bool whole = read_head(in, layout, rec) && pos + layout.record_size(rec.length) <= layout.end;
    if (!whole || !reachable(rec)) {
      const uStd::EngineError error =
          in.failed() ? patch_read_error() : uStd::EngineError{uStd::Failure::Damaged, uStd::ErrorFile::Patch, {}};
      if (out.Flush()) uStd::ShowError(error);
      return false;
    }
    bool ok = true;
    if (layout.with_undo && layout.write_undo) ok = in.skip(rec.length) == rec.length;
    ok = ok && in.read(data, rec.length) == rec.length;
    if (layout.with_undo && !layout.write_undo) ok = ok && in.skip(rec.length) == rec.length;
    if (!ok) {
      const uStd::EngineError error =
          in.failed() ? patch_read_error() : uStd::EngineError{uStd::Failure::Damaged, uStd::ErrorFile::Patch, {}};
      if (out.Flush()) uStd::ShowError(error);
      return false;
    }
    if (!out.Add(rec.offset, data, rec.length)) return false;
    pos += layout.record_size(rec.length);
    uStd::Pump(half + pos - layout.start, 2 * half);
  }
  if (!out.Flush()) return false;
  if (hooks.after_last_write && !hooks.after_last_write(image)) return false;
  return true;
}

}  // namespace records

namespace records {

WalkEnd ForEach(plat::FileHandle patch, const Layout& layout, const std::function<bool(const Entry&)>& visit) {
  plat::BufferedReader in(patch);
  in.seek(layout.start);
  for (std::int64_t pos = layout.start; pos != layout.end;) {
    Record rec{};
    if (!read_head(in, layout, rec)) return in.failed() ? WalkEnd::ReadError : WalkEnd::Damaged;
    const std::int64_t size = layout.record_size(rec.length);
    if (pos + size > layout.end) return WalkEnd::Damaged;
    const std::int64_t rest = size - layout.record_header();
    if (in.skip(rest) != rest) return in.failed() ? WalkEnd::ReadError : WalkEnd::Damaged;
    if (!reachable(rec)) return WalkEnd::OutOfRange;
    if (!visit(Entry{rec.offset, rec.length, pos + layout.record_header()})) return WalkEnd::Ok;
    pos += size;
  }
  return WalkEnd::Ok;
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
