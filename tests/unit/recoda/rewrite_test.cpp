// The rewrite of listed sectors, which reads and writes runs of adjacent sectors
// at once, against the straightforward way: each sector rewritten on its own, in
// the order given (a rewrite of one sector never forms a run).

#include <gtest/gtest.h>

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

Bytes image_of(std::size_t sectors, std::size_t tail = 0, std::size_t first_index = 0) {
  Bytes bytes;
  for (std::size_t i = 0; i < sectors; ++i) {
    const RawSector s = sector_for(first_index + i);
    bytes.insert(bytes.end(), s.begin(), s.end());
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

std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> out;
  for (std::int64_t n = first; n <= last; ++n) out.push_back(n);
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
};

// Runs the rewrite on fresh copies of the files: all sectors in one call, or
// (`one_by_one`) one call per sector, which is the straightforward reference.
Outcome run(const Job& job, RewriteRule rule, bool one_by_one) {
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
  int asked = 0;
  RewriteCallbacks callbacks;
  callbacks.done = [&](std::int64_t n, RebuildResult r) { out.done.emplace_back(n, r); };
  callbacks.should_stop = [&] { return asked++ == job.stop_at_ask; };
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
    take(rewrite_sectors(job.extents, job.sectors, rule, open, callbacks));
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

// A plain image of `count` sectors (sectors 150 to count + 149).
Job plain(std::size_t count, std::vector<std::int64_t> sectors) {
  Job s;
  s.files = {image_of(count)};
  s.extents = {image_extent(static_cast<std::int64_t>(count) * 2352)};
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

TEST(Rewrite, RunsLeaveTheBytesAndResultsOfOneSectorAtATime) {
  struct Case {
    const char* name;
    Job job;
  };
  std::vector<Case> cases;
  cases.push_back({"every sector, several runs", plain(700, range(150, 849))});
  cases.push_back({"out of order, repeated, outside",
                   plain(400, {200, 199, 198, 150, 150, 151, 151, 152, 300, 301, 299, 300, 10000, 149, 152, 153})});
  cases.push_back({"runs broken by gaps and by the end of the image",
                   plain(400, joined({range(160, 170), range(172, 180), range(540, 560)}))});
  cases.push_back({"runs across extents and files", two_files(joined({range(430, 470), range(550, 565), range(150, 160)}))});
  {
    // The last run reaches past the whole sectors into a trailing part: its
    // read comes back short.
    Job s = plain(300, range(420, 454));
    s.files[0] = image_of(300, 1000);
    s.extents[0].count = 305;
    cases.push_back({"a run past the end of a short file", s});
  }
  {
    Job s = two_files(joined({range(440, 449), range(455, 480), range(150, 152)}));
    s.read_only = {false, true};
    cases.push_back({"writes refused in the middle (a read-only file)", s});
  }
  {
    Job s = plain(600, range(150, 749));
    s.stop_at_ask = 300;  // in the middle of the second run
    cases.push_back({"stopped in the middle of a run", s});
  }
  for (const Case& c : cases) {
    for (RewriteRule rule : {RewriteRule::Regenerate, RewriteRule::FixCodes}) {
      SCOPED_TRACE(std::string(c.name) + (rule == RewriteRule::Regenerate ? ", Regenerate" : ", FixCodes"));
      const Outcome reference = run(c.job, rule, true);
      const Outcome batched = run(c.job, rule, false);
      expect_same(batched, reference);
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
// The process may not write past a byte in the middle of a run (and of a
// sector): the sectors before it are rewritten, the one it cuts and those after
// it are write errors, exactly as when each is written alone.
TEST(Rewrite, AFileSizeLimitInTheMiddleOfARunFailsTheSectorsItReaches) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit limit = saved;
  limit.rlim_cur = 100 * 2352 + 1000;  // inside sector 250

  // The image is made before the limit is set, and the limit set only around the rewrite.
  const Job s = plain(400, range(200, 320));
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
  sigaction(SIGXFSZ, &previous, nullptr);
  expect_same(outcomes[1], outcomes[0]);
  ASSERT_EQ(outcomes[1].done.size(), 121u);
  EXPECT_NE(outcomes[1].done[49].second, RebuildResult::WriteError);  // sector 249
  for (std::size_t i = 50; i < outcomes[1].done.size(); ++i)
    EXPECT_EQ(outcomes[1].done[i].second, RebuildResult::WriteError) << outcomes[1].done[i].first;
}
#endif

}  // namespace
}  // namespace recoda
