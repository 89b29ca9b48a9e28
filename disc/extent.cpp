/*
 * Looks up sector numbers in a list of extents, relying on sector order.
 */
#include "extent.h"

#include <algorithm>

namespace disc {

const Extent* extent_of_sector(const std::vector<Extent>& extents, std::int64_t n) {
  auto after =
      std::upper_bound(extents.begin(), extents.end(), n, [](std::int64_t v, const Extent& e) { return v < e.first; });
  if (after == extents.begin()) return nullptr;
  // The last extent starting at or before n; n may still lie past its end, in a gap.
  const Extent& e = *(after - 1);
  return n < e.first + e.count ? &e : nullptr;
}

std::int64_t last_sector_of(const std::vector<Extent>& extents) {
  return extents.empty() ? kFirstSectorNumber - 1 : extents.back().first + extents.back().count - 1;
}

}  // namespace disc
