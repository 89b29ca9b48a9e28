// Two figures for discs that are more than a 2352-byte-sector file:
// - the scan (scan_extents) of an image whose sectors carry 96 bytes of
//   subchannel data each (2448 apart) against the same sectors at 2352;
// - a handle that spans several files (plat::open_span) against one file
//   holding the joined bytes: a scan through a span of one file and of three,
//   and plain reads and writes of the whole image in 1 MiB pieces.
// Each figure is the median of RUNS runs, the two sides of a ratio taking turns
// so that a busy machine slows both alike. Prints figures only.
// Usage: recoda_subchannel_bench [FOLDER, default /dev/shm or /tmp] [MEGABYTES, default 700] [RUNS, default 9]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "file_io.h"
#include "raw_format.h"
#include "scan.h"
#include "span_file.h"

using namespace recoda;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Times of `runs` runs of one side: the median, and the fastest run, which
// other work on a shared machine disturbs least.
struct Times {
  double median = 0, best = 0;
};

// Times of `runs` timed runs of a and b, taken in turn.
std::pair<Times, Times> time_pair(int runs, const std::function<void()>& a, const std::function<void()>& b) {
  std::vector<double> ta, tb;
  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < 2; ++k) {
      const int side = (i + k) % 2;  // a b, b a, ...: neither side always runs on a warmer machine
      const auto start = std::chrono::steady_clock::now();
      (side == 0 ? a : b)();
      (side == 0 ? ta : tb).push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  return {{median(ta), *std::min_element(ta.begin(), ta.end())}, {median(tb), *std::min_element(tb.begin(), tb.end())}};
}

void die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), plat::last_error_text().c_str());
  std::exit(1);
}

// Writes the sectors (Mode 1 then Mode 2 Form 1 and Form 2, one in 4000 with
// user data changed after its codes were made) at 2352 to `plain` and with 96
// bytes of subchannel after each to `sub`, and `plain` again split in three and
// whole, both copied in the same 1 MiB pieces so that neither side of their
// comparison lies in memory laid out otherwise.
std::int64_t make_images(std::int64_t sectors, const std::string& plain, const std::string& sub,
                         const std::vector<std::string>& parts, const std::string& joined) {
  std::FILE* p = std::fopen(plain.c_str(), "wb");
  std::FILE* s = std::fopen(sub.c_str(), "wb");
  if (!p || !s) die("create " + plain);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::int64_t bad = 0;
  for (std::int64_t i = 0; i < sectors; ++i) {
    std::uint8_t sector[SUBCHANNEL_SECTOR_SIZE];
    for (std::size_t at = 0; at < sizeof sector; at += 8) {
      const std::uint64_t v = next();
      std::memcpy(sector + at, &v, 8);
    }
    std::memcpy(sector, SYNC_PATTERN.data(), SYNC_PATTERN.size());
    const std::int64_t n = i + 150;
    sector[12] = static_cast<std::uint8_t>(n / 4500 / 10 * 16 + n / 4500 % 10);
    sector[13] = static_cast<std::uint8_t>(n / 75 % 60 / 10 * 16 + n / 75 % 60 % 10);
    sector[14] = static_cast<std::uint8_t>(n % 75 / 10 * 16 + n % 75 % 10);
    SectorKind kind = SECTOR_MODE1;
    if (i < sectors / 2) {
      sector[15] = 1;
      std::memset(sector + 2068, 0, 8);
    } else {
      kind = i % 5 == 0 ? SECTOR_MODE2_FORM2 : SECTOR_MODE2_FORM1;
      sector[15] = 2;
      sector[18] = kind == SECTOR_MODE2_FORM2 ? 0x20 : 0x08;
      std::memcpy(sector + 20, sector + 16, 4);
    }
    regenerate_sector(sector, kind);
    if (i % 4000 == 1234) {
      sector[1000] ^= 0x5A;
      ++bad;
    }
    if (std::fwrite(sector, 1, RAW_SECTOR_SIZE, p) != RAW_SECTOR_SIZE ||
        std::fwrite(sector, 1, sizeof sector, s) != sizeof sector)
      die("write " + plain);
  }
  std::fclose(p);
  std::fclose(s);
  // The three parts: 60 %, 25 % and the rest, cut inside sectors as a patch's
  // records may cross them.
  const std::int64_t size = sectors * static_cast<std::int64_t>(RAW_SECTOR_SIZE);
  const std::int64_t cuts[] = {0, size * 6 / 10 + 7, size * 85 / 100 + 1001, size};
  std::FILE* in = std::fopen(plain.c_str(), "rb");
  std::vector<char> buf(1 << 20);
  for (int k = 0; k < 3; ++k) {
    std::FILE* out = std::fopen(parts[static_cast<std::size_t>(k)].c_str(), "wb");
    if (!in || !out) die("create " + parts[static_cast<std::size_t>(k)]);
    for (std::int64_t left = cuts[k + 1] - cuts[k]; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buf.size())));
      if (std::fread(buf.data(), 1, n, in) != n || std::fwrite(buf.data(), 1, n, out) != n) die("split");
      left -= static_cast<std::int64_t>(n);
    }
    std::fclose(out);
  }
  std::fclose(in);
  in = std::fopen(plain.c_str(), "rb");
  std::FILE* out = std::fopen(joined.c_str(), "wb");
  if (!in || !out) die("create " + joined);
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), in)) > 0;)
    if (std::fwrite(buf.data(), 1, n, out) != n) die("copy");
  std::fclose(out);
  std::fclose(in);
  return bad;
}

// Checking threads for the scans: the default, or none besides the caller's,
// whose figures other work on a shared machine disturbs less.
int g_workers = -1;

// Scans the extent of `file` in the given setting; returns the stale sectors found.
std::int64_t scan(plat::FileHandle file, int sector_size, bool secure) {
  ScanSettings settings;
  settings.fast_scanning = !secure;
  settings.fix_mode2_form2 = true;
  std::int64_t found = 0;
  ScanCallbacks callbacks;
  callbacks.bad_sector = [&](std::int64_t, SectorKind, std::string_view) { ++found; };
  ScanTuning tuning;
  tuning.workers = g_workers;
  const ScanResult r =
      scan_extents({file}, {disc::raw_image_extent(plat::file_size(file), sector_size)}, settings, callbacks, tuning);
  if (r.end != ScanEnd::Completed) die("scan");
  return found;
}

// Reads the whole of `file` in 1 MiB pieces.
void read_all(plat::FileHandle file, std::vector<char>& buf) {
  const std::int64_t size = plat::file_size(file);
  for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(buf.size()))
    if (plat::read_at(file, at, buf.data(), buf.size()) < 0) die("read");
}

// Writes the whole of `file` in 1 MiB pieces, each the bytes it holds, so that
// every run leaves the same image.
void rewrite_all(plat::FileHandle file, std::vector<char>& buf) {
  const std::int64_t size = plat::file_size(file);
  for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(buf.size())) {
    const std::int64_t got = plat::read_at(file, at, buf.data(), buf.size());
    if (got < 0 || !plat::write_at(file, at, buf.data(), static_cast<std::size_t>(got))) die("write");
  }
}

void ratio_line(const char* what, Times base, Times other, double megabytes) {
  std::printf("%-42s %7.3f s %7.3f s  %6.0f %6.0f MB/s  ratio %.3f  (fastest runs: %.3f)\n", what, base.median,
              other.median, megabytes / base.median, megabytes / other.median, other.median / base.median,
              other.best / base.best);
}

// The files the figures are taken on.
struct Images {
  std::string plain, sub, joined;
  std::vector<std::string> parts;
  std::int64_t bad = 0;
  double mb = 0;
};

void open_or_die(plat::FileHandle f, const std::string& what) {
  if (f == plat::kNoFile) die("open " + what);
}

// The scan figures, on the threads g_workers says.
void scan_figures(const Images& im, int runs) {
  plat::FileHandle p = plat::open_exclusive(im.plain, plat::Access::Read, plat::Hint::Sequential);
  plat::FileHandle s = plat::open_exclusive(im.sub, plat::Access::Read, plat::Hint::Sequential);
  open_or_die(p, im.plain);
  open_or_die(s, im.sub);
  if (disc::detect_raw_format(s).sector_size != SUBCHANNEL_SECTOR_SIZE) die("detect 2448");
  for (bool secure : {false, true}) {
    std::int64_t found_plain = 0, found_sub = 0;
    auto [t_plain, t_sub] = time_pair(runs, [&] { found_plain = scan(p, 2352, secure); },
                                      [&] { found_sub = scan(s, SUBCHANNEL_SECTOR_SIZE, secure); });
    if (found_plain != im.bad || found_sub != im.bad) die("scan found other sectors than the stale ones");
    ratio_line(secure ? "scan secure: 2448 vs 2352" : "scan fast: 2448 vs 2352", t_plain, t_sub, im.mb);
  }
  plat::close_file(s);
  plat::close_file(p);

  // The span holds its file exclusively, so each side opens the file for its run.
  auto [t_direct, t_one] = time_pair(
      runs,
      [&] {
        plat::FileHandle direct = plat::open_exclusive(im.plain, plat::Access::Read, plat::Hint::Sequential);
        open_or_die(direct, im.plain);
        scan(direct, 2352, false);
        plat::close_file(direct);
      },
      [&] {
        plat::SpanOpen one = plat::open_span({im.plain}, plat::Access::Read, plat::Hint::Sequential);
        open_or_die(one.handle, im.plain);
        scan(one.handle, 2352, false);
        plat::close_file(one.handle);
      });
  ratio_line("scan fast: span of one file vs the file", t_direct, t_one, im.mb);

  plat::FileHandle j = plat::open_exclusive(im.joined, plat::Access::Read, plat::Hint::Sequential);
  plat::SpanOpen three = plat::open_span(im.parts, plat::Access::Read, plat::Hint::Sequential);
  open_or_die(j, im.joined);
  open_or_die(three.handle, im.parts[0]);
  auto [t_joined, t_three] = time_pair(runs, [&] { scan(j, 2352, false); }, [&] { scan(three.handle, 2352, false); });
  ratio_line("scan fast: span of three files vs joined", t_joined, t_three, im.mb);
  plat::close_file(three.handle);
  plat::close_file(j);
}

// Whole-image reads and writes in 1 MiB pieces through the span of three files
// and through the joined file.
void io_figures(const Images& im, int runs) {
  plat::FileHandle j = plat::open_exclusive(im.joined, plat::Access::ReadWrite, plat::Hint::Sequential);
  plat::SpanOpen three = plat::open_span(im.parts, plat::Access::ReadWrite, plat::Hint::Sequential);
  open_or_die(j, im.joined);
  open_or_die(three.handle, im.parts[0]);
  if (plat::file_size(three.handle) != plat::file_size(j)) die("sizes differ");
  std::vector<char> buf(1 << 20);
  auto [r_joined, r_three] = time_pair(runs, [&] { read_all(j, buf); }, [&] { read_all(three.handle, buf); });
  ratio_line("read: span of three vs joined", r_joined, r_three, im.mb);
  auto [w_joined, w_three] = time_pair(runs, [&] { rewrite_all(j, buf); }, [&] { rewrite_all(three.handle, buf); });
  ratio_line("read+write: span of three vs joined", w_joined, w_three, im.mb);
  plat::close_file(three.handle);
  plat::close_file(j);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  const double megabytes = argc > 2 ? std::atof(argv[2]) : 700;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
  const std::string base = folder + "/recoda-subchannel-bench-" + std::to_string(getpid());
  Images im;
  im.plain = base + "-2352.bin";
  im.sub = base + "-2448.bin";
  im.joined = base + "-joined.bin";
  im.parts = {base + "-part 1.bin", base + "-part 2.bin", base + "-part 3.bin"};
  const std::int64_t sectors = static_cast<std::int64_t>(megabytes * 1e6) / static_cast<std::int64_t>(RAW_SECTOR_SIZE);
  im.bad = make_images(sectors, im.plain, im.sub, im.parts, im.joined);
  im.mb = static_cast<double>(sectors) * RAW_SECTOR_SIZE / 1e6;
  std::printf("%lld sectors (%.0f MB at 2352, %.0f MB at 2448), %lld stale; medians of %d runs, in %s\n",
              static_cast<long long>(sectors), im.mb, static_cast<double>(sectors) * SUBCHANNEL_SECTOR_SIZE / 1e6,
              static_cast<long long>(im.bad), runs, folder.c_str());
  std::printf("medians: baseline, measured; their MB/s; measured / baseline\n");
  for (int workers : {-1, 0}) {
    g_workers = workers;
    std::printf("%s\n", workers < 0 ? "scans on every thread the scan takes:" : "scans on one thread:");
    scan_figures(im, runs);
  }
  std::printf("reads and writes of the whole image in 1 MiB pieces:\n");
  io_figures(im, runs);
  for (const std::string& f : {im.plain, im.sub, im.joined, im.parts[0], im.parts[1], im.parts[2]}) plat::remove_file(f);
  return 0;
}
