/*
 * Serves small forward reads from one buffered window of a file. read and skip call fill when pos_
 * leaves the window, while seek only moves pos_, so a seek within the window costs no system call.
 */
#include "file_io.h"

#include <algorithm>
#include <cstring>

namespace plat {

BufferedReader::BufferedReader(FileHandle file, std::size_t buffer_size)
    : file_(file), buf_(new unsigned char[buffer_size]), cap_(buffer_size) {}

BufferedReader::~BufferedReader() { delete[] buf_; }

void BufferedReader::seek(std::int64_t offset) { pos_ = offset; }

bool BufferedReader::fill() {
  if (pos_ < 0) return false;
  std::int64_t got = read_at(file_, pos_, buf_, cap_);
  if (got < 0) {
    // Never cleared, so one read error stays visible through failed() even after later reads
    // succeed.
    failed_ = true;
    got = 0;
  }
  buf_start_ = pos_;
  buf_len_ = static_cast<std::size_t>(got);
  return got > 0;
}

std::size_t BufferedReader::read(void* out, std::size_t count) {
  auto* dst = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < count) {
    if (pos_ < buf_start_ || pos_ >= buf_start_ + static_cast<std::int64_t>(buf_len_)) {
      if (!fill()) break;
    }
    std::size_t at = static_cast<std::size_t>(pos_ - buf_start_);
    std::size_t n = std::min(count - done, buf_len_ - at);
    std::memcpy(dst + done, buf_ + at, n);
    done += n;
    pos_ += static_cast<std::int64_t>(n);
  }
  return done;
}

// Walks through the data instead of adding to pos_, which is how it notices the end of the file
// and returns a smaller count.
std::int64_t BufferedReader::skip(std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    if (pos_ < buf_start_ || pos_ >= buf_start_ + static_cast<std::int64_t>(buf_len_)) {
      if (!fill()) break;
    }
    std::int64_t avail = buf_start_ + static_cast<std::int64_t>(buf_len_) - pos_;
    std::int64_t n = std::min(count - done, avail);
    pos_ += n;
    done += n;
  }
  return done;
}

}  // namespace plat
