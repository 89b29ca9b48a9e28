#include "scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "extents.h"
#include "sector_rules.h"

namespace recoda {
namespace {

constexpr std::int64_t kSectorBytes = static_cast<std::int64_t>(RAW_SECTOR_SIZE);

// What the checking of one block of consecutive sectors found.
struct BlockResult {
  std::size_t extent = 0;  // the extent the block lies in
  std::int64_t first = 0;  // number of the block's first sector
  int count = 0;           // sectors the block covers
  int examined = 0;        // of those, read whole and checked (all but on a read error)
  bool read_error = false;
  std::vector<std::pair<int, SectorKind>> bad;  // index in the block, kind
};

// True when a sector of `kind` in an extent of `filter` is to be checked.
bool takes(SectorFilter filter, SectorKind kind, const ScanSettings& settings) {
  return filter_takes(filter, kind) &&
         (kind != SECTOR_MODE2_FORM2 || settings.fix_mode2_form2.load(std::memory_order_relaxed));
}

// Reads the block's sectors into `buffer` and checks them. Stops at the first
// sector that cannot be read whole; the sectors before it are still checked.
void read_and_check(plat::FileHandle file, const disc::Extent& extent, const ScanSettings& settings,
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
    if (!takes(sector_filter(extent), kind, settings)) continue;
    const bool secure = !settings.fast_scanning.load(std::memory_order_relaxed);
    if (sector_is_bad(sector, kind, secure)) r.bad.emplace_back(i, kind);
  }
}

// Where the blocks lie: each extent with codes is cut into blocks of its own, so
// a block never spans two extents.
class BlockMap {
 public:
  BlockMap(const std::vector<disc::Extent>& extents, int block_sectors) : extents_(extents), block_(block_sectors) {
    for (std::size_t e = 0; e < extents.size(); ++e) {
      if (sector_filter(extents[e]) == SectorFilter::None || extents[e].count <= 0) continue;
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
    const disc::Extent& e = extents_[which_[k]];
    const std::int64_t in_extent = (b - starts_[k]) * block_;
    r.extent = which_[k];
    r.first = e.first + in_extent;
    r.count = static_cast<int>(std::min<std::int64_t>(block_, e.count - in_extent));
  }

 private:
  const std::vector<disc::Extent>& extents_;
  std::int64_t block_;
  std::vector<std::int64_t> starts_;  // first block of each extent with codes
  std::vector<std::size_t> which_;    // its index in extents_
  std::int64_t total_ = 0;
};

// A slot of the window of results: `state` tells which block the slot is for
// and how far that block's result is, as block * 4 + phase. Each slot has its
// own cache line so neighbours never bounce between cores.
enum Phase : std::int64_t {
  kOpen = 0,     // the result is not in yet
  kWriting = 1,  // a thread is putting it in
  kReady = 2,    // in, to be reported
};

constexpr std::int64_t tag(std::int64_t block, Phase phase) { return block * 4 + phase; }

struct alignas(64) Slot {
  std::atomic<std::int64_t> state{0};
  BlockResult result;
};

// Blocks are taken from a shared counter by the worker threads and by the
// caller's thread, up to a window of blocks ahead of the one the caller reports
// next, which bounds both memory and the work done past a stop. Results come
// in in any order and wait in their slot until the caller reports them, in
// order. No thread ever waits for another's hand-over:
// - a worker takes the next block whenever it is free, and sleeps only when the
//   window is full (the caller is behind), until half of it is free again;
// - the caller, while the block it is to report is in a worker's hands, checks
//   further blocks itself; when there are none to take, it waits about twice as
//   long as a check takes it and then checks that block itself. A worker that
//   another process has pushed off its processor therefore holds up nothing:
//   its result, when it comes, is dropped. The two checks of a block agree (a
//   check depends only on the file and the settings), so what is reported never
//   depends on who checked what.
class Pipeline {
 public:
  Pipeline(const std::vector<plat::FileHandle>& files, const std::vector<disc::Extent>& extents,
           const ScanSettings& settings, int block_sectors, int workers,
           const std::function<void(std::int64_t)>& before_block)
      : files_(files),
        extents_(extents),
        settings_(settings),
        before_block_(before_block),
        map_(extents, block_sectors),
        block_sectors_(block_sectors),
        sector_bytes_(map_.max_sector_size()),
        blocks_(map_.blocks()),
        window_(kWindowPerThread * (workers + 1)),
        slots_(std::make_unique<Slot[]>(static_cast<std::size_t>(window_))),
        buffer_(std::make_unique<std::uint8_t[]>(block_bytes())) {
    limit_.store(blocks_, std::memory_order_relaxed);
    for (std::int64_t i = 0; i < window_; ++i) slots_[static_cast<std::size_t>(i)].state.store(tag(i, kOpen));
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
    cancel_.store(true);
    {
      std::lock_guard<std::mutex> lock(mutex_);
    }
    room_.notify_all();
    for (auto& t : threads_) t.join();
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  std::int64_t blocks() const { return blocks_; }

  /// Gets the result of block `b` (the blocks are taken in order), checking
  /// others meanwhile, and hands it to `report`; false from `report` ends the
  /// work of every thread.
  template <class Report>
  bool take(std::int64_t b, Report&& report) {
    Slot& slot = slot_of(b);
    const BlockResult* result = nullptr;
    bool own = false;  // checked here, whatever a worker may still put in the slot
    bool waiting = false;
    Clock::time_point waited_from;
    for (;;) {
      const std::int64_t state = slot.state.load(std::memory_order_acquire);
      if (state == tag(b, kReady)) {
        result = &slot.result;
        break;
      }
      if (state == tag(b, kOpen)) {
        std::int64_t next = next_.load(std::memory_order_relaxed);
        if (next == b) {
          // Nobody has it yet (the workers are behind, asleep or absent).
          if (next_.compare_exchange_strong(next, b + 1, std::memory_order_relaxed)) {
            check_here(b);
            result = &own_, own = true;
            break;
          }
          continue;
        }
        const std::int64_t other = claim();
        if (other >= 0) {
          check_here(other);
          publish(other, own_);
          waiting = false;
          continue;
        }
        // Nothing else to take: the worker should be about done with it, unless
        // it has lost its processor.
        const Clock::time_point now = Clock::now();
        if (!waiting) {
          waiting = true;
          waited_from = now;
        } else if (now - waited_from > patience_) {
          check_here(b);
          result = &own_, own = true;
          break;
        }
      }
      // Putting a result in takes a moment; so, mostly, does a block in progress.
      std::this_thread::yield();
    }

    const bool go_on = report(*result);

    // Free the slot for the block a window further on. A worker may still be
    // putting in its copy of a block checked here: let it finish first.
    const std::int64_t reuse = tag(b + window_, kOpen);
    if (own) {
      for (std::int64_t expected = tag(b, kOpen);
           !slot.state.compare_exchange_weak(expected, reuse, std::memory_order_release, std::memory_order_relaxed);
           expected = tag(b, kOpen)) {
        if (expected == tag(b, kReady)) {
          slot.state.store(reuse, std::memory_order_release);
          break;
        }
        if (expected == tag(b, kWriting)) std::this_thread::yield();
      }
    } else {
      slot.state.store(reuse, std::memory_order_release);
    }
    if (!go_on) cancel_.store(true);
    reported_.store(b + 1);
    // Sleeping workers are woken once half the window is free, not for every
    // block, so that a caller slower than they are costs few wake-ups.
    if (sleepers_.load() > 0 && (!go_on || room() >= window_ / 2)) {
      { std::lock_guard<std::mutex> lock(mutex_); }
      room_.notify_all();
    }
    return go_on;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::int64_t kNothingLeft = -1;  // claim(): no block will ever be free again
  static constexpr std::int64_t kWindowFull = -2;   // claim(): none until the caller reports more
  // Blocks in the window per thread: enough to ride out a caller that loses its
  // processor for a while (a smaller window measured slower, with more workers
  // asleep, when other processes held processors).
  static constexpr int kWindowPerThread = 64;

  std::size_t block_bytes() const {
    return static_cast<std::size_t>(block_sectors_) * static_cast<std::size_t>(sector_bytes_);
  }

  Slot& slot_of(std::int64_t b) { return slots_[static_cast<std::size_t>(b % window_)]; }

  // Free slots in the window.
  std::int64_t room() const { return reported_.load() + window_ - next_.load(); }

  // Takes the next block: none past a stop or a read error, none beyond the window.
  std::int64_t claim() {
    std::int64_t next = next_.load(std::memory_order_relaxed);
    for (;;) {
      if (cancel_.load(std::memory_order_relaxed) || next >= limit_.load(std::memory_order_relaxed))
        return kNothingLeft;
      // Acquire: the slot of a block inside the window has been freed for it.
      if (next >= reported_.load(std::memory_order_acquire) + window_) return kWindowFull;
      if (next_.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) return next;
    }
  }

  void check(std::int64_t b, std::uint8_t* buffer, BlockResult& r) {
    map_.place(b, r);
    if (before_block_) before_block_(b);
    const disc::Extent& extent = extents_[r.extent];
    read_and_check(files_[extent.file], extent, settings_, buffer, r);
  }

  // Checks block `b` on the caller's thread into own_, learning meanwhile how
  // long a check takes here: about as long as a worker on a processor of its
  // own can take to finish the block the caller waits for.
  void check_here(std::int64_t b) {
    const Clock::time_point start = Clock::now();
    check(b, buffer_.get(), own_);
    const auto took = Clock::now() - start;
    patience_ = std::clamp<Clock::duration>(2 * took, std::chrono::microseconds(20), std::chrono::milliseconds(20));
  }

  // Puts the result of block `b` into its slot, unless the caller has checked
  // that block itself already. `r` gets the slot's old storage to reuse.
  void publish(std::int64_t b, BlockResult& r) {
    Slot& slot = slot_of(b);
    std::int64_t expected = tag(b, kOpen);
    if (!slot.state.compare_exchange_strong(expected, tag(b, kWriting), std::memory_order_acquire,
                                            std::memory_order_relaxed))
      return;
    std::swap(slot.result, r);
    if (slot.result.read_error) {
      // Nothing after it will be reported, so nothing after it is worth checking.
      std::int64_t limit = limit_.load();
      while (b + 1 < limit && !limit_.compare_exchange_weak(limit, b + 1)) {
      }
    }
    slot.state.store(tag(b, kReady), std::memory_order_release);
  }

  void work(std::uint8_t* buffer) {
    BlockResult r;
    for (;;) {
      const std::int64_t b = claim();
      if (b == kNothingLeft) return;
      if (b == kWindowFull) {
        std::unique_lock<std::mutex> lock(mutex_);
        sleepers_.fetch_add(1);
        room_.wait(lock, [&] {
          return cancel_.load() || next_.load() >= limit_.load() || room() >= window_ / 2;
        });
        sleepers_.fetch_sub(1);
        continue;
      }
      check(b, buffer, r);
      publish(b, r);
    }
  }

  const std::vector<plat::FileHandle>& files_;
  const std::vector<disc::Extent>& extents_;
  const ScanSettings& settings_;
  const std::function<void(std::int64_t)>& before_block_;
  const BlockMap map_;
  const int block_sectors_;
  const int sector_bytes_;  // the largest sector size of the extents
  const std::int64_t blocks_;
  const std::int64_t window_;  // slots
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // the caller's
  BlockResult own_;                         // what the caller checked last
  Clock::duration patience_ = std::chrono::microseconds(200);
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;  // one per worker, owned here

  // Each on a cache line of its own: next_ is taken by every thread, reported_
  // written by the caller alone.
  alignas(64) std::atomic<std::int64_t> next_{0};      // next block to be claimed
  alignas(64) std::atomic<std::int64_t> reported_{0};  // blocks reported
  alignas(64) std::atomic<std::int64_t> limit_{0};     // blocks worth taking: none past a read error
  std::atomic<bool> cancel_{false};
  std::atomic<int> sleepers_{0};  // workers waiting for room in the window
  std::mutex mutex_;
  std::condition_variable room_;
  std::vector<std::thread> threads_;
};

constexpr int kMaxWorkers = 8;

// The processors this process may run on: all of them, unless it was confined
// to some (as by taskset), which the plain processor count does not tell.
unsigned usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::thread::hardware_concurrency();
}

// One worker per processor besides the caller's, which checks blocks too: more
// threads than processors would only take turns.
int default_workers() {
  const unsigned cores = usable_processors();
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

ScanResult scan_extents(const std::vector<plat::FileHandle>& files, const std::vector<disc::Extent>& extents,
                        const ScanSettings& settings, const ScanCallbacks& callbacks, const ScanTuning& tuning) {
  ScanResult result;
  result.last = disc::last_sector_of(extents);

  // Clamped so that the buffers stay a few MiB whatever is asked.
  const int block_sectors = std::clamp(tuning.block_sectors, 1, 1024);
  const int workers = tuning.workers < 0 ? default_workers() : std::min(tuning.workers, kMaxWorkers);
  Pipeline pipeline(files, extents, settings, block_sectors, workers, tuning.before_block);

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
