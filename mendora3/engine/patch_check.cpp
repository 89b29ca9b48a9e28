/*
 * Compares an image with the loaded patch and writes to neither. RunChecks repeats the size and
 * block tests of the patch's method. JudgeRecords collects the records, then goes through them
 * from last to first, with Covered handing each one only the bytes no later record writes; the
 * tallies of those comparisons decide the state. Both need the patch's header loaded beforehand,
 * as the layout and expected values are not among their arguments.
 */
#include "patch_check.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "records.h"
#include "uVEQ2.h"
#include "uVEQ3.h"

namespace patch_check {

Checks RunChecks(int method, plat::FileHandle image) {
  Checks c;
  plat::FileHandle img = image;
  // Method 0, and method 2 without BlockCheck 1, leave both verdicts NotRun, which passed()
  // accepts.
  if (method == 1) {
    c.image_size = plat::file_size(image);
    c.expected_size = static_cast<std::int64_t>(uVEQ2::ImageSize());
    c.size = uVEQ2::CheckImageSize2(img) ? Verdict::Passed : Verdict::Failed;
    c.block_offset = uVEQ2::kBlockOffset;
    c.block = uVEQ2::CheckBinBlock2(img) ? Verdict::Passed : Verdict::Failed;
  } else if (method == 2 && uVEQ3::BlockCheck() == 1) {
    c.block_offset = uVEQ3::BlockOffset();
    c.block = uVEQ3::CheckBinBlock3(img) ? Verdict::Passed : Verdict::Failed;
  }
  return c;
}

namespace {

// Union of image ranges [first, second) already judged by later records.
class Covered {
 public:
  // Calls `part(begin, end)` for each piece of [begin, end) not yet covered, then covers it.
  template <class Part>
  bool Take(std::int64_t begin, std::int64_t end, Part part) {
    // Stored ranges never overlap, so only the one before upper_bound can reach past `begin`. With
    // [10, 20) and [30, 40) covered, taking [15, 35) hands out just [20, 30).
    auto it = ranges_.upper_bound(begin);
    if (it != ranges_.begin() && std::prev(it)->second > begin) --it;
    std::int64_t at = begin;
    while (it != ranges_.end() && it->first < end) {
      if (it->first > at && !part(at, it->first)) return false;
      at = std::max(at, it->second);
      ++it;
    }
    if (at < end && !part(at, end)) return false;
    // Merge [begin, end) with every range it touches.
    std::int64_t lo = begin, hi = end;
    // The comparisons here include equality, unlike those above, so ranges that merely touch are
    // joined too; the same example ends as the single range [10, 40).
    auto first = ranges_.upper_bound(begin);
    if (first != ranges_.begin() && std::prev(first)->second >= begin) --first;
    auto last = first;
    while (last != ranges_.end() && last->first <= end) {
      lo = std::min(lo, last->first);
      hi = std::max(hi, last->second);
      ++last;
    }
    ranges_.erase(first, last);
    // Any range that started at `lo` has just been erased, so this insertion cannot meet an
    // existing key.
    ranges_.emplace(lo, hi);
    return true;
  }

 private:
  // Begin to end of each range, kept disjoint and with gaps between them.
  std::map<std::int64_t, std::int64_t> ranges_;
};

}  // namespace

StateResult JudgeRecords(int method, plat::FileHandle patch, plat::FileHandle image) {
  StateResult r;
  records::Layout layout{};
  if (!records::LoadedLayout(method, false, layout)) {
    r.walk = Walk::NoPatchData;
    return r;
  }
  // The walk runs forward but judging has to run backward, so the entries are gathered first.
  std::vector<records::Entry> entries;
  const records::WalkEnd end = records::ForEach(patch, layout, [&](const records::Entry& e) {
    entries.push_back(e);
    return true;
  });
  switch (end) {
    case records::WalkEnd::Ok:
      break;
    case records::WalkEnd::Damaged:
      r.walk = Walk::Damaged;
      return r;
    case records::WalkEnd::OutOfRange:
      r.walk = Walk::OutOfRange;
      return r;
    case records::WalkEnd::ReadError:
      r.walk = Walk::ReadError;
      r.reason = plat::last_error_text();
      return r;
  }
  r.total = static_cast<std::int64_t>(entries.size());
  const bool with_undo = layout.with_undo;
  const std::int64_t image_size = plat::file_size(image);

  std::int64_t judged = 0, judged_applied = 0;
  Covered covered;
  unsigned char img[veq_format::kMaxRecordData], data[veq_format::kMaxRecordData], undo[veq_format::kMaxRecordData];
  bool image_failed = false;
  // Last record first: the bytes a record keeps are those no later record covers.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const records::Entry& e = *it;
    bool any = false, holds_data = true, differs = false;
    // If one record covers [0, 10) and a later one [5, 15), the later takes its whole range and
    // the earlier is judged on [0, 5) alone.
    bool ok = covered.Take(e.offset, e.offset + e.length, [&](std::int64_t b, std::int64_t f) {
      const std::size_t n = static_cast<std::size_t>(f - b);
      const std::size_t from = static_cast<std::size_t>(b - e.offset);
      if (plat::read_at(patch, e.data_at + static_cast<std::int64_t>(from), data, n) != static_cast<std::int64_t>(n))
        return false;
      if (with_undo &&
          plat::read_at(patch, e.data_at + e.length + static_cast<std::int64_t>(from), undo, n) != static_cast<std::int64_t>(n))
        return false;
      // A 20-byte piece at 990 in a 1000-byte image has 10 bytes to compare; the other 10 make
      // holds_data false.
      const std::int64_t in_image = b >= image_size ? 0 : std::min<std::int64_t>(static_cast<std::int64_t>(n), image_size - b);
      if (in_image > 0 && plat::read_at(image, b, img, static_cast<std::size_t>(in_image)) != in_image) {
        image_failed = true;
        return false;
      }
      any = true;
      for (std::size_t k = 0; k < n; ++k) {
        const bool present = static_cast<std::int64_t>(k) < in_image;  // bytes past the image's end hold nothing
        holds_data = holds_data && present && img[k] == data[k];
        if (with_undo) differs = differs || data[k] != undo[k];
      }
      return true;
    });
    if (!ok) {
      r.walk = Walk::ReadError;
      r.image_unreadable = image_failed;
      r.reason = plat::last_error_text();
      return r;
    }
    // holds_data is still true when no piece was handed out, so `any` has to rule that record out
    // before it is tallied.
    const bool says_nothing = !any || (with_undo && !differs);
    if (says_nothing) continue;
    ++judged;
    if (holds_data) ++judged_applied;
  }
  // Records that say nothing count as applied: of 10 with 7 judged and 5 of those held, 10 - (7 -
  // 5) gives 8.
  r.applied = r.total - (judged - judged_applied);
  // Tested first so that a patch with no judged record, where both counts are 0, comes out as
  // Applied.
  if (judged_applied == judged)
    r.state = State::Applied;
  else if (judged_applied == 0)
    r.state = State::NotApplied;
  else
    r.state = State::PartlyApplied;
  return r;
}

}  // namespace patch_check
