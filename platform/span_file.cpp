#include "span_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

namespace plat {
namespace {

constexpr std::uint64_t kTag = 0x5350414Eu;
constexpr std::size_t kSlots = 256;  // spans open at once; a program holds one or two

struct Span {
  FileHandle self = kNoFile;
  std::vector<FileHandle> files;
  // Where each file's bytes begin in the span. Only the last file changes size,
  // so these stay true while the span is open.
  std::vector<std::int64_t> starts;
};

// Lock-free lookup: the file functions find a span with one load, from any thread.
std::array<std::atomic<Span*>, kSlots> g_slots{};
std::atomic<std::uint32_t> g_generation{0};

// Leaves the system's error for a handle that is not open, as a closed file's
// handle would: flushing "no file" sets exactly that on both systems.
void set_not_open() { plat::flush_file(kNoFile); }

Span* find(FileHandle file) {
  Span* s = g_slots[static_cast<std::uint64_t>(file) % kSlots].load(std::memory_order_acquire);
  if (s == nullptr || s->self != file) {
    set_not_open();
    return nullptr;
  }
  return s;
}

// The file that holds byte `offset` (>= 0) of the span; past the end, the last
// file. Empty files in between are never chosen.
std::size_t file_at(const Span& s, std::int64_t offset) {
  return static_cast<std::size_t>(std::upper_bound(s.starts.begin(), s.starts.end(), offset) - s.starts.begin()) - 1;
}

void close_all(std::vector<FileHandle>& files) {
  for (FileHandle& f : files) plat::close_file(f);
}

}  // namespace

SpanOpen open_span(const std::vector<std::string>& paths, Access access, Hint hint) {
  SpanOpen result;
  if (paths.empty()) {
    set_not_open();
    result.reason = last_error_text();
    return result;
  }
  auto span = std::make_unique<Span>();
  std::int64_t at = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const FileHandle f = plat::open_exclusive(paths[i], access, hint);
    const std::int64_t size = f == kNoFile ? -1 : plat::file_size(f);
    if (size < 0) {
      result.failed = i;
      result.path = paths[i];
      result.reason = last_error_text();
      FileHandle opened = f;
      plat::close_file(opened);
      close_all(span->files);
      return result;
    }
    span->files.push_back(f);
    span->starts.push_back(at);
    at += size;
  }
  const std::uint64_t generation = (g_generation.fetch_add(1, std::memory_order_relaxed) + 1) & 0xFFFFFFu;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    span->self = static_cast<FileHandle>((kTag << 32) | (generation << 8) | slot);
    Span* empty = nullptr;
    if (g_slots[slot].compare_exchange_strong(empty, span.get(), std::memory_order_acq_rel)) {
      result.handle = span.release()->self;
      return result;
    }
  }
  close_all(span->files);
  result.failed = paths.size();
  result.reason = "too many joined files open at once";
  return result;
}

namespace span {

std::int64_t read_at(FileHandle file, std::int64_t offset, void* buffer, std::size_t count) {
  const Span* s = find(file);
  if (s == nullptr) return -1;
  // A negative offset fails in the first file with the system's own error.
  if (offset < 0) return plat::read_at(s->files[0], offset, buffer, count);
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  for (std::size_t i = file_at(*s, offset); done < count; ++i) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    const bool last = i + 1 == s->files.size();
    std::size_t want = count - done;
    if (!last) want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(want), s->starts[i + 1] - at));
    if (want > 0) {
      const std::int64_t got = plat::read_at(s->files[i], at - s->starts[i], p + done, want);
      if (got < 0) return -1;
      done += static_cast<std::size_t>(got);
      if (static_cast<std::size_t>(got) < want) break;  // the end of the span
    }
    if (last) break;
  }
  return static_cast<std::int64_t>(done);
}

bool write_at(FileHandle file, std::int64_t offset, const void* buffer, std::size_t count) {
  const Span* s = find(file);
  if (s == nullptr) return false;
  if (offset < 0) return plat::write_at(s->files[0], offset, buffer, count);
  auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  for (std::size_t i = file_at(*s, offset); done < count; ++i) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    std::size_t want = count - done;
    if (i + 1 < s->files.size())
      want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(want), s->starts[i + 1] - at));
    if (want > 0 && !plat::write_at(s->files[i], at - s->starts[i], p + done, want)) return false;
    done += want;
  }
  return true;
}

std::int64_t file_size(FileHandle file) {
  const Span* s = find(file);
  if (s == nullptr) return -1;
  const std::int64_t last = plat::file_size(s->files.back());
  return last < 0 ? -1 : s->starts.back() + last;
}

bool flush_file(FileHandle file) {
  const Span* s = find(file);
  if (s == nullptr) return false;
  bool ok = true;
  for (FileHandle f : s->files) ok = plat::flush_file(f) && ok;
  return ok;
}

bool close_file(FileHandle& file) {
  Span* s = find(file);
  file = kNoFile;
  if (s == nullptr) return false;
  Span* expected = s;
  if (!g_slots[static_cast<std::uint64_t>(s->self) % kSlots].compare_exchange_strong(expected, nullptr)) {
    set_not_open();  // another thread closed it first
    return false;
  }
  bool ok = true;
  for (FileHandle& f : s->files) ok = plat::close_file(f) && ok;
  delete s;
  return ok;
}

bool file_stamp(FileHandle file, FileStamp& stamp) {
  const Span* s = find(file);
  if (s == nullptr) return false;
  FileStamp joined{0, 0};
  for (FileHandle f : s->files) {
    FileStamp one;
    if (!plat::file_stamp(f, one)) return false;
    joined.size += one.size;
    joined.written = std::max(joined.written, one.written);
  }
  stamp = joined;
  return true;
}

bool file_id(FileHandle file, FileId&) {
  if (find(file) != nullptr) set_not_open();
  return false;
}

}  // namespace span
}  // namespace plat
