// Files for the sector engine's tests: a temporary file that is removed again,
// and a file held open the way the front ends hold one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "file_io.h"

namespace recoda::testing {

// A file in the temporary folder that is removed again at the end of the test.
class TempFile {
 public:
  explicit TempFile(const std::vector<std::uint8_t>& bytes) : path_(unique_path()) {
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A sparse file of `size` bytes holding `bytes` at `at`.
  TempFile(std::int64_t size, std::int64_t at, const std::vector<std::uint8_t>& bytes) : path_(unique_path()) {
    { std::ofstream create(path_, std::ios::binary); }
    std::filesystem::resize_file(path_, static_cast<std::uintmax_t>(size));
    std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(at);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  std::string path() const { return path_.string(); }
  std::vector<std::uint8_t> bytes(std::int64_t at = 0, std::size_t count = SIZE_MAX) const {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(at);
    std::vector<std::uint8_t> out;
    char c;
    while (out.size() < count && in.get(c)) out.push_back(static_cast<std::uint8_t>(c));
    return out;
  }

 private:
  static std::filesystem::path unique_path() {
    static const unsigned run = std::random_device{}();
    static int counter = 0;
    return std::filesystem::temp_directory_path() /
           ("recoda-test-" + std::to_string(run) + "-" + std::to_string(++counter) + ".bin");
  }
  std::filesystem::path path_;
};

// Holds a file open the way the front ends do, closing it at the end.
class OpenFile {
 public:
  OpenFile(const std::string& path, plat::Access access) : file_(plat::open_exclusive(path, access)) {}
  ~OpenFile() { plat::close_file(file_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  plat::FileHandle get() const { return file_; }

 private:
  plat::FileHandle file_;
};

}  // namespace recoda::testing
