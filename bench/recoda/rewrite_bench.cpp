// Figures for the rewrite of given sectors in place (rewrite_sectors), in this
// process, the image warm in the page cache and nothing flushed:
// - 20,000 adjacent sectors at 2448 bytes a sector against the same at 2352;
// - every other sector of an image (300,000 of 600,000 by default): runs that
//   step over the sectors between against runs of adjacent sectors only
//   (max_gap 0: one read and one write per sector, as before);
// - a sweep of max_gap over every 2nd, 5th, 17th and 65th sector: from which
//   gap on stepping over stops paying. Built for Windows too: run under Wine it
//   shows what a system call costs there.
// The Regenerate rule reads, regenerates and writes every given sector, so the
// runs repeat on the same image. Each figure is the median of RUNS runs, the
// sides of a comparison taking turns. Prints figures only.
//
// Usage: recoda_rewrite_bench [FOLDER, default the temporary folder] [SECTORS, default 600000] [RUNS, default 5]
//        recoda_rewrite_bench --make PATH SECTORS STRIDE EVERY
//          writes an image of SECTORS Mode 1 sectors STRIDE (2352 or 2448) bytes
//          apart whose every EVERY-th sector, from the first, has stale codes
//          (for rewrite_cli_bench.py).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_io.h"
#include "raw_format.h"
#include "rewrite_tuning.h"
#include "scan.h"

using namespace recoda;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), plat::last_error_text().c_str());
  std::exit(1);
}

// Mode 1 sectors with random data and right codes, but every `every`-th (from
// the first) with its data changed afterwards; `stride` 2448 adds 96 bytes of
// subchannel (never a sync pattern) after each.
void make_image(const std::string& path, std::int64_t sectors, int stride, std::int64_t every) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) die("create " + path);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::vector<std::uint8_t> chunk;
  for (std::int64_t i = 0; i < sectors; ++i) {
    std::uint8_t s[SUBCHANNEL_SECTOR_SIZE];
    for (std::size_t at = 0; at < sizeof s; at += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(s + at, &state, 8);
    }
    std::memcpy(s, SYNC_PATTERN.data(), SYNC_PATTERN.size());
    const std::int64_t n = i + FIRST_SECTOR_NUMBER;
    s[12] = static_cast<std::uint8_t>(n / 4500 / 10 * 16 + n / 4500 % 10);
    s[13] = static_cast<std::uint8_t>(n / 75 % 60 / 10 * 16 + n / 75 % 60 % 10);
    s[14] = static_cast<std::uint8_t>(n % 75 / 10 * 16 + n % 75 % 10);
    s[15] = 1;
    std::memset(s + 2068, 0, 8);
    regenerate_sector(s, SECTOR_MODE1);
    if (i % every == 0) s[1000] ^= 0x5A;
    std::memset(s + RAW_SECTOR_SIZE, 0x5A, sizeof s - RAW_SECTOR_SIZE);
    chunk.insert(chunk.end(), s, s + stride);
    if (chunk.size() >= (1u << 22) || i + 1 == sectors) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) die("write " + path);
      chunk.clear();
    }
  }
  if (std::fclose(out) != 0) die("write " + path);
}

// One timed rewrite of `sectors` of the image at `path`.
double time_rewrite(const std::string& path, int stride, const std::vector<std::int64_t>& sectors,
                    const RewriteTuning& tuning) {
  plat::FileHandle file = plat::open_exclusive(path, plat::Access::ReadWrite, plat::Hint::Random);
  if (file == plat::kNoFile) die("open " + path);
  const std::vector<disc::Extent> extents = {disc::raw_image_extent(plat::file_size(file), stride)};
  std::int64_t written = 0;
  RewriteCallbacks callbacks;
  callbacks.done = [&](std::int64_t, RebuildResult r) { written += r == RebuildResult::Regenerated; };
  const auto start = std::chrono::steady_clock::now();
  rewrite_sectors(
      extents, sectors, RewriteRule::Regenerate, [file](std::size_t) { return file; }, callbacks, tuning);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  plat::close_file(file);
  if (written != static_cast<std::int64_t>(sectors.size())) die("rewrite of " + path + " failed");
  return took;
}

// Medians of `runs` runs of each side, taking turns.
std::vector<double> time_sides(int runs, const std::vector<std::function<double()>>& sides) {
  std::vector<std::vector<double>> times(sides.size());
  for (int i = 0; i < runs; ++i)
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const std::size_t side = (k + static_cast<std::size_t>(i)) % sides.size();
      times[side].push_back(sides[side]());
    }
  std::vector<double> medians;
  for (auto& t : times) medians.push_back(median(t));
  return medians;
}

std::vector<std::int64_t> every_nth(std::int64_t first, std::int64_t count, std::int64_t step) {
  std::vector<std::int64_t> out;
  for (std::int64_t n = first; n < first + count; n += step) out.push_back(n);
  return out;
}

// Reads the whole file once, so that the first timed run finds it in the cache too.
void warm(const std::string& path) {
  plat::FileHandle file = plat::open_exclusive(path, plat::Access::Read, plat::Hint::Sequential);
  std::vector<std::uint8_t> buffer(1 << 20);
  for (std::int64_t at = 0; plat::read_at(file, at, buffer.data(), buffer.size()) > 0;)
    at += static_cast<std::int64_t>(buffer.size());
  plat::close_file(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--make") {
    make_image(argv[2], std::atoll(argv[3]), std::atoi(argv[4]), std::max(1LL, std::atoll(argv[5])));
    return 0;
  }
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
  const std::int64_t sectors = argc > 2 ? std::max(2000LL, std::atoll(argv[2])) : 600000;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::string at2352 = (folder / "recoda-rewrite-bench-2352.bin").string();
  const std::string at2448 = (folder / "recoda-rewrite-bench-2448.img").string();
  const std::string big = (folder / "recoda-rewrite-bench-big.bin").string();
  const std::int64_t adjacent = 20000;
  make_image(at2352, adjacent + 2000, 2352, 1);
  make_image(at2448, adjacent + 2000, 2448, 1);
  make_image(big, sectors, 2352, 2);
  for (const std::string& p : {at2352, at2448, big}) warm(p);

  const RewriteTuning defaults;
  std::printf("medians of %d runs; runs of up to %d sectors, stepping over up to %d\n", runs, defaults.run_sectors,
              defaults.max_gap);

  const std::vector<std::int64_t> run = every_nth(1000 + FIRST_SECTOR_NUMBER, adjacent, 1);
  const std::vector<double> strides = time_sides(runs, {[&] { return time_rewrite(at2352, 2352, run, defaults); },
                                                        [&] { return time_rewrite(at2448, 2448, run, defaults); }});
  std::printf("  %d adjacent sectors at 2352 bytes  %8.4f s\n", static_cast<int>(adjacent), strides[0]);
  std::printf("  %d adjacent sectors at 2448 bytes  %8.4f s  x%.2f of 2352\n", static_cast<int>(adjacent), strides[1],
              strides[1] / strides[0]);

  const std::vector<std::int64_t> scattered = every_nth(FIRST_SECTOR_NUMBER, sectors, 2);
  RewriteTuning adjacent_only;
  adjacent_only.max_gap = 0;
  const std::vector<double> spread =
      time_sides(runs, {[&] { return time_rewrite(big, 2352, scattered, adjacent_only); },
                        [&] { return time_rewrite(big, 2352, scattered, defaults); }});
  std::printf("  every other sector, %zu of %lld, one read and write each  %8.4f s\n", scattered.size(),
              static_cast<long long>(sectors), spread[0]);
  std::printf("  every other sector, %zu of %lld, runs over the gaps       %8.4f s  x%.2f faster\n", scattered.size(),
              static_cast<long long>(sectors), spread[1], spread[0] / spread[1]);

  std::printf("  max_gap sweep (seconds, whole rewrite):\n  %-14s", "every");
  const std::vector<int> gaps = {0, 1, 4, 16, 32, 64, 128, 255};
  for (int g : gaps) std::printf(" %8d", g);
  std::printf("\n");
  for (std::int64_t step : {2, 5, 17, 65}) {
    const std::vector<std::int64_t> given = every_nth(FIRST_SECTOR_NUMBER, sectors, step);
    std::vector<std::function<double()>> sides;
    for (int g : gaps) {
      RewriteTuning t;
      t.max_gap = g;
      sides.push_back([&, t] { return time_rewrite(big, 2352, given, t); });
    }
    const std::vector<double> t = time_sides(runs, sides);
    std::printf("  %-14s", (std::to_string(step) + (step == 2 ? "nd" : "th")).c_str());
    for (double v : t) std::printf(" %8.4f", v);
    std::printf("\n");
  }
  for (const std::string& p : {at2352, at2448, big}) std::remove(p.c_str());
  return 0;
}
