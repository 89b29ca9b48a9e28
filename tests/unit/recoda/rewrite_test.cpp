// The rewrite of listed sectors, which reads and writes runs of sectors at once
// (stepping over sectors not given between them), against the straightforward
// way: each sector rewritten on its own, in the order given (a rewrite of one
// sector never forms a run).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include "extents.h"
#include "image_mode.h"
#include "rewrite.h"
#include "raw_format.h"
#include "rewrite_tuning.h"
#include "scan.h"
#include "sector_fixtures.h"

namespace recoda {
namespace {

using testing::make_sector;
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Sector i of the test images: every kind the rewrite tells apart, codes stale
// or right, so runs mix sectors that change, that stay and that are skipped.
RawSector sector_for(std::size_t i) {
  const auto seed = static_cast<std::uint32_t>(i * 7 + 1);
  switch (i % 7) {
    case 0: return make_sector(SECTOR_MODE1, seed, false);
    case 1: return make_sector(SECTOR_MODE2_FORM1, seed, false);
    case 2: return make_sector(SECTOR_MODE2_FORM2, seed, false);
    case 3: {
      RawSector s = make_sector(SECTOR_MODE2_FORM2, seed, false);
      std::memset(s.data() + FORM2_EDC_OFFSET, 0, 4);  // no EDC stored
      return s;
    }
    case 4: {
      RawSector s = make_sector(SECTOR_MODE1, seed, false);
      s[0] = 0x5A;  // no sync field: an audio sector
      return s;
    }
    case 5: return make_sector(SECTOR_MODE1, seed, true);
    default: return make_sector(SECTOR_MODE2_FORM1, seed, true);
  }
}

// `sectors` sectors from sector_for(first_index) on, then `tail` bytes. With
// `stride` 2448 each sector is followed by 96 subchannel bytes of its own, which
// must come through every rewrite as they were.
Bytes image_of(std::size_t sectors, std::size_t tail = 0, std::size_t first_index = 0,
               int stride = static_cast<int>(RAW_SECTOR_SIZE)) {
  Bytes bytes;
  for (std::size_t i = 0; i < sectors; ++i) {
    const RawSector s = sector_for(first_index + i);
    bytes.insert(bytes.end(), s.begin(), s.end());
    for (std::size_t k = RAW_SECTOR_SIZE; k < static_cast<std::size_t>(stride); ++k)
      bytes.push_back(static_cast<std::uint8_t>((first_index + i) * 31 + k));
  }
  bytes.insert(bytes.end(), tail, 0xEE);
  return bytes;
}

fs::path unique_path() {
  static const unsigned run = std::random_device{}();
  static int counter = 0;
  return fs::temp_directory_path() / ("recoda-rewrite-" + std::to_string(run) + "-" + std::to_string(++counter) + ".bin");
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::int64_t> range(std::int64_t first, std::int64_t last, std::int64_t step = 1) {
  std::vector<std::int64_t> out;
  for (std::int64_t n = first; n <= last; n += step) out.push_back(n);
  return out;
}

// One rewrite of some files, set out so that it can be run both ways.
struct Job {
  std::vector<Bytes> files;
  std::vector<disc::Extent> extents;
  std::vector<std::int64_t> sectors;
  std::vector<bool> read_only;  // files opened without write access (none when empty)
  int stop_at_ask = -1;         // should_stop says yes the (k+1)-th time it is asked
};

struct Outcome {
  std::vector<std::pair<std::int64_t, RebuildResult>> done;
  std::size_t reported = 0;
  std::int64_t written = 0;
  RewriteEnd end = RewriteEnd::Completed;
  std::vector<Bytes> files;
  int asked = 0;  // should_stop calls
};

// Runs the rewrite on fresh copies of the files: all sectors in one call, or
// (`one_by_one`) one call per sector, which is the straightforward reference.
Outcome run(const Job& job, RewriteRule rule, bool one_by_one, const RewriteTuning& tuning = {}) {
  std::vector<fs::path> paths;
  for (const Bytes& b : job.files) {
    paths.push_back(unique_path());
    write_bytes(paths.back(), b);
  }
  std::vector<plat::FileHandle> handles(paths.size(), plat::kNoFile);
  auto open = [&](std::size_t i) {
    const bool ro = i < job.read_only.size() && job.read_only[i];
    if (handles[i] == plat::kNoFile)
      handles[i] = plat::open_exclusive(paths[i].string(), ro ? plat::Access::Read : plat::Access::ReadWrite);
    return handles[i];
  };
  Outcome out;
  RewriteCallbacks callbacks;
  callbacks.done = [&](std::int64_t n, RebuildResult r) { out.done.emplace_back(n, r); };
  callbacks.should_stop = [&] { return out.asked++ == job.stop_at_ask; };
  auto take = [&](const RewriteResult& r) {
    out.reported += r.reported;
    out.written += r.written;
    out.end = r.end;
  };
  if (one_by_one) {
    for (std::int64_t n : job.sectors) {
      take(rewrite_sectors(job.extents, {n}, rule, open, callbacks));
      if (out.end != RewriteEnd::Completed) break;
    }
  } else {
    take(rewrite_sectors(job.extents, job.sectors, rule, open, callbacks, tuning));
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    plat::close_file(handles[i]);
    out.files.push_back(read_bytes(paths[i]));
    std::error_code ignored;
    fs::remove(paths[i], ignored);
  }
  return out;
}

void expect_same(const Outcome& batched, const Outcome& reference) {
  EXPECT_EQ(batched.done, reference.done);
  EXPECT_EQ(batched.reported, reference.reported);
  EXPECT_EQ(batched.written, reference.written);
  EXPECT_EQ(batched.end, reference.end);
  ASSERT_EQ(batched.files.size(), reference.files.size());
  for (std::size_t i = 0; i < batched.files.size(); ++i) EXPECT_TRUE(batched.files[i] == reference.files[i]) << "file " << i;
}

// A plain image of `count` sectors (sectors 150 to count + 149), `stride` bytes apart.
Job plain(std::size_t count, std::vector<std::int64_t> sectors, int stride = static_cast<int>(RAW_SECTOR_SIZE)) {
  Job s;
  s.files = {image_of(count, 0, 0, stride)};
  s.extents = {disc::raw_image_extent(static_cast<std::int64_t>(s.files[0].size()), stride)};
  s.sectors = std::move(sectors);
  return s;
}

// Two files: the first holds sectors 150-449 as a plain image; the second a
// track without codes (450-459) and a MODE2 track (460-559) after it.
Job two_files(std::vector<std::int64_t> sectors) {
  Job s;
  s.files = {image_of(300), image_of(110, 0, 300)};
  disc::Extent none;
  none.file = 1;
  none.first = 450;
  none.count = 10;
  none.kind = disc::TrackKind::Audio;
  disc::Extent mode2;
  mode2.file = 1;
  mode2.offset = 10 * 2352;
  mode2.first = 460;
  mode2.count = 100;
  mode2.kind = disc::TrackKind::Mode2;
  s.extents = {image_extent(300 * 2352), none, mode2};
  s.sectors = std::move(sectors);
  return s;
}

std::vector<std::int64_t> joined(std::initializer_list<std::vector<std::int64_t>> parts) {
  std::vector<std::int64_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A disc of three files: a MODE1 track at 2448 bytes a sector (150-349), then a
// file holding an audio track (350-369) and a MODE2 track (370-569), then a
// MODE2 track at 2448 whose last sector has no subchannel bytes (570-669).
Job three_files(std::vector<std::int64_t> sectors) {
  Job s;
  Bytes last = image_of(100, 0, 500, SUBCHANNEL_SECTOR_SIZE);
  last.resize(last.size() - 96);
  s.files = {image_of(200, 0, 0, SUBCHANNEL_SECTOR_SIZE), image_of(220, 0, 200), last};
  s.extents = {
      {.file = 0, .offset = 0, .first = 150, .count = 200, .sector_size = 2448, .kind = disc::TrackKind::Mode1},
      {.file = 1, .offset = 0, .first = 350, .count = 20, .kind = disc::TrackKind::Audio},
      {.file = 1, .offset = 20 * 2352, .first = 370, .count = 200, .kind = disc::TrackKind::Mode2},
      {.file = 2, .offset = 0, .first = 570, .count = 100, .sector_size = 2448, .kind = disc::TrackKind::Mode2}};
  s.sectors = std::move(sectors);
  return s;
}

// Every other sector, and gaps of every width around the widest a run steps over.
std::vector<std::int64_t> gaps_around(std::int64_t first, int widest) {
  std::vector<std::int64_t> out{first};
  for (int gap : {0, 1, widest - 1, widest, widest + 1, 2, widest, 0, widest + 1, 3})
    out.push_back(out.back() + gap + 1);
  return out;
}

std::vector<std::int64_t> random_subset(std::int64_t first, std::int64_t last, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::int64_t> out;
  for (std::int64_t n = first; n <= last; ++n)
    if (rng() % 3 == 0) out.push_back(n);
  return out;
}

std::string tuning_name(const RewriteTuning& t) {
  return "runs of " + std::to_string(t.run_sectors) + ", gaps of " + std::to_string(t.max_gap);
}

TEST(Rewrite, RunsLeaveTheBytesAndResultsOfOneSectorAtATime) {
  struct Case {
    const char* name;
    Job job;
  };
  const int gap = RewriteTuning{}.max_gap;
  std::vector<Case> cases;
  cases.push_back({"every sector, several runs", plain(700, range(150, 849))});
  cases.push_back({"out of order, repeated, outside",
                   plain(400, {200, 199, 198, 150, 150, 151, 151, 152, 300, 301, 299, 300, 10000, 149, 152, 153})});
  cases.push_back({"runs broken by gaps and by the end of the image",
                   plain(400, joined({range(160, 170), range(172, 180), range(540, 560)}))});
  cases.push_back({"runs across extents and files", two_files(joined({range(430, 470), range(550, 565), range(150, 160)}))});
  cases.push_back({"every other sector", plain(1200, range(150, 1349, 2))});
  cases.push_back({"every other sector at 2448", plain(1200, range(151, 1349, 2), SUBCHANNEL_SECTOR_SIZE)});
  cases.push_back({"every sector at 2448", plain(600, range(150, 749), SUBCHANNEL_SECTOR_SIZE)});
  cases.push_back({"gaps around the widest stepped over", plain(400, gaps_around(155, gap))});
  cases.push_back(
      {"gaps around the widest stepped over, at 2448", plain(400, gaps_around(152, gap), SUBCHANNEL_SECTOR_SIZE)});
  cases.push_back({"scattered, then again backwards", plain(600, joined({range(150, 700, 5), range(699, 151, -7)}))});
  cases.push_back({"scattered across extents and files", two_files(joined({range(400, 559, 3), range(150, 200, 2)}))});
  cases.push_back({"a disc of three files, two of them at 2448",
                   three_files(joined({random_subset(140, 680, 1), range(340, 380, 2), range(560, 669, 4)}))});
  {
    // The last run reaches past the whole sectors into a trailing part: its
    // read comes back short.
    Job s = plain(300, range(420, 454));
    s.files[0] = image_of(300, 1000);
    s.extents[0].count = 305;
    cases.push_back({"a run past the end of a short file", s});
  }
  {
    Job s = plain(300, range(400, 460, 3));
    s.files[0] = image_of(300, 1000);
    s.extents[0].count = 305;
    cases.push_back({"a scattered run past the end of a short file", s});
  }
  {
    Job s = two_files(joined({range(440, 449), range(455, 480), range(150, 152)}));
    s.read_only = {false, true};
    cases.push_back({"writes refused in the middle (a read-only file)", s});
  }
  {
    Job s = three_files(joined({range(300, 349, 2), range(370, 420, 3), range(600, 660, 5)}));
    s.read_only = {false, true, false};
    cases.push_back({"scattered writes refused in the middle file", s});
    s.read_only = {true, false, true};
    cases.push_back({"scattered writes refused in the files at 2448", s});
  }
  const std::vector<RewriteTuning> tunings = {{},
                                              {.run_sectors = 256, .max_gap = 0},
                                              {.run_sectors = 1, .max_gap = 0},
                                              {.run_sectors = 1024, .max_gap = 1023},
                                              {.run_sectors = 7, .max_gap = 3}};
  for (const Case& c : cases) {
    for (RewriteRule rule : {RewriteRule::Regenerate, RewriteRule::FixCodes}) {
      const Outcome reference = run(c.job, rule, true);
      for (const RewriteTuning& tuning : tunings) {
        SCOPED_TRACE(std::string(c.name) + (rule == RewriteRule::Regenerate ? ", Regenerate, " : ", FixCodes, ") +
                     tuning_name(tuning));
        expect_same(run(c.job, rule, false, tuning), reference);
      }
    }
  }
}

// A stop ends the rewrite between runs: the sectors reported before it are
// rewritten as one by one would have, those after it untouched, none half
// done; and the question is asked about once a run, not once a sector.
TEST(Rewrite, AStopComesBetweenRunsAndLeavesNoSectorHalfDone) {
  struct Case {
    const char* name;
    Job job;
    int most_asks;  // for the whole rewrite, with no stop
  };
  std::vector<Case> cases;
  cases.push_back({"every sector", plain(1200, range(150, 1349)), 5});
  cases.push_back({"every other sector", plain(1200, range(150, 1349, 2)), 5});
  cases.push_back({"every third sector at 2448", plain(1200, range(150, 1349, 3), SUBCHANNEL_SECTOR_SIZE), 5});
  cases.push_back({"scattered on a disc of three files", three_files(range(150, 669, 2)), 4});
  cases.push_back({"sectors without codes, then outside", three_files(joined({range(350, 369), range(700, 1300)})), 4});
  for (Case& c : cases) {
    for (RewriteRule rule : {RewriteRule::Regenerate, RewriteRule::FixCodes}) {
      SCOPED_TRACE(std::string(c.name) + (rule == RewriteRule::Regenerate ? ", Regenerate" : ", FixCodes"));
      const Outcome whole = run(c.job, rule, false);
      EXPECT_EQ(whole.end, RewriteEnd::Completed);
      EXPECT_GE(whole.asked, 2);  // stops are tried in the middle, not only at the ends
      EXPECT_LE(whole.asked, c.most_asks);
      for (int stop = 0; stop < whole.asked; ++stop) {
        SCOPED_TRACE("stop at ask " + std::to_string(stop));
        Job stopped = c.job;
        stopped.stop_at_ask = stop;
        const Outcome out = run(stopped, rule, false);
        EXPECT_EQ(out.end, RewriteEnd::Stopped);
        EXPECT_EQ(out.asked, stop + 1);
        ASSERT_LT(out.reported, c.job.sectors.size());
        if (stop > 0) {
          EXPECT_GT(out.reported, 0u);
        }
        // The reference: the sectors that were reported, one by one, and no others.
        Job prefix = c.job;
        prefix.sectors.resize(out.reported);
        Outcome reference = run(prefix, rule, true);
        reference.end = RewriteEnd::Stopped;
        expect_same(out, reference);
      }
    }
  }
}

TEST(Rewrite, EachSectorOfAFailedRunGetsItsOwnResult) {
  // A short file: the run's whole sectors are rewritten, the ones past the end
  // are read errors and nothing is written there.
  Job s = plain(20, range(150, 179));
  s.extents[0].count = 30;
  const Outcome out = run(s, RewriteRule::Regenerate, false);
  ASSERT_EQ(out.done.size(), 30u);
  for (const auto& [n, r] : out.done) {
    if (n < 170) EXPECT_TRUE(r == RebuildResult::Regenerated || r == RebuildResult::EdcRegenerated) << n;
    else EXPECT_EQ(r, RebuildResult::ReadError) << n;
  }
  EXPECT_EQ(out.files[0].size(), 20u * 2352);

  // Nothing can be written: every sector says so and the file is as it was.
  Job ro = plain(40, range(150, 189));
  ro.read_only = {true};
  const Outcome refused = run(ro, RewriteRule::Regenerate, false);
  ASSERT_EQ(refused.done.size(), 40u);
  for (const auto& [n, r] : refused.done) EXPECT_EQ(r, RebuildResult::WriteError) << n;
  EXPECT_EQ(refused.written, 0);
  EXPECT_TRUE(refused.files[0] == ro.files[0]);
}

#ifndef _WIN32
// The process may not write past a byte in the middle of a run: the sectors
// before it are rewritten, the one it cuts and those after it are write errors,
// exactly as when each is written alone. When the byte lies in a sector that
// was not given (a gap the run stepped over, or a sector's subchannel bytes),
// the sector after it is the first to fail, and the gap keeps its bytes.
TEST(Rewrite, AFileSizeLimitInTheMiddleOfARunFailsTheSectorsItReaches) {
  struct Case {
    const char* name;
    int stride;
    std::vector<std::int64_t> sectors;
    std::int64_t limit;      // bytes the process may write up to
    std::int64_t first_bad;  // the first sector that fails
  };
  const std::int64_t k2448 = SUBCHANNEL_SECTOR_SIZE;
  const std::vector<Case> cases = {
      {"adjacent sectors, a limit inside sector 250", 2352, range(200, 320), 100 * 2352 + 1000, 250},
      {"every other sector, a limit inside sector 250", 2352, range(200, 320, 2), 100 * 2352 + 1000, 250},
      {"every other sector, a limit inside the gap at 251", 2352, range(200, 320, 2), 101 * 2352 + 1000, 252},
      {"at 2448, every third sector, a limit inside sector 248", 2448, range(200, 320, 3), 98 * k2448 + 1000, 248},
      {"at 2448, a limit in the subchannel of sector 250", 2448, range(200, 320), 100 * k2448 + 2400, 251},
  };
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(c.limit);
    // The image is made before the limit is set, and the limit set only around the rewrite.
    const Job s = plain(400, c.sectors, c.stride);
    std::vector<Outcome> outcomes;
    for (bool one_by_one : {true, false}) {
      std::vector<fs::path> paths{unique_path()};
      write_bytes(paths[0], s.files[0]);
      plat::FileHandle file = plat::open_exclusive(paths[0].string(), plat::Access::ReadWrite);
      ASSERT_NE(file, plat::kNoFile);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
      Outcome out;
      RewriteCallbacks callbacks;
      callbacks.done = [&](std::int64_t n, RebuildResult r) { out.done.emplace_back(n, r); };
      auto open = [file](std::size_t) { return file; };
      if (one_by_one) {
        for (std::int64_t n : s.sectors) rewrite_sectors(s.extents, {n}, RewriteRule::Regenerate, open, callbacks);
      } else {
        rewrite_sectors(s.extents, s.sectors, RewriteRule::Regenerate, open, callbacks);
      }
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
      plat::close_file(file);
      out.files.push_back(read_bytes(paths[0]));
      fs::remove(paths[0]);
      outcomes.push_back(out);
    }
    expect_same(outcomes[1], outcomes[0]);
    ASSERT_EQ(outcomes[1].done.size(), s.sectors.size());
    for (const auto& [n, r] : outcomes[1].done) EXPECT_EQ(r == RebuildResult::WriteError, n >= c.first_bad) << n;
    // Past the limit nothing changed; sectors not given are as they were.
    ASSERT_EQ(outcomes[1].files[0].size(), s.files[0].size());
    EXPECT_TRUE(std::equal(s.files[0].begin() + c.limit, s.files[0].end(), outcomes[1].files[0].begin() + c.limit));
    for (std::int64_t n = 150; n < 550; ++n) {
      if (std::find(s.sectors.begin(), s.sectors.end(), n) != s.sectors.end()) continue;
      const auto at = static_cast<std::ptrdiff_t>((n - 150) * c.stride);
      EXPECT_TRUE(
          std::equal(s.files[0].begin() + at, s.files[0].begin() + at + c.stride, outcomes[1].files[0].begin() + at))
          << "sector " << n << " was not given";
    }
  }
  sigaction(SIGXFSZ, &previous, nullptr);
}
#endif

}  // namespace
}  // namespace recoda
