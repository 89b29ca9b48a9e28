// How rewrite_sectors (scan.h) gathers the given sectors into runs, for the
// tests and benchmarks that try other settings; the defaults suit every front
// end, and the bytes written and results reported never depend on them.
#pragma once

#include <cstdint>
#include <vector>

#include "scan.h"

namespace recoda {

struct RewriteTuning {
  /// Sectors one run spans at most, from its first given sector to its last,
  /// the sectors between them included (1 to 1024; 256 is 588 KiB at 2352
  /// bytes a sector and 612 KiB at 2448).
  int run_sectors = 256;
  /// Sectors that are not given which a run may step over between two given
  /// ones (0 to run_sectors - 1; 0 gathers only adjacent sectors). They are read
  /// with the run and written back as read.
  int max_gap = 32;
};

/// rewrite_sectors with runs gathered as `tuning` says.
RewriteResult rewrite_sectors(const std::vector<SectorExtent>& extents, const std::vector<std::int64_t>& sectors,
                              RewriteRule rule, const OpenForWrite& open_file, const RewriteCallbacks& callbacks,
                              const RewriteTuning& tuning);

}  // namespace recoda
