// Checksums of files and of pieces of them: CRC32, MD5 and SHA-1, as dump lists
// give them, computed by libgcrypt. A file is read once, in order; the three
// checksums are computed side by side on their own threads while the caller's
// thread reads. Portable; the caller opens and closes the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file_io.h"

namespace disc {

/// The size and the three checksums of a run of bytes.
struct Checksums {
  std::int64_t size = 0;
  std::uint32_t crc32 = 0;
  std::array<std::uint8_t, 16> md5{};
  std::array<std::uint8_t, 20> sha1{};
  bool operator==(const Checksums&) const = default;
};

/// Lower-case hexadecimal: the CRC32 as 8 digits, MD5 32, SHA-1 40.
std::string crc32_hex(const Checksums& sums);
std::string md5_hex(const Checksums& sums);
std::string sha1_hex(const Checksums& sums);

/// The checksums of `count` bytes in memory, one after the other on the calling
/// thread: the plain reference the threaded reading is compared with.
Checksums checksums_of(const void* data, std::size_t count);

/// A piece of a file with checksums of its own: bytes [begin, end).
struct Cut {
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

/// How a hash_file run ended.
enum class HashEnd {
  Done,       // every byte up to the end of the file was read
  Stopped,    // `should_stop` said so; the checksums are not complete
  ReadError,  // a read failed: `reason` is the system's text
};

struct FileHashes {
  HashEnd end = HashEnd::Done;
  std::string reason;
  Checksums whole;              // of the file's bytes as read, to its end
  std::vector<Checksums> cuts;  // one per cut, in the order given
};

/// What a long hash_file run reports and asks. Both are called on the calling
/// thread, between blocks of 1 MiB, so a stop takes effect within one block.
struct HashProgress {
  std::function<void(std::int64_t done)> progress;  // bytes read so far
  std::function<bool()> should_stop;
};

/// Reads `file` from its start to its end once and returns the checksums of the
/// whole and of each cut. `cuts` must be in order and must not overlap (they may
/// leave gaps); the part of a cut past the end of the file is not there to hash,
/// so its size says how much was. Only reads; memory stays a few MiB whatever the
/// file's size. The file stays open and its owner closes it.
FileHashes hash_file(plat::FileHandle file, const std::vector<Cut>& cuts = {}, const HashProgress& report = {});

/// Reads the file at `path` (opened for reading only, and closed again) as
/// hash_file does. A file that cannot be opened ends as ReadError too, with
/// `open_failed` set.
struct PathHashes : FileHashes {
  bool open_failed = false;
};
PathHashes hash_path(const std::string& path, const std::vector<Cut>& cuts = {}, const HashProgress& report = {});

}  // namespace disc
