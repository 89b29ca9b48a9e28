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
  std::size_t extent = 0;  // the extent the block lies in
  std::int64_t first = 0;  // number of the block's first sector
  int count = 0;           // sectors the block covers
  int examined = 0;        // of those, read whole and checked (all but on a read error)
  bool read_error = false;
  std::vector<std::pair<int, SectorKind>> bad;  // index in the block, kind
  bool ready = false;                           // set when checked, cleared once reported
};

// True when a sector of `kind` in an extent of `filter` is to be checked.
bool takes(SectorFilter filter, SectorKind kind, const ScanSettings& settings) {
  if (kind == SECTOR_UNKNOWN || filter == SectorFilter::None) return false;
  if (filter == SectorFilter::Mode1 && kind != SECTOR_MODE1) return false;
  if (filter == SectorFilter::Mode2 && kind == SECTOR_MODE1) return false;
  return kind != SECTOR_MODE2_FORM2 || settings.fix_mode2_form2.load(std::memory_order_relaxed);
}

// Reads the block's sectors into `buffer` and checks them. Stops at the first
// sector that cannot be read whole; the sectors before it are still checked.
void read_and_check(plat::FileHandle file, const SectorExtent& extent, const ScanSettings& settings,
                    std::uint8_t* buffer, BlockResult& r) {
  r.bad.clear();
  r.read_error = false;
  const std::int64_t stride = extent.sector_size;
  const std::int64_t offset = extent.offset + (r.first - extent.first) * stride;
  const std::int64_t want = r.count * stride;
  const std::int64_t got = plat::read_at(file, offset, buffer, static_cast<std::size_t>(want));
  int whole = r.count;
  if (got < 0) {
    // The block failed somewhere: find the first sector that fails by itself.
    whole = 0;
    while (whole < r.count &&
           plat::read_at(file, offset + whole * stride, buffer + whole * stride, static_cast<std::size_t>(stride)) ==
               stride)
      ++whole;
  } else if (got < want) {
    whole = static_cast<int>(got / stride);  // a tail shorter than a sector is never looked at
  }
  r.read_error = whole < r.count;
  r.examined = whole;

  for (int i = 0; i < whole; ++i) {
    const std::uint8_t* sector = buffer + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride);
    const SectorKind kind = classify_sector(sector);
    if (!takes(extent.filter, kind, settings)) continue;
    const bool secure = !settings.fast_scanning.load(std::memory_order_relaxed);
    if (sector_is_bad(sector, kind, secure)) r.bad.emplace_back(i, kind);
  }
}

// Where the blocks lie: each extent with codes is cut into blocks of its own, so
// a block never spans two extents.
class BlockMap {
 public:
  BlockMap(const std::vector<SectorExtent>& extents, int block_sectors) : extents_(extents), block_(block_sectors) {
    for (std::size_t e = 0; e < extents.size(); ++e) {
      if (extents[e].filter == SectorFilter::None || extents[e].count <= 0) continue;
      starts_.push_back(total_);
      which_.push_back(e);
      total_ += (extents[e].count + block_ - 1) / block_;
    }
  }
  std::int64_t blocks() const { return total_; }
  int max_sector_size() const {
    int size = static_cast<int>(RAW_SECTOR_SIZE);
    for (std::size_t e : which_) size = std::max(size, extents_[e].sector_size);
    return size;
  }
  /// Fills in the extent, first sector and count of block `b`.
  void place(std::int64_t b, BlockResult& r) const {
    const std::size_t k =
        static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), b) - starts_.begin()) - 1;
    const SectorExtent& e = extents_[which_[k]];
    const std::int64_t in_extent = (b - starts_[k]) * block_;
    r.extent = which_[k];
    r.first = e.first + in_extent;
    r.count = static_cast<int>(std::min<std::int64_t>(block_, e.count - in_extent));
  }

 private:
  const std::vector<SectorExtent>& extents_;
  std::int64_t block_;
  std::vector<std::int64_t> starts_;  // first block of each extent with codes
  std::vector<std::size_t> which_;    // its index in extents_
  std::int64_t total_ = 0;
};

// Blocks are claimed in order by the worker threads and by the caller's thread,
// up to `ring` blocks ahead of the one the caller reports, which bounds both
// memory and the work done past a stop. The caller checks blocks itself while
// the one it is to report next is still in a worker's hands, so n workers keep
// n + 1 threads busy and the caller sleeps only when the ring is full of blocks
// in progress; a thread that has work never waits on another's hand-over.
class Pipeline {
 public:
  Pipeline(const std::vector<plat::FileHandle>& files, const std::vector<SectorExtent>& extents,
           const ScanSettings& settings, int block_sectors, int workers)
      : files_(files),
        extents_(extents),
        settings_(settings),
        map_(extents, block_sectors),
        block_sectors_(block_sectors),
        sector_bytes_(map_.max_sector_size()),
        blocks_(map_.blocks()),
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
  std::size_t block_bytes() const {
    return static_cast<std::size_t>(block_sectors_) * static_cast<std::size_t>(sector_bytes_);
  }

  // A block may be started: none past a read error, none beyond the ring.
  bool claimable() const {
    return !cancel_ && next_ < limit_ && next_ < reported_ + static_cast<std::int64_t>(ring_.size());
  }

  // Claims the next block under `lock`, checks it without the lock and marks it
  // ready under the lock again.
  void check_next(std::unique_lock<std::mutex>& lock, std::uint8_t* buffer) {
    const std::int64_t b = next_++;
    BlockResult& slot = ring_[static_cast<std::size_t>(b) % ring_.size()];
    map_.place(b, slot);
    lock.unlock();
    const SectorExtent& extent = extents_[slot.extent];
    read_and_check(files_[extent.file], extent, settings_, buffer, slot);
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

  const std::vector<plat::FileHandle>& files_;
  const std::vector<SectorExtent>& extents_;
  const ScanSettings& settings_;
  const BlockMap map_;
  int block_sectors_;
  int sector_bytes_;  // the largest sector size of the extents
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
    case RebuildResult::NoCodes: return "No codes in this track, sector not regenerated";
    case RebuildResult::Skipped: return {};
  }
  return {};
}

SectorExtent image_extent(std::int64_t image_size) {
  SectorExtent e;
  e.count = last_sector(image_size) - FIRST_SECTOR_NUMBER + 1;
  return e;
}

std::vector<SectorExtent> disc_extents(const cue::DiscLayout& layout) {
  std::vector<SectorExtent> extents;
  for (const cue::TrackExtent& t : layout.tracks) {
    SectorExtent e;
    e.file = t.file;
    e.offset = t.offset;
    e.first = t.first_sector;
    e.count = t.count;
    e.sector_size = t.sector_size;
    e.filter = t.kind == cue::TrackKind::Mode1   ? SectorFilter::Mode1
               : t.kind == cue::TrackKind::Mode2 ? SectorFilter::Mode2
                                                 : SectorFilter::None;
    extents.push_back(e);
  }
  return extents;
}

const SectorExtent* extent_of_sector(const std::vector<SectorExtent>& extents, std::int64_t n) {
  auto after = std::upper_bound(extents.begin(), extents.end(), n,
                                [](std::int64_t v, const SectorExtent& e) { return v < e.first; });
  if (after == extents.begin()) return nullptr;
  const SectorExtent& e = *(after - 1);
  return n < e.first + e.count ? &e : nullptr;
}

ScanResult scan_extents(const std::vector<plat::FileHandle>& files, const std::vector<SectorExtent>& extents,
                        const ScanSettings& settings, const ScanCallbacks& callbacks, const ScanTuning& tuning) {
  ScanResult result;
  result.last = extents.empty() ? FIRST_SECTOR_NUMBER - 1 : extents.back().first + extents.back().count - 1;

  // Clamped so that the buffers stay a few MiB whatever is asked.
  const int block_sectors = std::clamp(tuning.block_sectors, 1, 1024);
  const int workers = tuning.workers < 0 ? default_workers() : std::min(tuning.workers, kMaxWorkers);
  Pipeline pipeline(files, extents, settings, block_sectors, workers);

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
        result.error_file = extents[block.extent].file;
        return false;
      }
      return true;
    });
    if (!go_on) break;
  }
  return result;
}

ScanResult scan_image(plat::FileHandle file, std::int64_t image_size, const ScanSettings& settings,
                      const ScanCallbacks& callbacks, const ScanTuning& tuning) {
  ScanResult result;
  result.last = last_sector(image_size);
  if (result.last < FIRST_SECTOR_NUMBER) return result;
  return scan_extents({file}, {image_extent(image_size)}, settings, callbacks, tuning);
}

}  // namespace recoda
