// Images whose sectors are 2448 bytes apart (each followed by 96 bytes of
// subchannel data; disc/raw_format.h finds them): scanned and rewritten as the
// same sectors at 2352 bytes would be, numbered as they lie in the file, with
// the subchannel bytes never changed and a trailing part never read.
#include "raw_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image_mode.h"
#include "rewrite.h"
#include "scan.h"
#include "sector_fixtures.h"

namespace recoda {
namespace {

using disc::raw_image_extent;
using testing::make_sector;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSub = SUBCHANNEL_SECTOR_SIZE - RAW_SECTOR_SIZE;

// An image's sectors and the subchannel bytes that follow each in the 2448 layout.
struct Image {
  std::vector<RawSector> sectors;
  std::vector<std::array<std::uint8_t, kSub>> subchannel;

  Bytes bytes(int stride, std::size_t tail = 0) const {
    Bytes out;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      out.insert(out.end(), sectors[i].begin(), sectors[i].end());
      if (stride == SUBCHANNEL_SECTOR_SIZE) out.insert(out.end(), subchannel[i].begin(), subchannel[i].end());
    }
    // A tail shorter than a sector that still begins like one: read, it would be listed.
    for (std::size_t i = 0; i < tail; ++i) out.push_back(i < RAW_SECTOR_SIZE ? sectors[0][i] ^ (i == 100) : 0x77);
    return out;
  }
};

// Sectors of the given kinds, each with non-zero subchannel bytes; those at
// `stale` have their user data changed after their codes were made.
Image make_image(const std::vector<SectorKind>& kinds, const std::vector<std::size_t>& stale) {
  Image image;
  std::mt19937 rng(77);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    image.sectors.push_back(make_sector(kinds[i], static_cast<std::uint32_t>(i + 1)));
    std::array<std::uint8_t, kSub> sub;
    for (auto& b : sub) b = static_cast<std::uint8_t>(rng() | 1);
    image.subchannel.push_back(sub);
  }
  for (std::size_t i : stale) image.sectors[i][200] ^= 0xA5;
  return image;
}

std::vector<SectorKind> mode1(std::size_t n) { return std::vector<SectorKind>(n, SECTOR_MODE1); }

// Form 1 and Form 2 in turn, with a Form 2 sector holding no EDC now and then.
std::vector<SectorKind> mixed_mode2(std::size_t n) {
  std::vector<SectorKind> kinds;
  for (std::size_t i = 0; i < n; ++i) kinds.push_back(i % 3 == 1 ? SECTOR_MODE2_FORM2 : SECTOR_MODE2_FORM1);
  return kinds;
}

class TempFile {
 public:
  explicit TempFile(const Bytes& bytes) {
    static int counter = 0;
    path_ = fs::temp_directory_path() / ("recoda-format-test-" + std::to_string(++counter) + ".bin");
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string path() const { return path_.string(); }
  Bytes bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path path_;
};

// A scan's listing, as "<n> <info>" lines, and the numbers it reported progress for.
struct Listing {
  std::vector<std::string> bad;
  std::int64_t progressed = 0;
  std::int64_t last = 0;
  ScanResult result;
};

Listing scan_file(const TempFile& image, int stride, bool secure, bool form2, int workers) {
  plat::FileHandle f = plat::open_exclusive(image.path(), plat::Access::Read);
  EXPECT_NE(f, plat::kNoFile);
  ScanSettings settings;
  settings.fast_scanning = !secure;
  settings.fix_mode2_form2 = form2;
  Listing out;
  ScanCallbacks callbacks;
  callbacks.bad_sector = [&](std::int64_t n, SectorKind, std::string_view info) {
    out.bad.push_back(std::to_string(n) + " " + std::string(info));
  };
  callbacks.progress = [&](std::int64_t, std::int64_t last) {
    ++out.progressed;
    out.last = last;
  };
  ScanTuning tuning;
  tuning.workers = workers;
  tuning.block_sectors = 7;  // blocks end inside the image, at neither stride's multiple
  out.result = scan_extents({f}, {raw_image_extent(plat::file_size(f), stride)}, settings, callbacks, tuning);
  plat::close_file(f);
  return out;
}

struct Kind {
  const char* what;
  std::vector<SectorKind> kinds;
};

TEST(SubchannelImage, ScanListsWhatTheSameSectorsAt2352List) {
  // Stale sectors on both sides of 49 x 2448 = 51 x 2352, where a scan at the
  // wrong stride finds a sync again.
  const std::vector<std::size_t> stale = {0, 3, 48, 49, 50, 51, 52, 97, 98, 119};
  const Kind kinds[] = {{"Mode 1", mode1(120)}, {"mixed Mode 2", mixed_mode2(120)}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    const Image image = make_image(k.kinds, stale);
    TempFile plain(image.bytes(2352)), sub(image.bytes(2448, 2447));
    for (bool secure : {false, true}) {
      for (bool form2 : {false, true}) {
        for (int workers : {0, 3}) {
          SCOPED_TRACE(std::string(secure ? "secure" : "fast") + (form2 ? ", form 2" : "") + ", " +
                       std::to_string(workers) + " workers");
          const Listing want = scan_file(plain, 2352, secure, form2, workers);
          const Listing got = scan_file(sub, 2448, secure, form2, workers);
          EXPECT_FALSE(want.bad.empty());
          EXPECT_EQ(got.bad, want.bad);
          EXPECT_EQ(got.result.end, ScanEnd::Completed);
          EXPECT_EQ(got.progressed, 120) << "the trailing part is never examined";
          EXPECT_EQ(got.last, 269);
        }
      }
    }
  }
}

// Rewrites `sectors` of the image at `path` by `rule`; the results in order.
std::vector<RebuildResult> rewrite(const TempFile& image, int stride, const std::vector<std::int64_t>& sectors,
                                   RewriteRule rule) {
  plat::FileHandle f = plat::open_exclusive(image.path(), plat::Access::ReadWrite);
  EXPECT_NE(f, plat::kNoFile);
  std::vector<RebuildResult> results;
  RewriteCallbacks callbacks;
  callbacks.done = [&](std::int64_t, RebuildResult r) { results.push_back(r); };
  rewrite_sectors({raw_image_extent(plat::file_size(f), stride)}, sectors, rule, [f](std::size_t) { return f; },
                  callbacks);
  plat::close_file(f);
  return results;
}

// The 2448-byte image made from a 2352-byte one and the original subchannel bytes.
Bytes with_subchannel(const Bytes& plain, const Image& image, std::size_t tail_from) {
  Bytes out;
  for (std::size_t i = 0; i < image.sectors.size(); ++i) {
    out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(i * RAW_SECTOR_SIZE),
               plain.begin() + static_cast<std::ptrdiff_t>((i + 1) * RAW_SECTOR_SIZE));
    out.insert(out.end(), image.subchannel[i].begin(), image.subchannel[i].end());
  }
  const Bytes tail = image.bytes(2448, 2447);
  out.insert(out.end(), tail.begin() + static_cast<std::ptrdiff_t>(tail_from), tail.end());
  return out;
}

TEST(SubchannelImage, RewriteChangesTheSectorsAsAt2352AndNeverTheSubchannel) {
  const std::vector<std::size_t> stale = {1, 2, 48, 49, 50, 59};
  const std::vector<std::int64_t> sectors = {151, 152, 198, 199, 200, 209, 150, 155, 209, 210, 211, 149};
  const Kind kinds[] = {{"Mode 1", mode1(60)}, {"mixed Mode 2", mixed_mode2(60)}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    const Image image = make_image(k.kinds, stale);
    for (RewriteRule rule : {RewriteRule::Regenerate, RewriteRule::FixCodes}) {
      SCOPED_TRACE(rule == RewriteRule::Regenerate ? "regenerate" : "fix codes");
      TempFile plain(image.bytes(2352)), sub(image.bytes(2448, 2447));
      const std::vector<RebuildResult> want = rewrite(plain, 2352, sectors, rule);
      EXPECT_EQ(rewrite(sub, 2448, sectors, rule), want);
      // 210 lies in the trailing part, 211 past it: both outside, neither read.
      EXPECT_EQ(want[9], RebuildResult::OutsideImage);
      EXPECT_EQ(want[10], RebuildResult::OutsideImage);
      EXPECT_EQ(sub.bytes(), with_subchannel(plain.bytes(), image, 60 * 2448));
      EXPECT_TRUE(scan_file(sub, 2448, true, true, 2).bad.empty()) << "every stale sector was rewritten";
    }
  }
}

}  // namespace
}  // namespace recoda
