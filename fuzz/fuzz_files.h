// Scratch files for the fuzz targets, kept in memory-backed storage.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace fuzz_files {

inline std::string folder() {
  // Never freed: the exit handler below runs after static objects are gone.
  static const std::string* const dir = [] {
    auto* d = new std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    *d += "/kit-fuzz-" + std::to_string(getpid());
    std::error_code error;
    std::filesystem::create_directories(*d, error);
    if (error) std::abort();
    // Taken away when the run ends normally: memory-backed storage should not
    // keep one folder per run. A crash leaves it, with the input that caused it.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder(), ignored);
    });
    return d;
  }();
  return *dir;
}

inline std::string write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::string path = folder() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::vector<std::uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) std::abort();
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

}  // namespace fuzz_files
