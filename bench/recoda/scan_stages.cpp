// Where a scan's time goes, measured in one process on an image whose pages are
// cached: reading alone, reading and classifying, the scan on one thread and on
// all, fast and secure, and the straightforward sector-at-a-time scan with the
// reference codec. Usage: recoda_scan_stages IMAGE
//
// With --scan it runs one scan only and prints nothing, for a benchmark that
// times whole processes: recoda_scan_stages --scan fast|secure WORKERS IMAGE
// (secure is secure + Form 2; WORKERS as ScanTuning::workers, 0 the calling
// thread alone, -1 the default).
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "file_io.h"
#include "scan.h"

#if defined(__unix__)
#include <sys/mman.h>
#endif

using namespace recoda;

namespace {

// The median wall time of the runs, the median processor time of the process
// (every thread) and the worst run's wall time: on a shared machine the best run
// says little, the spread says how far to trust the median.
double g_cpu = 0, g_worst = 0;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

double seconds_of(const std::function<void()>& run, int repeats = 9) {
  std::vector<double> walls, cpus;
  for (int i = 0; i < repeats; ++i) {
    const std::clock_t cpu_start = std::clock();
    const auto start = std::chrono::steady_clock::now();
    run();
    walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpus.push_back(static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
  }
  g_worst = *std::max_element(walls.begin(), walls.end());
  g_cpu = median(cpus);
  return median(walls);
}

// One scan of the image and nothing else; 0 when it ran to its end.
int scan_once(plat::FileHandle file, bool secure, int workers) {
  ScanSettings settings;
  settings.fast_scanning = !secure;
  settings.fix_mode2_form2 = secure;
  std::int64_t found = 0;
  ScanCallbacks callbacks;
  callbacks.bad_sector = [&](std::int64_t, SectorKind, std::string_view) { ++found; };
  callbacks.progress = [](std::int64_t, std::int64_t) {};
  callbacks.should_stop = [] { return false; };
  ScanTuning tuning;
  tuning.workers = workers;
  const ScanResult r = scan_image(file, plat::file_size(file), settings, callbacks, tuning);
  return r.end == ScanEnd::Completed && found > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool once = argc == 5 && std::strcmp(argv[1], "--scan") == 0;
  if (argc != 2 && !once) {
    std::fprintf(stderr, "usage: %s IMAGE\n       %s --scan fast|secure WORKERS IMAGE\n", argv[0], argv[0]);
    return 2;
  }
  const char* path = argv[argc - 1];
  plat::FileHandle file = plat::open_exclusive(path, plat::Access::Read, plat::Hint::Sequential);
  if (file == plat::kNoFile) {
    std::fprintf(stderr, "%s: %s\n", path, plat::last_error_text().c_str());
    return 1;
  }
  if (once) return scan_once(file, std::strcmp(argv[2], "secure") == 0, std::atoi(argv[3]));
  const std::int64_t size = plat::file_size(file);
  const std::int64_t sectors = last_sector(size) - FIRST_SECTOR_NUMBER + 1;
  const double mb = static_cast<double>(size) / 1e6;
  std::printf("scan stages, %.0f MB, %lld sectors, %u processors, fast path %s; medians of 9 runs\n", mb,
              static_cast<long long>(sectors), std::thread::hardware_concurrency(), codec_variants::active().name);

  const std::size_t block = 128 * RAW_SECTOR_SIZE;
  auto buffer = std::make_unique<std::uint8_t[]>(block);
  auto line = [&](const char* what, double s, double base) {
    std::printf("  %-44s %7.3f s  %7.0f MB/s  (worst %.3f s, processor %.3f s)", what, s, mb / s, g_worst, g_cpu);
    if (base > 0) std::printf("  x%.2f of reading", s / base);
    std::printf("\n");
  };

  const double read = seconds_of([&] {
    for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(block)) plat::read_at(file, at, buffer.get(), block);
  });
  line("reading alone, one thread", read, 0);
  volatile int kinds = 0;
#if defined(__unix__)
  // The scan reads with pread; this line is what mapping the image instead would
  // cost, a window at a time so memory stays bounded (pages made present when
  // mapped, then each touched once).
  const int fd = static_cast<int>(file);
  const std::size_t window = 4u << 20;
  line("reading by mapping 4 MiB windows, one thread", seconds_of([&] {
         for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(window)) {
           const std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(window, size - at));
           void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, at);
           if (view == MAP_FAILED) return;
           const auto* bytes = static_cast<const std::uint8_t*>(view);
           unsigned sum = 0;
           for (std::size_t i = 0; i < length; i += 4096) sum += bytes[i];
           kinds = kinds + static_cast<int>(sum);
           munmap(view, length);
         }
       }), read);
#endif
  line("reading and classifying, one thread", seconds_of([&] {
         for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(block)) {
           const std::int64_t got = plat::read_at(file, at, buffer.get(), block);
           for (std::int64_t s = 0; s + 2352 <= got; s += 2352) kinds = kinds + classify_sector(buffer.get() + s);
         }
       }), read);

  ScanCallbacks quiet;
  std::int64_t found = 0;
  quiet.bad_sector = [&](std::int64_t, SectorKind, std::string_view) { ++found; };
  quiet.progress = [](std::int64_t, std::int64_t) {};
  quiet.should_stop = [] { return false; };
  auto scan_with = [&](bool fast, bool form2, int workers) {
    ScanSettings settings;
    settings.fast_scanning = fast;
    settings.fix_mode2_form2 = form2;
    ScanTuning tuning;
    tuning.workers = workers;
    return seconds_of([&] {
      found = 0;
      scan_image(file, size, settings, quiet, tuning);
    });
  };
  const double fast_one = scan_with(true, false, 0);
  line("scan fast, on the calling thread", fast_one, read);
  const double fast_two = scan_with(true, false, 1);
  line("scan fast, calling thread and one worker", fast_two, read);
  line("scan fast, default threads", scan_with(true, false, -1), read);
  const double secure_one = scan_with(false, true, 0);
  line("scan secure + Form 2, on the calling thread", secure_one, read);
  const double secure_two = scan_with(false, true, 1);
  const double secure_two_busy = g_cpu / secure_two;
  line("scan secure + Form 2, calling thread and one worker", secure_two, read);
  const double secure = scan_with(false, true, -1);
  line("scan secure + Form 2, default threads", secure, read);
  std::printf("  two threads against one: fast x%.2f, secure + Form 2 x%.2f (target at least x1.7 secure)\n",
              fast_one / fast_two, secure_one / secure_two);
  // Processor time over wall time: near 2 when both threads ran; near 1 means
  // another process held the second processor and the ratio above says little.
  std::printf("  processors kept busy by the two-thread secure scan: %.2f\n", secure_two_busy);
  std::printf("  (bad sectors found: %lld)\n", static_cast<long long>(found));

  // The straightforward scan: one sector read at a time, the reference codec,
  // a working copy for each check.
  auto reference_scan = [&](bool fast, bool form2) {
    return seconds_of([&] {
      RawSector s, copy;
      for (std::int64_t n = FIRST_SECTOR_NUMBER; n <= last_sector(size); ++n) {
        if (plat::read_at(file, sector_offset(n), s.data(), s.size()) != 2352) break;
        const SectorKind kind = classify_sector(s.data());
        if (kind == SECTOR_UNKNOWN || (kind == SECTOR_MODE2_FORM2 && !form2)) continue;
        copy = s;
        if (fast) kinds = kinds + reference::edc_differs(s.data(), copy.data(), kind);
        else kinds = kinds + reference::sector_differs_secure(s.data(), copy.data(), kind);
      }
    }, 1);
  };
  const double ref_fast = reference_scan(true, false);
  line("reference path scan fast, one thread", ref_fast, read);
  const double ref_secure = reference_scan(false, true);
  line("reference path scan secure + Form 2, one thread", ref_secure, read);
  std::printf("  secure + Form 2 scan is %.1f times as fast as the reference path\n", ref_secure / secure);
  plat::close_file(file);
  return 0;
}
