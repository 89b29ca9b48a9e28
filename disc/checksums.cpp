/*
 * Computes CRC32, MD5 and SHA-1 of a memory buffer, or of a file and chosen byte ranges of it in a
 * single read. For a file, the calling thread reads blocks into a Ring of slots, and one thread
 * per algorithm hashes the whole while three more hash the cuts if there are any. Each hasher sees
 * the blocks in file order and writes its own fields of the shared result, which therefore needs
 * no lock. Cuts must be in ascending order and must not overlap, since a hasher never goes back to
 * an earlier block.
 */
#include "checksums.h"

#include <gcrypt.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace disc {

namespace {

// Every entry point that hashes calls this first. call_once lets several threads do so at the same
// time, and the version check has to precede the other library calls.
void start_gcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

// The high half of the byte comes first: 0xa5 becomes "a5".
std::string hex(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(count * 2, '0');
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

enum class Algo { Crc32, Md5, Sha1 };
constexpr Algo kAlgos[] = {Algo::Crc32, Algo::Md5, Algo::Sha1};

int gcry_algo(Algo a) {
  switch (a) {
    case Algo::Crc32:
      return GCRY_MD_CRC32;
    case Algo::Md5:
      return GCRY_MD_MD5;
    case Algo::Sha1:
      return GCRY_MD_SHA1;
  }
  return GCRY_MD_NONE;
}

// One running digest of one algorithm.
class Digest {
 public:
  explicit Digest(Algo algo) : algo_(algo) { gcry_md_open(&hd_, gcry_algo(algo), 0); }
  ~Digest() { gcry_md_close(hd_); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void add(const void* data, std::size_t count) {
    // With a count of 0 the pointer is not used, so it may be null.
    if (count) gcry_md_write(hd_, data, count);
  }
  // Puts the result into its place in `sums`.
  void finish(Checksums& sums) {
    // Reading finalizes the digest, so nothing can be added afterwards; each cut gets a new Digest
    // for that reason.
    const unsigned char* d = gcry_md_read(hd_, gcry_algo(algo_));
    switch (algo_) {
      case Algo::Crc32:
        // The library gives the CRC high byte first: 12 34 56 78 becomes 0x12345678 on any host.
        sums.crc32 = std::uint32_t(d[0]) << 24 | std::uint32_t(d[1]) << 16 | std::uint32_t(d[2]) << 8 | d[3];
        break;
      case Algo::Md5:
        std::copy(d, d + 16, sums.md5.begin());
        break;
      case Algo::Sha1:
        std::copy(d, d + 20, sums.sha1.begin());
        break;
    }
  }

 private:
  Algo algo_;
  gcry_md_hd_t hd_ = nullptr;
};

constexpr std::size_t kBlock = 1 << 20;
constexpr std::size_t kSlots = 8;

// The blocks the reader has filled, handed to every hasher in order. A slot is
// refilled only once every hasher is done with it.
struct Ring {
  std::vector<std::unique_ptr<std::uint8_t[]>> data;
  // Block s lies in slot s % kSlots, so block 9 is in slot 1. A short read leaves length below
  // kBlock, and offset is where the block starts in the file.
  std::int64_t offset[kSlots] = {};
  std::size_t length[kSlots] = {};
  std::mutex m;
  std::condition_variable cv;
  // Blocks numbered below `produced` are published. This count, `finished` and `consumed` are
  // touched by several threads and need `m`.
  std::uint64_t produced = 0;
  bool finished = false;  // no block follows `produced`
  std::vector<std::uint64_t> consumed;

  explicit Ring(std::size_t hashers) : consumed(hashers, 0) {
    for (std::size_t i = 0; i < kSlots; ++i) data.emplace_back(new std::uint8_t[kBlock]);
  }
  // Call with `m` held. The result is the number of blocks that every hasher has finished.
  std::uint64_t slowest() const {
    std::uint64_t low = produced;
    for (std::uint64_t c : consumed) low = std::min(low, c);
    return low;
  }
};

// One hasher's walk over every block: either the whole file, or the cuts one after another.
void run_hasher(Ring& ring, std::size_t me, Algo algo, const std::vector<Cut>* cuts, FileHashes& out) {
  Digest whole(algo);
  std::unique_ptr<Digest> piece;
  std::size_t c = 0;  // the cut being hashed, or the next one
  for (std::uint64_t s = 0;; ++s) {
    {
      std::unique_lock lock(ring.m);
      // `finished` alone does not end the walk: blocks published before it was set are still
      // hashed, and the loop breaks only when block s does not exist.
      ring.cv.wait(lock, [&] { return ring.produced > s || ring.finished; });
      if (ring.produced <= s) break;
    }
    const std::size_t slot = s % kSlots;
    // The slot is read without the lock, because the reader cannot refill it until this hasher
    // raises its `consumed` count below.
    const std::uint8_t* p = ring.data[slot].get();
    const std::int64_t at = ring.offset[slot];
    const std::int64_t stop = at + std::int64_t(ring.length[slot]);
    if (!cuts) {
      whole.add(p, ring.length[slot]);
    } else {
      // One block may hold several cuts, and one cut may span blocks. With 1048576-byte blocks,
      // the cut 1000000 to 1500000 takes 48576 bytes from the first block and 451424 from the
      // second.
      for (; c < cuts->size() && (*cuts)[c].begin < stop;) {
        const Cut& cut = (*cuts)[c];
        const std::int64_t from = std::max(cut.begin, at), to = std::min(cut.end, stop);
        if (from < to) {
          if (!piece) piece = std::make_unique<Digest>(algo);
          piece->add(p + (from - at), std::size_t(to - from));
        }
        // The cut goes on in the next block, so `piece` and `c` are kept. A cut ending exactly at
        // `stop` is finished now.
        if (cut.end > stop) break;
        // An empty cut has added no bytes, yet still gets the digest of empty input.
        if (!piece) piece = std::make_unique<Digest>(algo);
        piece->finish(out.cuts[c]);
        piece.reset();
        ++c;
      }
    }
    {
      std::lock_guard lock(ring.m);
      ring.consumed[me] = s + 1;
    }
    // The reader and the hashers wait on the same condition variable, so waking just one thread
    // could miss the reader.
    ring.cv.notify_all();
  }
  if (!cuts) {
    whole.finish(out.whole);
    return;
  }
  // Cuts that reach past the end of the file end where it does.
  for (; c < cuts->size(); ++c) {
    if (!piece) piece = std::make_unique<Digest>(algo);
    piece->finish(out.cuts[c]);
    piece.reset();
  }
}

}  // namespace

std::string crc32_hex(const Checksums& sums) {
  // Fixed bytes keep leading zeros: 0xabc prints as "00000abc".
  const std::uint8_t b[4] = {std::uint8_t(sums.crc32 >> 24), std::uint8_t(sums.crc32 >> 16),
                             std::uint8_t(sums.crc32 >> 8), std::uint8_t(sums.crc32)};
  return hex(b, 4);
}
std::string md5_hex(const Checksums& sums) { return hex(sums.md5.data(), sums.md5.size()); }
std::string sha1_hex(const Checksums& sums) { return hex(sums.sha1.data(), sums.sha1.size()); }

Checksums checksums_of(const void* data, std::size_t count) {
  start_gcrypt();
  Checksums sums;
  sums.size = std::int64_t(count);
  for (Algo a : kAlgos) {
    Digest d(a);
    d.add(data, count);
    d.finish(sums);
  }
  return sums;
}

FileHashes hash_file(plat::FileHandle file, const std::vector<Cut>& cuts, const HashProgress& report) {
  start_gcrypt();
  FileHashes out;
  // Sized before the threads start, since they write into its elements and a later resize would
  // move them.
  out.cuts.resize(cuts.size());
  const std::size_t hashers = cuts.empty() ? 3 : 6;
  Ring ring(hashers);
  std::vector<std::thread> threads;
  // Hashers 0 to 2 take the whole file and 3 to 5 the cuts, so h = 4 is MD5 over the cuts.
  for (std::size_t h = 0; h < hashers; ++h)
    threads.emplace_back(run_hasher, std::ref(ring), h, kAlgos[h % 3], h < 3 ? nullptr : &cuts, std::ref(out));

  std::int64_t at = 0;
  for (std::uint64_t s = 0;; ++s) {
    if (report.should_stop && report.should_stop()) {
      out.end = HashEnd::Stopped;
      break;
    }
    {
      std::unique_lock lock(ring.m);
      // Block 8 would reuse slot 0: 8 - 0 is not below 8, so the reader waits until every hasher
      // has finished block 0.
      ring.cv.wait(lock, [&] { return s - ring.slowest() < kSlots; });
    }
    const std::size_t slot = s % kSlots;
    const std::int64_t got = plat::read_at(file, at, ring.data[slot].get(), kBlock);
    if (got < 0) {
      out.end = HashEnd::ReadError;
      out.reason = plat::last_error_text();
      break;
    }
    if (got == 0) break;
    {
      std::lock_guard lock(ring.m);
      ring.offset[slot] = at;
      ring.length[slot] = std::size_t(got);
      ring.produced = s + 1;
    }
    ring.cv.notify_all();
    at += got;
    if (report.progress) report.progress(at);
  }
  {
    // Every way out of the loop comes through here; without the flag the hashers would wait
    // forever and join() would not return.
    std::lock_guard lock(ring.m);
    ring.finished = true;
  }
  ring.cv.notify_all();
  for (std::thread& t : threads) t.join();

  out.whole.size = at;
  // Both ends are clipped to the bytes read: after 100 bytes, the cut 80 to 120 has size 20 and
  // 150 to 200 has 0.
  for (std::size_t c = 0; c < cuts.size(); ++c)
    out.cuts[c].size = std::max<std::int64_t>(0, std::min(cuts[c].end, at) - std::min(cuts[c].begin, at));
  return out;
}

PathHashes hash_path(const std::string& path, const std::vector<Cut>& cuts, const HashProgress& report) {
  PathHashes out;
  plat::FileHandle f = plat::open_exclusive(path, plat::Access::Read, plat::Hint::Sequential);
  if (f == plat::kNoFile) {
    out.end = HashEnd::ReadError;
    // A failed open and a failed read both end as ReadError; this flag tells them apart. `cuts`
    // stays empty here.
    out.open_failed = true;
    out.reason = plat::last_error_text();
    return out;
  }
  // Fills only the FileHashes part. The reason for a read error is already stored before the file
  // is closed.
  static_cast<FileHashes&>(out) = hash_file(f, cuts, report);
  plat::close_file(f);
  return out;
}

}  // namespace disc
