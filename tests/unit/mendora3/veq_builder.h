// Builds VEQ patch files byte by byte for the tests, independently of the engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veqtest {

using Bytes = std::vector<unsigned char>;

// Going through char8_t makes the path decode the bytes as UTF-8; from a plain char string Windows
// would use its own narrow encoding instead.
inline std::filesystem::path to_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

struct Rec {
  std::int64_t offset;
  Bytes data;
  Bytes undo;  // written only for a 3.0 patch with undo data
};

// Least significant byte first: put_le(b, 0x1234, 2) appends 34 12 in hex. Higher bytes that do
// not fit in n are dropped, and n must not exceed 8, the width of v.
inline void put_le(Bytes& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Always 56 bytes: six fixed ones and a description field of 50, which is filled up with NULs or
// cut, so what follows starts at a known offset.
inline Bytes common_start(int method, const std::string& description) {
  Bytes b = {'V', 'E', 'Q', 0x13, 0x37, static_cast<unsigned char>(method)};
  std::string d = description;
  d.resize(50, '\0');
  b.insert(b.end(), d.begin(), d.end());
  return b;
}

// The values wrap at 256, so seed 1 gives 1, 8, 15 and so on, with 4 at index 37. Two different
// seeds differ at every index.
inline Bytes block_of(unsigned char seed) {
  Bytes blk(1024);
  for (int i = 0; i < 1024; ++i) blk[i] = static_cast<unsigned char>(seed + i * 7);
  return blk;
}

inline void append_records(Bytes& b, const std::vector<Rec>& recs, int offset_size, bool with_undo) {
  for (const auto& r : recs) {
    put_le(b, static_cast<std::uint64_t>(r.offset), offset_size);
    // The length field is a single byte, so a record's data must stay within 255 bytes.
    b.push_back(static_cast<unsigned char>(r.data.size()));
    b.insert(b.end(), r.data.begin(), r.data.end());
    if (with_undo) {
      // Undo bytes have no length of their own in the patch. They are cut or zero-filled to the
      // data's length, so a test may leave `undo` empty.
      Bytes u = r.undo;
      u.resize(r.data.size(), 0);
      b.insert(b.end(), u.begin(), u.end());
    }
  }
}

// The length stands after the closing marker, as the last field: 4 bytes wide from veq2, 2 from
// veq3.
inline void append_diz(Bytes& b, const std::string& text, int length_size) {
  for (int i = 0; i < 18; ++i) b.push_back('<');
  b.insert(b.end(), text.begin(), text.end());
  for (int i = 0; i < 13; ++i) b.push_back('>');
  b.push_back('D');
  b.push_back('I');
  b.push_back('Z');
  put_le(b, text.size(), length_size);
}

inline Bytes veq1(const std::vector<Rec>& recs, const std::string& description = "v1 patch") {
  Bytes b = common_start(0, description);
  append_records(b, recs, 4, false);
  return b;
}

struct V2 {
  std::uint32_t image_size = 0;
  Bytes block = block_of(1);
  std::vector<Rec> recs;
  bool diz = false;
  std::string diz_text;
  std::string description = "v2 patch";
};

// With the default block of 1024 bytes the records start at 56 + 4 + 1024 = 1084.
inline Bytes veq2(const V2& p) {
  Bytes b = common_start(1, p.description);
  put_le(b, p.image_size, 4);
  b.insert(b.end(), p.block.begin(), p.block.end());
  append_records(b, p.recs, 4, false);
  if (p.diz) append_diz(b, p.diz_text, 4);
  return b;
}

struct V3 {
  unsigned char image_type = 0;
  unsigned char block_check = 0;
  unsigned char undo_flag = 0;
  Bytes block = block_of(3);
  std::vector<Rec> recs;
  bool records_with_undo = false;  // layout of the records, independent of undo_flag
  bool diz = false;
  std::string diz_text;
  std::string description = "v3 patch";
};

inline Bytes veq3(const V3& p) {
  Bytes b = common_start(2, p.description);
  b.push_back(p.image_type);
  b.push_back(p.block_check);
  b.push_back(p.undo_flag);
  b.push_back(0xEE);
  // The block is there only for a nonzero block_check: records start at offset 60 without it and
  // at 1084 with the default one.
  if (p.block_check != 0) b.insert(b.end(), p.block.begin(), p.block.end());
  append_records(b, p.recs, 8, p.records_with_undo);
  if (p.diz) append_diz(b, p.diz_text, 2);
  return b;
}

// A scratch folder per test, removed at the end; paths handed to the engine as UTF-8.
class Scratch {
 public:
  Scratch() {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("mendora-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            std::to_string(counter++));
    // A folder of the same name may be left from an earlier run; its files must not show up in
    // this test.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~Scratch() {
    // The overload with an error code does not throw, which matters in a destructor, where an
    // exception would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const Bytes& bytes) const {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the caller gets the path.
    std::ofstream(dir_ / to_path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path(name);
  }
  std::string path(const std::string& name) const {
    auto u8 = (dir_ / to_path(name)).u8string();
    return std::string(u8.begin(), u8.end());
  }
  Bytes read(const std::string& name) const {
    std::ifstream in(dir_ / to_path(name), std::ios::binary);
    // A file that cannot be opened gives an empty result, the same as an empty file.
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path fs(const std::string& name) const { return dir_ / to_path(name); }

 private:
  std::filesystem::path dir_;
};

}  // namespace veqtest
