/*
 * Builds a VEQ patch in a 64 KiB memory buffer and drains it to a temporary file, which takes the
 * final name only after the last step succeeds. Header, records and trailer all pass through Put,
 * which also keeps the last nine bytes so that Finish can inspect the file's end without reading
 * it back. Open must come first, then AddRecord in file order, then Finish. A failing Finish and
 * the destructor both end in Abandon, which removes the temporary file.
 */
#include "veq_writer.h"

#include <cstring>
#include <map>

#include "text.h"

namespace veq_writer {
namespace {

// Readable markers; the reader compares only the last three bytes of the end marker.
constexpr char kBeginMarker[] = "<<< FILE_ID.DIZ >>";
constexpr char kEndMarker[] = "<<<<< END OF DIZ";
static_assert(sizeof kBeginMarker - 1 == veq_format::kDizBeginSize);
static_assert(sizeof kEndMarker - 1 == veq_format::kDizEndSize);

constexpr std::size_t kBufferSize = 1 << 16;

// Stores the low `n` bytes of `v`, lowest first, and drops the rest: 1084 (0x43C) with n = 4
// becomes 3C 04 00 00.
void put_le(unsigned char* out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Code point -> code page 1250 byte, built from the decoder so the two never disagree.
const std::map<char32_t, unsigned char>& encoder() {
  // Filled once, on the first call; initialising a local static is thread-safe in C++.
  static const std::map<char32_t, unsigned char> table = [] {
    std::map<char32_t, unsigned char> t;
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      std::wstring w = plat::utf8_to_wide(plat::cp1250_to_utf8(std::string_view(&byte, 1)));
      // If two bytes decoded to the same character, emplace would keep the lower one.
      if (w.size() == 1) t.emplace(static_cast<char32_t>(w[0]), static_cast<unsigned char>(b));
    }
    return t;
  }();
  return table;
}

// Next code point of UTF-8 `s` at `i`; U+FFFD for a broken sequence.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i++]);
  // A continuation byte (0x80 to 0xBF) cannot start a character and gives -1. One byte is consumed
  // even then, so the caller's loop advances.
  int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  // The mask keeps the lead byte's payload bits. For C5 82, extra is 1: C5 & 1F = 5, then (5 << 6)
  // | 2 = 0x142.
  char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

}  // namespace

std::size_t HeaderSize(const Header& h) {
  using namespace veq_format;
  switch (h.version) {
    case Version::V1:
      return kHeaderSize1;
    case Version::V2:
      return kHeaderSize2;
    case Version::V3:
      break;
  }
  return h.block_check ? kLongHeaderSize3 : kShortHeaderSize3;
}

std::size_t RecordHeaderSize(Version v) {
  return v == Version::V3 ? veq_format::kRecordHeaderSize3 : veq_format::kRecordHeaderSize1;
}

bool RecordsCarryUndo(const Header& h) { return h.version == Version::V3 && h.undo; }

std::int64_t BlockOffset(const Header& h) {
  return h.version == Version::V3 && h.gi_image ? veq_format::kImageBlockAtGI : veq_format::kImageBlockAt;
}

// Finish does not check the text against this limit, so its caller has to: a 3.0 length field
// holds at most 65535.
std::uint64_t MaxDizLength(Version v) {
  return v == Version::V2 ? 0xFFFFFFFFull : v == Version::V3 ? 0xFFFFull : 0;
}

bool EncodeDescription(std::string_view text, std::array<unsigned char, kDescriptionSize>& out, std::string& problem) {
  out.fill(' ');
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t cp = next_code_point(text, i);
    auto found = encoder().find(cp);
    // U+FFFD marks broken UTF-8, so it is refused even if the table has an entry for it.
    if (cp == 0xFFFD || found == encoder().end()) {
      problem = "the description's character \"" + std::string(text.substr(at, i - at)) +
                "\" has no byte in code page 1250";
      return false;
    }
    // Tested before storing, so exactly 50 encoded bytes pass. The count is of code page bytes,
    // not of UTF-8 bytes.
    if (n == kDescriptionSize) {
      problem = "the description is longer than 50 bytes in code page 1250";
      return false;
    }
    out[n++] = found->second;
  }
  return true;
}

Writer::~Writer() { Abandon(); }

bool Writer::Open(const std::string& path, const Header& header) {
  Abandon();
  header_ = header;
  path_ = path;
  error_.clear();
  // Tries .tmp, then .tmp1 to .tmp99. Only a name already taken leads to another attempt; a
  // different failure ends the loop.
  for (int i = 0; i < 100 && file_ == plat::kNoFile; ++i) {
    temp_ = path + ".tmp" + (i ? std::to_string(i) : "");
    file_ = plat::create_new_file(temp_);
    if (file_ == plat::kNoFile && plat::path_exists(temp_)) continue;  // a leftover of another run: next name
    if (file_ == plat::kNoFile) break;
  }
  if (file_ == plat::kNoFile) {
    error_ = plat::last_error_text();
    temp_.clear();
    return false;
  }
  buffer_.reserve(kBufferSize);
  // tail_ needs no reset, since the header is at least 56 bytes and replaces all nine.
  flushed_ = size_ = records_ = 0;

  using namespace veq_format;
  unsigned char h[kLargestHeader] = {};
  std::memcpy(h, "VEQ", kMagicSize);
  h[kMethodAt] = static_cast<unsigned char>(header.version);
  std::memcpy(h + kDescriptionAt, header.description.data(), kDescriptionSize);
  if (header.version == Version::V2) {
    put_le(h + kImageSizeAt, header.image_size, 4);
    std::memcpy(h + kBlockAt, header.block.data(), kBlockSize);
  } else if (header.version == Version::V3) {
    h[kImageTypeAt] = header.gi_image ? 1 : 0;
    h[kBlockCheckAt] = header.block_check ? 1 : 0;
    h[kUndoFlagAt] = header.undo ? 1 : 0;
    if (header.block_check) std::memcpy(h + kBlockAt, header.block.data(), kBlockSize);
  }
  // At most 1084 bytes, so the header only reaches the buffer here; a disk error in writing it
  // shows up in a later Put or in Finish.
  return Put(h, HeaderSize(header));
}

bool Writer::Put(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  // Keep the file's last bytes for the trailer test.
  if (count >= sizeof tail_) {
    std::memcpy(tail_, p + count - sizeof tail_, sizeof tail_);
  } else {
    // With count = 5, the last four old bytes move to the front and the five new ones follow.
    std::memmove(tail_, tail_ + count, sizeof tail_ - count);
    std::memcpy(tail_ + sizeof tail_ - count, p, count);
  }
  buffer_.append(reinterpret_cast<const char*>(p), count);
  size_ += static_cast<std::int64_t>(count);
  return buffer_.size() < kBufferSize || Drain();
}

// On failure the buffer and flushed_ stay as they were, so size_ remains flushed_ plus the
// buffered bytes.
bool Writer::Drain() {
  if (file_ == plat::kNoFile) return false;
  if (!buffer_.empty() && !plat::write_at(file_, flushed_, buffer_.data(), buffer_.size())) {
    error_ = plat::last_error_text();
    return false;
  }
  flushed_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
  return true;
}

// Ten changed bytes take 5 + 10 = 15 bytes in 1.0 and 2.0, and 9 + 10 + 10 = 29 in 3.0 with undo.
// `undo` is not read when records carry none.
bool Writer::AddRecord(std::int64_t offset, const unsigned char* data, const unsigned char* undo, std::size_t length) {
  unsigned char head[veq_format::kRecordHeaderSize3];
  const int offset_size = header_.version == Version::V3 ? veq_format::kOffsetSize3 : veq_format::kOffsetSize1;
  put_le(head, static_cast<std::uint64_t>(offset), offset_size);
  head[offset_size] = static_cast<unsigned char>(length);
  bool ok = Put(head, offset_size + 1) && Put(data, length);
  if (RecordsCarryUndo(header_)) ok = ok && Put(undo, length);
  if (ok) ++records_;
  return ok;
}

bool Writer::Finish(const std::string_view* diz, bool replace) {
  bool ok = file_ != plat::kNoFile;
  const int length_size = header_.version == Version::V2 ? veq_format::kDizLengthSize2 : veq_format::kDizLengthSize3;
  if (ok && diz && header_.version != Version::V1) {
    unsigned char length[4];
    put_le(length, diz->size(), length_size);
    ok = Put(kBeginMarker, veq_format::kDizBeginSize) && Put(diz->data(), diz->size()) &&
         Put(kEndMarker, veq_format::kDizEndSize) && Put(length, length_size);
  } else if (ok && header_.version != Version::V1) {
    // Record bytes that happen to spell "DIZ" where a reader looks for the trailer
    // would be taken for one: an empty record at the end moves them out of the way.
    const unsigned char* at = tail_ + sizeof tail_ - 3 - length_size;
    // The marker would end just before the length field: tail_[2..4] in 2.0, tail_[4..6] in 3.0.
    // The empty record adds five or nine zero bytes, so a zero then falls within the tested three.
    // It counts in records() too.
    if (size_ >= 7 && std::memcmp(at, "DIZ", 3) == 0) {
      const unsigned char none = 0;
      ok = AddRecord(0, &none, &none, 0);
    }
  }
  ok = ok && Drain();
  if (ok && !plat::flush_file(file_)) {
    error_ = plat::last_error_text();
    ok = false;
  }
  // The file is closed even after an earlier failure, but a close error is reported only if
  // nothing failed before, which keeps the first reason.
  if (file_ != plat::kNoFile && !plat::close_file(file_) && ok) {
    error_ = plat::last_error_text();
    ok = false;
  }
  if (ok && !plat::rename_file(temp_, path_, replace)) {
    error_ = plat::last_error_text();
    ok = false;
  }
  if (!ok) {
    Abandon();
    return false;
  }
  // With the name forgotten, the destructor's Abandon has nothing to remove.
  temp_.clear();
  return true;
}

// Closes before removing, because Windows may refuse to delete an open file. error_ is kept so
// that the reason for a failed Finish can still be read.
void Writer::Abandon() {
  plat::close_file(file_);
  if (!temp_.empty()) plat::remove_file(temp_);
  temp_.clear();
  buffer_.clear();
}

}  // namespace veq_writer
