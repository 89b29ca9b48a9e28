// The three checksums of one file, three ways, on a warm file: the kit's
// reading (one reader feeding a hasher thread per checksum), one pass on one
// thread that feeds all three digests each block, and MD5 alone on one thread.
// Prints medians; never fails.
//
// Usage: checksums_bench FILE [RUNS]
#include <gcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "checksums.h"
#include "file_io.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One thread reads each 1 MiB block and writes it to a digest of `algos`.
void one_pass(const std::string& path, const std::vector<int>& algos) {
  plat::FileHandle f = plat::open_exclusive(path, plat::Access::Read, plat::Hint::Sequential);
  gcry_md_hd_t hd;
  gcry_md_open(&hd, algos[0], 0);
  for (std::size_t i = 1; i < algos.size(); ++i) gcry_md_enable(hd, algos[i]);
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  std::int64_t at = 0;
  for (std::int64_t got; (got = plat::read_at(f, at, buffer.get(), 1 << 20)) > 0; at += got)
    gcry_md_write(hd, buffer.get(), std::size_t(got));
  gcry_md_final(hd);
  gcry_md_close(hd);
  plat::close_file(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: checksums_bench FILE [RUNS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  gcry_check_version(nullptr);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  disc::hash_path(path);  // warms the file
  std::vector<double> threaded, pass, md5;
  for (int r = 0; r < runs; ++r) {
    threaded.push_back(seconds([&] { disc::hash_path(path); }));
    pass.push_back(seconds([&] { one_pass(path, {GCRY_MD_CRC32, GCRY_MD_MD5, GCRY_MD_SHA1}); }));
    md5.push_back(seconds([&] { one_pass(path, {GCRY_MD_MD5}); }));
  }
  const double t = median(threaded), p = median(pass), m = median(md5);
  std::printf("medians of %d warm runs on %s\n", runs, path.c_str());
  std::printf("  three checksums, a hasher thread each : %.3f s  (%.2f x MD5 alone)\n", t, t / m);
  std::printf("  three checksums, one pass, one thread : %.3f s  (%.2f x MD5 alone)\n", p, p / m);
  std::printf("  MD5 alone, one thread (libgcrypt)     : %.3f s\n", m);
  return 0;
}
