#include "scan.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace recoda {
namespace {

constexpr std::int64_t kSectorBytes = static_cast<std::int64_t>(RAW_SECTOR_SIZE);

// What the checking of one block of consecutive sectors found. Ring slots are
// written by whichever thread checked the block and read by the reporting one;
// each has its own cache line so neighbours never bounce between cores.
struct alignas(64) BlockResult {
  std::int64_t first = 0;  // number of the block's first sector
  int count = 0;           // sectors the block covers
  int examined = 0;        // of those, read whole and checked (all but on a read error)
  bool read_error = false;
  std::vector<std::pair<int, SectorKind>> bad;  // index in the block, kind
  bool ready = false;                           // set when checked, cleared once reported
};

// Reads the block's sectors into `buffer` and checks them. Stops at the first
// sector that cannot be read whole; the sectors before it are still checked.
void read_and_check(plat::FileHandle file, const ScanSettings& settings, std::uint8_t* buffer, BlockResult& r) {
  r.bad.clear();
  r.read_error = false;
  const std::int64_t offset = sector_offset(r.first);
  const std::int64_t want = r.count * kSectorBytes;
  const std::int64_t got = plat::read_at(file, offset, buffer, static_cast<std::size_t>(want));
  int whole = r.count;
  if (got < 0) {
    // The block failed somewhere: find the first sector that fails by itself.
    whole = 0;
    while (whole < r.count &&
           plat::read_at(file, offset + whole * kSectorBytes, buffer + whole * RAW_SECTOR_SIZE, RAW_SECTOR_SIZE) ==
               kSectorBytes)
      ++whole;
  } else if (got < want) {
    whole = static_cast<int>(got / kSectorBytes);  // a tail shorter than a sector is never looked at
  }
  r.read_error = whole < r.count;
  r.examined = whole;

  for (int i = 0; i < whole; ++i) {
    const std::uint8_t* sector = buffer + static_cast<std::size_t>(i) * RAW_SECTOR_SIZE;
    const SectorKind kind = classify_sector(sector);
    if (kind == SECTOR_UNKNOWN) continue;
    if (kind == SECTOR_MODE2_FORM2 && !settings.fix_mode2_form2.load(std::memory_order_relaxed)) continue;
    const bool secure = !settings.fast_scanning.load(std::memory_order_relaxed);
    if (sector_is_bad(sector, kind, secure)) r.bad.emplace_back(i, kind);
  }
}

// Blocks are claimed in order by the worker threads and by the caller's thread,
// up to `ring` blocks ahead of the one the caller reports, which bounds both
// memory and the work done past a stop. The caller checks blocks itself while
// the one it is to report next is still in a worker's hands, so n workers keep
// n + 1 threads busy and the caller sleeps only when the ring is full of blocks
// in progress; a thread that has work never waits on another's hand-over.
class Pipeline {
 public:
  Pipeline(plat::FileHandle file, const ScanSettings& settings, std::int64_t first_sector, std::int64_t sectors,
           int block_sectors, int workers)
      : file_(file),
        settings_(settings),
        first_sector_(first_sector),
        sectors_(sectors),
        block_sectors_(block_sectors),
        blocks_((sectors + block_sectors - 1) / block_sectors),
        ring_(static_cast<std::size_t>(16 * (workers + 1))) {
    try {
      buffers_.reserve(static_cast<std::size_t>(workers));
      threads_.reserve(static_cast<std::size_t>(workers));
      for (int i = 0; i < workers; ++i) {
        buffers_.push_back(std::make_unique<std::uint8_t[]>(block_bytes()));
        try {
          threads_.emplace_back([this, buffer = buffers_.back().get()] { work(buffer); });
        } catch (...) {
          buffers_.pop_back();
          throw;
        }
      }
    } catch (...) {
      // Whatever threads did start share the load; with none the caller does it all.
    }
  }

  ~Pipeline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancel_ = true;
    }
    claimable_.notify_all();
    for (auto& t : threads_) t.join();
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  std::int64_t blocks() const { return blocks_; }

  /// Waits for block `b` (blocks are taken in order), checking others meanwhile,
  /// and hands it to `report`.
  template <class Report>
  bool take(std::int64_t b, Report&& report) {
    BlockResult& slot = ring_[static_cast<std::size_t>(b) % ring_.size()];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!slot.ready) {
        if (claimable()) {
          if (!buffer_) buffer_ = std::make_unique<std::uint8_t[]>(block_bytes());
          check_next(lock, buffer_.get());
          continue;
        }
        caller_waiting_ = true;
        done_.wait(lock);
        caller_waiting_ = false;
      }
    }
    const bool go_on = report(static_cast<const BlockResult&>(slot));
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot.ready = false;
      reported_ = b + 1;
      if (!go_on) cancel_ = true;
      wake = workers_waiting_ > 0;
    }
    if (wake) claimable_.notify_all();
    return go_on;
  }

 private:
  std::size_t block_bytes() const { return static_cast<std::size_t>(block_sectors_) * RAW_SECTOR_SIZE; }

  // A block may be started: none past a read error, none beyond the ring.
  bool claimable() const {
    return !cancel_ && next_ < limit_ && next_ < reported_ + static_cast<std::int64_t>(ring_.size());
  }

  // Claims the next block under `lock`, checks it without the lock and marks it
  // ready under the lock again.
  void check_next(std::unique_lock<std::mutex>& lock, std::uint8_t* buffer) {
    const std::int64_t b = next_++;
    BlockResult& slot = ring_[static_cast<std::size_t>(b) % ring_.size()];
    slot.first = first_sector_ + b * block_sectors_;
    slot.count = static_cast<int>(std::min<std::int64_t>(block_sectors_, sectors_ - b * block_sectors_));
    lock.unlock();
    read_and_check(file_, settings_, buffer, slot);
    lock.lock();
    slot.ready = true;
    if (slot.read_error) limit_ = std::min(limit_, b + 1);  // nothing after it will be reported
  }

  void work(std::uint8_t* buffer) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (!cancel_ && next_ < limit_ && !claimable()) {
        ++workers_waiting_;
        claimable_.wait(lock);
        --workers_waiting_;
      }
      if (cancel_ || next_ >= limit_) break;
      check_next(lock, buffer);
      if (caller_waiting_) done_.notify_one();
    }
    // The caller may be waiting for a block that will now never come from here.
    if (caller_waiting_) done_.notify_one();
  }

  plat::FileHandle file_;
  const ScanSettings& settings_;
  std::int64_t first_sector_, sectors_;
  int block_sectors_;
  const std::int64_t blocks_;
  std::vector<BlockResult> ring_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // the caller's, made when it first checks a block
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;  // one per worker, owned here

  std::mutex mutex_;
  std::condition_variable claimable_, done_;
  std::int64_t limit_ = blocks_;  // blocks worth taking: none past a read error
  std::int64_t next_ = 0;         // next block to be claimed
  std::int64_t reported_ = 0;     // blocks handed to the caller
  int workers_waiting_ = 0;
  bool caller_waiting_ = false;
  bool cancel_ = false;
  std::vector<std::thread> threads_;
};

constexpr int kMaxWorkers = 8;

// One worker per processor besides the caller's, which checks blocks too: more
// threads than processors would only take turns and add hand-overs.
int default_workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores <= 1) return 0;
  return static_cast<int>(std::min(cores - 1, static_cast<unsigned>(kMaxWorkers)));
}

}  // namespace

std::int64_t sector_offset(std::int64_t n) {
  if (n < FIRST_SECTOR_NUMBER) return 0;
  return (n - FIRST_SECTOR_NUMBER) * kSectorBytes;
}

std::int64_t last_sector(std::int64_t image_size) {
  return std::max<std::int64_t>(image_size, 0) / kSectorBytes + FIRST_SECTOR_NUMBER - 1;
}

ImageMode detect_image_mode(const std::uint8_t* start, std::size_t count) {
  if (count < 16 || std::memcmp(start, SYNC_PATTERN.data(), SYNC_PATTERN.size()) != 0) return IMAGE_UNSUPPORTED;
  if (start[MODE_OFFSET] == 1) return IMAGE_MODE1;
  if (start[MODE_OFFSET] == 2) return IMAGE_MODE2;
  return IMAGE_UNSUPPORTED;
}

ImageMode detect_image_mode(plat::FileHandle file) {
  std::uint8_t start[16];
  const std::int64_t got = plat::read_at(file, 0, start, sizeof start);
  return got < 0 ? IMAGE_UNSUPPORTED : detect_image_mode(start, static_cast<std::size_t>(got));
}

std::string_view found_text(SectorKind kind) {
  switch (kind) {
    case SECTOR_MODE1: return "Mode 1 sector found";
    case SECTOR_MODE2_FORM1: return "Mode 2 form 1 sector found";
    case SECTOR_MODE2_FORM2: return "Mode 2 form 2 sector found";
    default: return {};
  }
}

std::string_view rebuild_text(RebuildResult result) {
  switch (result) {
    case RebuildResult::Regenerated: return "EDC/ECC succesfully regenerated";
    case RebuildResult::EdcRegenerated: return "EDC succesfully regenerated";
    case RebuildResult::ReadError: return "Read error, sector not regenerated";
    case RebuildResult::WriteError: return "Write error, sector not regenerated";
    case RebuildResult::OutsideImage: return "Sector outside the image, not regenerated";
  }
  return {};
}

ScanResult scan_image(plat::FileHandle file, std::int64_t image_size, const ScanSettings& settings,
                      const ScanCallbacks& callbacks, const ScanTuning& tuning) {
  ScanResult result;
  result.last = last_sector(image_size);
  const std::int64_t sectors = result.last - FIRST_SECTOR_NUMBER + 1;
  if (sectors <= 0) return result;

  // Clamped so that the buffers stay a few MiB whatever is asked.
  const int block_sectors = std::clamp(tuning.block_sectors, 1, 1024);
  const int workers = tuning.workers < 0 ? default_workers() : std::min(tuning.workers, kMaxWorkers);
  Pipeline pipeline(file, settings, FIRST_SECTOR_NUMBER, sectors, block_sectors, workers);

  for (std::int64_t b = 0; b < pipeline.blocks(); ++b) {
    const bool go_on = pipeline.take(b, [&](const BlockResult& block) {
      auto bad = block.bad.begin();
      for (int i = 0; i < block.examined; ++i) {
        if (callbacks.should_stop && callbacks.should_stop()) {
          result.end = ScanEnd::Stopped;
          return false;
        }
        const std::int64_t n = block.first + i;
        if (bad != block.bad.end() && bad->first == i) {
          if (callbacks.bad_sector) callbacks.bad_sector(n, bad->second, found_text(bad->second));
          ++bad;
        }
        if (callbacks.progress) callbacks.progress(n, result.last);
        ++result.examined;
      }
      if (block.read_error) {
        result.end = ScanEnd::ReadError;
        result.error_sector = block.first + block.examined;
        return false;
      }
      return true;
    });
    if (!go_on) break;
  }
  return result;
}

RebuildResult rebuild_sector(plat::FileHandle file, std::int64_t image_size, std::int64_t n) {
  if (n < FIRST_SECTOR_NUMBER || n > last_sector(image_size)) return RebuildResult::OutsideImage;
  RawSector sector;
  if (plat::read_at(file, sector_offset(n), sector.data(), sector.size()) != kSectorBytes)
    return RebuildResult::ReadError;
  const SectorKind kind = classify_sector(sector.data());
  regenerate_sector(sector.data(), kind);
  if (!plat::write_at(file, sector_offset(n), sector.data(), sector.size())) return RebuildResult::WriteError;
  return kind == SECTOR_MODE2_FORM2 ? RebuildResult::EdcRegenerated : RebuildResult::Regenerated;
}

}  // namespace recoda
