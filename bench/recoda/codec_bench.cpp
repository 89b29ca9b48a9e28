// Throughput of the sector codec, stage by stage, for the reference path and
// for every fast variant this CPU runs. Prints MB/s of raw sectors (2352 bytes
// each). Usage: recoda_codec_bench [seconds per figure, default 0.3]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "sector_codec.h"

using namespace recoda;

namespace {

// The least time spent on one figure. measure finishes the pass it is in, so the real time is
// somewhat longer.
double g_seconds = 0.3;
// Each measured call stores a result here. Being volatile, the store cannot be dropped, and so
// neither can the work behind it.
volatile std::uint32_t g_sink;

// The fixed seed gives the same sectors on every run. The codes are made last because they are
// computed from the bytes set before, and with correct codes no check can end early on a mismatch.
std::vector<RawSector> make_sectors(std::size_t count) {
  std::vector<RawSector> sectors(count);
  std::mt19937 rng(1);
  for (std::size_t i = 0; i < count; ++i) {
    RawSector& s = sectors[i];
    for (auto& b : s) b = static_cast<std::uint8_t>(rng());
    std::memcpy(s.data(), SYNC_PATTERN.data(), SYNC_PATTERN.size());
    s[15] = 1;
    reference::regenerate_sector(s.data(), SECTOR_MODE1);
  }
  return sectors;
}

// Runs `one` over every sector until the time is up; MB/s of sectors handled.
double measure(std::vector<RawSector>& sectors, const std::function<void(RawSector&)>& one) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  std::size_t done = 0;
  double elapsed = 0;
  // At least one pass always runs, even with a time of 0. The clock is read once per pass, which
  // spreads its cost over all the sectors.
  do {
    for (RawSector& s : sectors) one(s);
    done += sectors.size();
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < g_seconds);
  // Decimal megabytes: 100 passes over 2048 sectors in 0.3 s are 481,689,600 bytes, or about 1606
  // MB/s.
  return static_cast<double>(done) * RAW_SECTOR_SIZE / elapsed / 1e6;
}

// A reference of 0 marks a row that is itself the baseline, or has none, and leaves out the
// factor.
void row(const char* stage, const char* path, double mbs, double reference) {
  std::printf("  %-22s %-14s %9.0f MB/s", stage, path, mbs);
  if (reference > 0) std::printf("   x%.1f", mbs / reference);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_seconds = std::atof(argv[1]);
  auto sectors = make_sectors(2048);  // 4.8 MB: larger than the caches, like a scan's stream

  std::printf("sector codec, %zu Mode 1 sectors, fast path in use: %s\n", sectors.size(),
              codec_variants::active().name);
  // The reference call names the last byte, 2063, and the variants below take the length, 2064:
  // the same bytes either way.
  const double ref_edc = measure(sectors, [](RawSector& s) { g_sink = reference::edc_compute(s.data(), 0, 2063); });
  row("EDC", "reference", ref_edc, 0);
  std::size_t count = 0;
  const codec_variants::Variant* variants = codec_variants::all(count);
  for (std::size_t v = 0; v < count; ++v) {
    // A variant may use instructions this CPU lacks, so it must not be called before supported()
    // has agreed.
    if (!variants[v].supported()) continue;
    auto edc = variants[v].edc;
    row("EDC", variants[v].name, measure(sectors, [edc](RawSector& s) { g_sink = edc(s.data(), 2064, 0); }), ref_edc);
  }

  // Parity goes to this buffer and not into the sectors, which every later measurement uses again
  // and expects unchanged.
  std::uint8_t parity[ECC_P_SIZE + ECC_Q_SIZE];
  const double ref_pq = measure(sectors, [&](RawSector& s) {
    // The table is built anew for each sector, so its cost is part of the P and Q figures.
    std::uint8_t table[256];
    ecc_build_divide_table(table);
    // Parity starts after the 12 sync bytes, which it does not cover.
    ecc_parity_block(s.data() + 12, parity, table, EccShape::P);
    g_sink = parity[0];
  });
  row("P", "reference", ref_pq, 0);
  const double ref_q = measure(sectors, [&](RawSector& s) {
    std::uint8_t table[256];
    ecc_build_divide_table(table);
    ecc_parity_block(s.data() + 12, parity, table, EccShape::Q);
    g_sink = parity[0];
  });
  row("Q", "reference", ref_q, 0);
  const double ref_ecc = measure(sectors, [&](RawSector& s) {
    // ecc_compute writes its codes into the sector it is given, so it works on a copy. The time of
    // copying counts towards the reference figure.
    RawSector copy = s;
    reference::ecc_compute(copy.data());
    g_sink = copy[2300];
  });
  row("P+Q", "reference", ref_ecc, 0);
  for (std::size_t v = 0; v < count; ++v) {
    if (!variants[v].supported()) continue;
    auto ecc = variants[v].ecc;
    row("P+Q", variants[v].name, measure(sectors, [&](RawSector& s) {
          ecc(s.data(), false, parity);
          g_sink = parity[0];
        }),
        ref_ecc);
  }

  // Both sides of the check rows classify the sector inside the timed call, so the factor compares
  // like with like. The reference also needs a working copy, made for each sector.
  const double ref_fast = measure(sectors, [](RawSector& s) {
    RawSector work = s;
    g_sink = reference::edc_differs(s.data(), work.data(), classify_sector(s.data()));
  });
  row("fast check", "reference", ref_fast, 0);
  row("fast check", codec_variants::active().name,
      measure(sectors, [](RawSector& s) { g_sink = sector_is_bad(s.data(), classify_sector(s.data()), false); }),
      ref_fast);
  // The same pair as above with the secure check, chosen in sector_is_bad by its last argument.
  const double ref_secure = measure(sectors, [](RawSector& s) {
    RawSector work = s;
    g_sink = reference::sector_differs_secure(s.data(), work.data(), classify_sector(s.data()));
  });
  row("secure check", "reference", ref_secure, 0);
  row("secure check", codec_variants::active().name,
      measure(sectors, [](RawSector& s) { g_sink = sector_is_bad(s.data(), classify_sector(s.data()), true); }),
      ref_secure);
  row("compare 2352 bytes", "memcmp", measure(sectors, [&](RawSector& s) {
        g_sink = std::memcmp(s.data(), sectors[0].data(), RAW_SECTOR_SIZE);
      }), 0);
  return 0;
}
