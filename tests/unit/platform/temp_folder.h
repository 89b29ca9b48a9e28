// A fresh folder of its own for each platform test, with the files it makes,
// removed again afterwards; and the UTF-8 paths the platform layer takes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

namespace platform_test {

namespace fs = std::filesystem;

/// `p` as the UTF-8 text the platform layer takes.
inline std::string utf8(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

/// The path that UTF-8 text `s` names.
inline fs::path from_utf8(const std::string& s) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

/// A fixture whose folder `dir_` (in the system's temporary folder, named by
/// `prefix` and the test) is made empty before each test and removed after it.
class TempFolderTest : public ::testing::Test {
 protected:
  explicit TempFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (prefix_ + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  /// Writes `bytes` to the file `name` in the folder; returns its UTF-8 path.
  std::string make(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / from_utf8(name), std::ios::binary) << bytes;
    return path(name);
  }
  /// The UTF-8 path of `name` in the folder.
  std::string path(const std::string& name) const { return utf8(dir_ / from_utf8(name)); }

  fs::path dir_;

 private:
  std::string prefix_;
};

}  // namespace platform_test
