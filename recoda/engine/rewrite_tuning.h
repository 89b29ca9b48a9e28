// How rewrite_sectors (scan.h) gathers the given sectors into runs, for the
// tests and benchmarks that try other settings; the defaults suit every front
// end, and the bytes written and results reported never depend on them.
#pragma once

#include <cstdint>
#include <vector>

#include "extent.h"
#include "rewrite.h"

namespace recoda {

struct RewriteTuning {
  /// Sectors one run spans at most, from its first given sector to its last,
  /// the sectors between them included (1 to 1024; 256 is 588 KiB at 2352
  /// bytes a sector and 612 KiB at 2448).
  int run_sectors = 256;
  /// Sectors that are not given which a run may step over between two given
  /// ones (0 to run_sectors - 1; 0 gathers only adjacent sectors). They are read
  /// with the run and written back as read, so a gap pays while copying it costs
  /// less than the read and write it saves, and it comes back at the flush as
  /// bytes for the disk. Measured (bench/recoda/rewrite_bench.cpp): natively a
  /// read and a write cost about as much as copying two sectors, so stepping over
  /// one sector makes every other sector 1.7 times faster and over four makes
  /// every fifth 1.3 times slower; under Wine the pair is a round trip to its
  /// server, about 100 µs, as much as copying a hundred sectors, and stepping
  /// over 16 makes every 17th sector 5 times faster. Windows steps over up to 32
  /// (real Windows' calls cost less than Wine's, and a longer gap would mostly
  /// add bytes for the disk), POSIX over up to 2.
#ifdef _WIN32
  int max_gap = 32;
#else
  int max_gap = 2;
#endif
};

/// rewrite_sectors with runs gathered as `tuning` says.
RewriteResult rewrite_sectors(const std::vector<disc::Extent>& extents, const std::vector<std::int64_t>& sectors,
                              RewriteRule rule, const OpenForWrite& open_file, const RewriteCallbacks& callbacks,
                              const RewriteTuning& tuning);

}  // namespace recoda
