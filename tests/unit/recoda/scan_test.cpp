/*
 * Builds disc images out of made sectors, writes them to temporary files and checks what scanning
 * them reports and what rebuilding their sectors writes. The two scan() helpers collect a scan's
 * callbacks into a Record, so that a test compares the whole sequence of sectors and messages,
 * order included. Mixed and Disc are the shared images: the first a plain row of sectors, the
 * second three files described by extents. The tests of the worker threads use ScanTuning, with a
 * hook run before a block, to force awkward orders of work, and expect what a scan without workers
 * gives. Numbering starts at 150, so sector i of a plain image, counted from 0, is number 150 + i.
 */
#include "scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "extents.h"
#include "image_mode.h"
#include "rewrite.h"
#include "sector_fixtures.h"
#include "temp_file.h"

namespace recoda {
namespace {

using testing::make_sector;
using testing::OpenFile;
using testing::TempFile;

// The tail is filler after the last whole sector. Callers here pass fewer than 2352 bytes of it,
// so it never makes up a sector of its own: 14 sectors with a tail of 1000 still count as 14.
std::vector<std::uint8_t> join(const std::vector<RawSector>& sectors, std::size_t tail = 0) {
  std::vector<std::uint8_t> bytes;
  for (const RawSector& s : sectors) bytes.insert(bytes.end(), s.begin(), s.end());
  bytes.insert(bytes.end(), tail, 0xEE);
  return bytes;
}

std::vector<std::uint8_t> as_bytes(const RawSector& s) { return {s.begin(), s.end()}; }

// Spoils only the first byte of the sync field. The mode byte and the stale codes stay, so a scan
// that went by the mode byte alone would list this sector.
RawSector audio_sector(std::uint32_t seed) {
  RawSector s = make_sector(SECTOR_MODE1, seed, false);
  s[0] = 0x5A;
  return s;
}

// What a scan reported, in the order it reported it.
struct Record {
  std::vector<std::string> bad;  // "<n> <info>"
  // Sector numbers in call order, so that a sector left out, repeated or out of place shows up in
  // a comparison with numbers().
  std::vector<std::int64_t> progress;
  std::int64_t progress_last = -1;  // the `last` of every progress call, when all agree
  bool last_agrees = true;
  ScanResult result;
};

// Tests name just the members they change. Designated initializers must follow the order of
// declaration, so moving a member here breaks the callers.
struct ScanRun {
  bool fast = true;
  bool form2 = false;
  ScanTuning tuning{};
  std::int64_t stop_after = -1;  // ask to stop once this sector is reported
  std::int64_t size = -1;        // image size to claim; -1: the file's own
};

// Scans one file as a plain image and records the callbacks. A size set in the run replaces the
// file's own, which lets a test claim sectors that the file does not hold.
Record scan(const TempFile& image, const ScanRun& run) {
  OpenFile file(image.path(), plat::Access::Read);
  // EXPECT and not ASSERT, because the fatal macros can only be used in functions that return
  // void.
  EXPECT_NE(file.get(), plat::kNoFile);
  ScanSettings settings;
  settings.fast_scanning = run.fast;
  settings.fix_mode2_form2 = run.form2;
  Record rec;
  bool stop = false;
  ScanCallbacks callbacks;
  callbacks.bad_sector = [&](std::int64_t n, SectorKind kind, std::string_view info) {
    EXPECT_EQ(info, found_text(kind));
    rec.bad.push_back(std::to_string(n) + " " + std::string(info));
  };
  callbacks.progress = [&](std::int64_t n, std::int64_t last) {
    rec.progress.push_back(n);
    // A progress_last of -1 means that no call has come yet. It cannot be mistaken for a real
    // value, since last_sector gives 149 even for an empty image.
    if (rec.progress_last != -1 && rec.progress_last != last) rec.last_agrees = false;
    rec.progress_last = last;
    // The flag goes up inside the progress call, when the sector is already recorded. The scan
    // learns of it when it next asks should_stop, so stop_after is the last sector expected in the
    // record.
    if (n == run.stop_after) stop = true;
  };
  callbacks.should_stop = [&] { return stop; };
  const std::int64_t size = run.size >= 0 ? run.size : plat::file_size(file.get());
  rec.result = scan_image(file.get(), size, settings, callbacks, run.tuning);
  return rec;
}

// Both ends are included, and a last below first gives an empty list; disc_progress relies on
// that.
std::vector<std::int64_t> numbers(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> out;
  for (std::int64_t n = first; n <= last; ++n) out.push_back(n);
  return out;
}

// ---- Numbering

TEST(SectorNumbering, OffsetsAndLastSectorAre64Bit) {
  EXPECT_EQ(sector_offset(150), 0);
  EXPECT_EQ(sector_offset(151), 2352);
  // Numbers below 150 lie before the image and give offset 0, not a negative one. An offset of 0
  // therefore does not prove that the number was a valid one.
  EXPECT_EQ(sector_offset(149), 0);
  EXPECT_EQ(sector_offset(-7), 0);
  EXPECT_EQ(sector_offset(150 + 2000000), 2000000LL * 2352);  // past 4 GiB
  // The last sector is the count of whole sectors plus 149: 2353 bytes hold one, so 150, and 23520
  // + 2351 bytes hold ten, so 159. With no whole sector the answer is 149, one before the first.
  const struct {
    std::int64_t size, last;
  } cases[] = {{0, 149},         {1, 149},         {2351, 149},
               {2352, 150},      {2353, 150},      {2352 * 10, 159},
               {2352 * 10 + 2351, 159}, {5LL << 30, (5LL << 30) / 2352 + 149}};
  for (auto c : cases) EXPECT_EQ(last_sector(c.size), c.last) << c.size;
}

// ---- Mode detection

TEST(ModeDetection, OnlyTheSyncFieldAndModeByteDecide) {
  const RawSector mode1 = make_sector(SECTOR_MODE1, 1);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    ImageMode want;
  };
  // Takes the sector by value, so the shared mode1 stays as it was made for the cases after it.
  auto changed = [](RawSector s, std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    for (auto [at, value] : bytes) s[at] = value;
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  RawSector odd_mode2 = make_sector(SECTOR_MODE2_FORM1, 2);
  odd_mode2[18] = 0x00, odd_mode2[20] = 0x77;  // no submode bits, unequal copies
  // Sixteen bytes are the least that can be decided: 12 of sync, 3 of address and the mode byte at
  // offset 15. With fifteen the mode byte is missing and the answer is unsupported.
  const std::vector<Case> cases = {
      {"Mode 1", as_bytes(mode1), IMAGE_MODE1},
      {"Mode 2 Form 1", as_bytes(make_sector(SECTOR_MODE2_FORM1, 3)), IMAGE_MODE2},
      {"Mode 2 Form 2", as_bytes(make_sector(SECTOR_MODE2_FORM2, 4)), IMAGE_MODE2},
      {"Mode 2 with any subheader", as_bytes(odd_mode2), IMAGE_MODE2},
      {"mode byte 0", changed(mode1, {{15, 0}}), IMAGE_UNSUPPORTED},
      {"mode byte 3", changed(mode1, {{15, 3}}), IMAGE_UNSUPPORTED},
      {"audio", as_bytes(audio_sector(5)), IMAGE_UNSUPPORTED},
      {"user data only", std::vector<std::uint8_t>(mode1.begin() + 16, mode1.begin() + 2064), IMAGE_UNSUPPORTED},
      {"address bytes changed", changed(mode1, {{12, 0xFF}, {13, 0x99}, {14, 0x00}}), IMAGE_MODE1},
      {"everything after the mode byte changed", changed(mode1, {{16, 0xC3}, {2351, 0x00}}), IMAGE_MODE1},
      {"sixteen bytes", std::vector<std::uint8_t>(mode1.begin(), mode1.begin() + 16), IMAGE_MODE1},
      {"fifteen bytes", std::vector<std::uint8_t>(mode1.begin(), mode1.begin() + 15), IMAGE_UNSUPPORTED},
      {"empty", {}, IMAGE_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    // For the empty case data() may be null, so the size has to be looked at before the bytes.
    EXPECT_EQ(detect_image_mode(c.bytes.data(), c.bytes.size()), c.want) << c.what;
    TempFile image(c.bytes);
    OpenFile file(image.path(), plat::Access::Read);
    ASSERT_NE(file.get(), plat::kNoFile);
    EXPECT_EQ(detect_image_mode(file.get()), c.want) << c.what << ", from a file";
  }
}

// ---- Scanning

TEST(Scan, ExaminesEveryWholeSectorOnceInOrderAndNeverTheTail) {
  std::vector<RawSector> sectors;
  // Sectors with right codes, Mode 2 Form 1 at even indexes and Mode 1 at odd ones. Nothing but
  // the tail could therefore add a line to the bad list.
  for (std::uint32_t i = 0; i < 9; ++i) sectors.push_back(make_sector(i % 2 ? SECTOR_MODE1 : SECTOR_MODE2_FORM1, i));
  for (std::size_t tail : {std::size_t{0}, std::size_t{1}, std::size_t{2351}}) {
    // The tail would be a bad Mode 1 sector if it were ever taken for one.
    std::vector<std::uint8_t> bytes = join(sectors);
    const RawSector bad = make_sector(SECTOR_MODE1, 77, false);
    bytes.insert(bytes.end(), bad.begin(), bad.begin() + static_cast<std::ptrdiff_t>(tail));
    TempFile image(bytes);
    // Full checks with Form 2 included are the settings that list the most, so an empty bad list
    // says more here than it would with fast scanning.
    const Record rec = scan(image, {.fast = false, .form2 = true});
    EXPECT_EQ(rec.result.end, ScanEnd::Completed);
    EXPECT_EQ(rec.result.last, 158);
    EXPECT_EQ(rec.result.examined, 9);
    EXPECT_EQ(rec.progress, numbers(150, 158)) << "tail " << tail;
    EXPECT_EQ(rec.progress_last, 158);
    EXPECT_TRUE(rec.last_agrees);
    EXPECT_TRUE(rec.bad.empty());
  }
}

TEST(Scan, OneSectorImageHasOneProgressStep) {
  TempFile image(join({make_sector(SECTOR_MODE1, 1, false)}));
  // The defaults are fast scanning with Form 2 left out; a Mode 1 sector with stale codes is
  // listed even so.
  const Record rec = scan(image, {});
  EXPECT_EQ(rec.progress, numbers(150, 150));
  EXPECT_EQ(rec.progress_last, 150);
  EXPECT_EQ(rec.bad, std::vector<std::string>{"150 Mode 1 sector found"});
}

TEST(Scan, ImageShorterThanASectorHasNothingToExamine) {
  const RawSector bad = make_sector(SECTOR_MODE1, 2, false);
  // Nothing at all, just enough for the sync field and mode byte to be recognised, and one byte
  // short of a sector. The second could tempt a scan that goes by the header before it looks at
  // the length.
  for (std::size_t size : {std::size_t{0}, std::size_t{16}, std::size_t{2351}}) {
    TempFile image(std::vector<std::uint8_t>(bad.begin(), bad.begin() + static_cast<std::ptrdiff_t>(size)));
    const Record rec = scan(image, {.fast = false, .form2 = true});
    EXPECT_EQ(rec.result.end, ScanEnd::Completed);
    EXPECT_EQ(rec.result.last, 149);
    EXPECT_EQ(rec.result.examined, 0);
    EXPECT_TRUE(rec.progress.empty());
    EXPECT_TRUE(rec.bad.empty());
  }
}

// An image with one sector for each way a sector can be, numbered from 150.
struct Mixed {
  std::vector<RawSector> sectors;
  // Most entries begin with right codes and then have one byte changed, so that a single check
  // fails. The comma expressions run from left to right (make, spoil, add), and add copies the
  // sector, so s can be used again.
  Mixed() {
    auto add = [&](RawSector s) { sectors.push_back(s); };
    RawSector s;
    add(make_sector(SECTOR_MODE1, 10));                       // 150 good
    s = make_sector(SECTOR_MODE1, 11), s[500] ^= 1, add(s);   // 151 data changed
    // Byte 2100 lies in the parity behind the EDC field, as does byte 2351 of sector 155. The EDC
    // still fits the data in both, so only a scan that also checks the ECC finds them.
    s = make_sector(SECTOR_MODE1, 12), s[2100] ^= 1, add(s);  // 152 P wrong only
    add(make_sector(SECTOR_MODE2_FORM1, 13));                 // 153 good
    s = make_sector(SECTOR_MODE2_FORM1, 14), s[30] ^= 4, add(s);     // 154 data changed
    s = make_sector(SECTOR_MODE2_FORM1, 15), s[2351] ^= 4, add(s);   // 155 Q wrong only
    add(make_sector(SECTOR_MODE2_FORM2, 16));                        // 156 good
    s = make_sector(SECTOR_MODE2_FORM2, 17), s[1000] ^= 8, add(s);   // 157 data changed
    s = make_sector(SECTOR_MODE2_FORM2, 18, false);                  // 158 no EDC, any data
    std::memset(s.data() + FORM2_EDC_OFFSET, 0, 4), add(s);
    // Sectors 159 to 162 carry stale codes as well and would be listed if they were taken for a
    // kind that can be checked. Their absence from the expected lists shows that they are passed
    // over.
    add(audio_sector(19));                                           // 159 audio
    s = make_sector(SECTOR_MODE1, 20, false), s[15] = 0, add(s);     // 160 Mode 0
    s = make_sector(SECTOR_MODE2_FORM1, 21, false), s[21] ^= 1, add(s);  // 161 unequal subheaders
    // Both copies of the submode byte are set alike. Unlike in 161 the two copies agree, and it is
    // the value itself that leaves the sector without a form.
    s = make_sector(SECTOR_MODE2_FORM1, 22, false), s[18] = s[22] = 0x01, add(s);  // 162 no form bits
    s = make_sector(SECTOR_MODE1, 23), s[2064] ^= 0x80, add(s);                    // 163 EDC wrong
  }
};

TEST(Scan, ListsWhatEachModeChecksInSectorOrder) {
  TempFile image(join(Mixed().sectors));
  // The two settings act independently, hence four cases. Fast scanning drops 152 and 155, where
  // only parity is wrong, and Form 2 checking adds 157.
  const struct {
    bool fast, form2;
    std::vector<std::string> want;
  } cases[] = {
      {true, false, {"151 Mode 1 sector found", "154 Mode 2 form 1 sector found", "163 Mode 1 sector found"}},
      {true, true,
       {"151 Mode 1 sector found", "154 Mode 2 form 1 sector found", "157 Mode 2 form 2 sector found",
        "163 Mode 1 sector found"}},
      {false, false,
       {"151 Mode 1 sector found", "152 Mode 1 sector found", "154 Mode 2 form 1 sector found",
        "155 Mode 2 form 1 sector found", "163 Mode 1 sector found"}},
      {false, true,
       {"151 Mode 1 sector found", "152 Mode 1 sector found", "154 Mode 2 form 1 sector found",
        "155 Mode 2 form 1 sector found", "157 Mode 2 form 2 sector found", "163 Mode 1 sector found"}},
  };
  for (const auto& c : cases) {
    const Record rec = scan(image, {.fast = c.fast, .form2 = c.form2});
    EXPECT_EQ(rec.bad, c.want) << "fast " << c.fast << ", form 2 " << c.form2;
    // Progress counts sectors that have nothing to check too, such as the audio sector 159, so it
    // runs without a gap through all fourteen.
    EXPECT_EQ(rec.progress, numbers(150, 163));
    EXPECT_EQ(rec.result.end, ScanEnd::Completed);
  }
}

TEST(Scan, HowTheWorkIsSpreadNeverChangesWhatIsReported) {
  std::vector<RawSector> sectors;
  for (int round = 0; round < 5; ++round)
    for (const RawSector& s : Mixed().sectors) sectors.push_back(s);
  TempFile image(join(sectors, 100));
  // The reference is the plainest schedule: no worker threads and one sector at a time.
  const Record want = scan(image, {.fast = false, .form2 = true, .tuning = {.workers = 0, .block_sectors = 1}});
  // With these settings six of the fourteen sectors in Mixed are listed, and five rounds of them
  // make 30. The check keeps the comparisons below from passing on empty lists.
  ASSERT_EQ(want.bad.size(), 30u);
  for (int workers : {0, 1, 2, 3, 8}) {
    // The image has 70 sectors. Blocks of 3 leave a single sector for the last block, and a block
    // of 128 holds the whole image, so that several workers have one block between them.
    for (int block : {1, 3, 128}) {
      const Record rec = scan(image, {.fast = false, .form2 = true, .tuning = {.workers = workers, .block_sectors = block}});
      EXPECT_EQ(rec.bad, want.bad) << workers << " workers, blocks of " << block;
      EXPECT_EQ(rec.progress, want.progress) << workers << " workers, blocks of " << block;
    }
  }
}

TEST(Scan, StopRequestEndsBeforeTheNextSectorAndKeepsWhatWasFound) {
  TempFile image(join(Mixed().sectors));
  for (int workers : {0, 2}) {
    // Sector 154 is the fifth, so with blocks of four the stop does not fall on the end of a
    // block. Sector 155 is bad too under these settings, and a stop taken one sector late would
    // show in both lists.
    const Record rec = scan(image, {.fast = false, .tuning = {.workers = workers, .block_sectors = 4}, .stop_after = 154});
    EXPECT_EQ(rec.result.end, ScanEnd::Stopped);
    EXPECT_EQ(rec.progress, numbers(150, 154));
    EXPECT_EQ(rec.bad, (std::vector<std::string>{"151 Mode 1 sector found", "152 Mode 1 sector found",
                                                 "154 Mode 2 form 1 sector found"}));
  }
}

TEST(Scan, StopRequestBeforeTheFirstSectorExaminesNothing) {
  TempFile image(join(Mixed().sectors));
  OpenFile file(image.path(), plat::Access::Read);
  ScanSettings settings;
  int progress = 0;
  ScanCallbacks callbacks;
  callbacks.progress = [&](std::int64_t, std::int64_t) { ++progress; };
  // Says yes from the first question on, so the scan has to ask before it reports sector 150 and
  // not only between sectors.
  callbacks.should_stop = [] { return true; };
  const ScanResult r = scan_image(file.get(), plat::file_size(file.get()), settings, callbacks);
  EXPECT_EQ(r.end, ScanEnd::Stopped);
  EXPECT_EQ(progress, 0);
}

TEST(Scan, ReadErrorEndsTheScanAfterReportingEverySectorBeforeIt) {
  // The image claims three more sectors than the file holds, as when it shrinks under a scan.
  const auto sectors = Mixed().sectors;
  TempFile image(join(sectors, 1000));
  // 14 sectors and 3 more claimed make 17, numbers 150 to 166. The file has only 1000 bytes of
  // sector 164, so that read comes back short and must count as an error, not as a sector to
  // check.
  const std::int64_t claimed = static_cast<std::int64_t>((sectors.size() + 3) * RAW_SECTOR_SIZE);
  for (int workers : {0, 2}) {
    const Record rec = scan(image, {.tuning = {.workers = workers, .block_sectors = 5}, .size = claimed});
    EXPECT_EQ(rec.result.end, ScanEnd::ReadError);
    EXPECT_EQ(rec.result.error_sector, 164);
    EXPECT_EQ(rec.result.last, 166);
    EXPECT_EQ(rec.progress, numbers(150, 163));
    // These are 151, 154 and 163, what fast scanning without Form 2 finds in Mixed. Number 163 is
    // the last sector before the error, so what was found right up to it has to be kept.
    EXPECT_EQ(rec.bad.size(), 3u);
  }
}

TEST(Scan, SettingsAreReadForEverySector) {
  std::vector<RawSector> sectors;
  for (std::uint32_t i = 0; i < 6; ++i) {
    RawSector s = make_sector(SECTOR_MODE2_FORM2, i);
    s[100] ^= 1;
    sectors.push_back(s);
  }
  TempFile image(join(sectors));
  OpenFile file(image.path(), plat::Access::Read);
  ScanSettings settings;
  std::vector<std::int64_t> bad;
  ScanCallbacks callbacks;
  callbacks.bad_sector = [&](std::int64_t n, SectorKind, std::string_view) { bad.push_back(n); };
  // The flag changes in the caller's own settings while the scan runs, which works only if the
  // scan looks at that object and not at a copy made at the start. It turns on as 152 is reported,
  // too late for 152 itself, so 153 is the first one listed.
  callbacks.progress = [&](std::int64_t n, std::int64_t) { settings.fix_mode2_form2 = n >= 152; };
  // No workers and blocks of one sector keep each check behind the progress call of the sector
  // before it. The expected numbers depend on that order.
  scan_image(file.get(), plat::file_size(file.get()), settings, callbacks, {.workers = 0, .block_sectors = 1});
  EXPECT_EQ(bad, numbers(153, 155));
}

TEST(Scan, ImagePast2GiBIsScannedWhole) {
  // Sparse: zeros (no sync, so never checked) up to two bad sectors past 2 GiB.
  const std::int64_t sectors = (std::int64_t{1} << 31) / 2352 + 3;
  std::vector<std::uint8_t> tail = join({make_sector(SECTOR_MODE1, 1, false), make_sector(SECTOR_MODE2_FORM1, 2, false)});
  // The arguments are the size of the file, the offset of the written bytes and those bytes. With
  // 913048 sectors the two bad ones start at 913046 * 2352 = 2147484192, just over 2^31, where a
  // signed 32-bit offset would have overflowed.
  TempFile image(sectors * 2352, (sectors - 2) * 2352, tail);
  const Record rec = scan(image, {});
  EXPECT_EQ(rec.result.end, ScanEnd::Completed);
  EXPECT_EQ(rec.result.examined, sectors);
  // The bad sectors have indexes sectors - 2 and sectors - 1. Adding 150 gives the numbers sectors
  // + 148 and sectors + 149.
  EXPECT_EQ(rec.bad, (std::vector<std::string>{std::to_string(sectors + 148) + " Mode 1 sector found",
                                               std::to_string(sectors + 149) + " Mode 2 form 1 sector found"}));
}

// ---- Scanning extents and the threads' order of work

// A disc of three files whose extents take every path through the scan: a
// Mode 1 track holding a Form 1 and an audio sector, an audio track, a Mode 2
// track after it in the same file holding a Mode 1 sector, and a plain track of
// 2448-byte records (96 bytes of subchannel after each sector) behind a header.
struct Disc {
  std::vector<std::unique_ptr<TempFile>> files;
  // Each extent's file member is an index into files, so the two vectors have to be filled in
  // step.
  std::vector<disc::Extent> extents;

  // cut_from_second takes that many bytes off the end of the second file while the extents go on
  // claiming them. A scan then meets a failed read inside a track.
  explicit Disc(std::size_t cut_from_second = 0) {
    // Flips one bit of user data under codes that were right. The EDC no longer fits, so even fast
    // scanning finds the sector if the track's filter lets it through.
    auto changed = [](SectorKind kind, std::uint32_t seed) {
      RawSector s = make_sector(kind, seed);
      s[kind == SECTOR_MODE1 ? 600 : 700] ^= 0x10;
      return s;
    };
    // 150-155: Mode 1 track.
    files.push_back(std::make_unique<TempFile>(join({make_sector(SECTOR_MODE1, 1), changed(SECTOR_MODE1, 2),
                                                     changed(SECTOR_MODE2_FORM1, 3), audio_sector(4),
                                                     changed(SECTOR_MODE1, 5), make_sector(SECTOR_MODE1, 6)})));
    // 151 and 154 are the ones to be listed. 152 has bad data too, but it is a Form 1 sector and
    // does not pass the filter of a Mode 1 track.
    extents.push_back({.file = 0, .offset = 0, .first = 150, .count = 6, .kind = disc::TrackKind::Mode1});
    // 156-159: audio, then 160-164: Mode 2 track, both in the second file.
    std::vector<std::uint8_t> second =
        join({audio_sector(7), audio_sector(8), changed(SECTOR_MODE1, 9), audio_sector(10),
              changed(SECTOR_MODE2_FORM1, 11), changed(SECTOR_MODE1, 12), changed(SECTOR_MODE2_FORM2, 13),
              make_sector(SECTOR_MODE2_FORM2, 14), changed(SECTOR_MODE2_FORM1, 15)});
    second.resize(second.size() - cut_from_second);
    files.push_back(std::make_unique<TempFile>(second));
    // 158 is a spoilt Mode 1 sector inside the audio track. It would be listed if the track were
    // scanned, so it shows that the whole extent is skipped.
    extents.push_back({.file = 1, .offset = 0, .first = 156, .count = 4, .kind = disc::TrackKind::Audio});
    // 160 and 164 are listed, and 162 joins them when Form 2 is checked. The spoilt Mode 1 sector
    // 161 is left out by the track's filter.
    extents.push_back({.file = 1, .offset = 4 * 2352, .first = 160, .count = 5, .kind = disc::TrackKind::Mode2});
    // 165-168: 2448-byte records 100 bytes into the third file.
    std::vector<std::uint8_t> third(100, 0xEE);
    for (const RawSector& r : {changed(SECTOR_MODE1, 16), make_sector(SECTOR_MODE2_FORM1, 17),
                               changed(SECTOR_MODE2_FORM1, 18), changed(SECTOR_MODE1, 19)}) {
      third.insert(third.end(), r.begin(), r.end());
      third.insert(third.end(), 96, 0x00);  // a sync field's first byte, never taken for one
    }
    files.push_back(std::make_unique<TempFile>(third));
    // With no kind given, Mode 1 and Form 1 sectors are both checked here. Sector 167 starts at
    // 100 + 2 * 2448 = 4996; stepping by 2352 would miss every sync field after the first.
    extents.push_back({.file = 2, .offset = 100, .first = 165, .count = 4, .sector_size = 2448});
  }
};

// Makes blocks finish out of order: the worker threads (never the caller's)
// take a different while over each block.
std::function<void(std::int64_t)> uneven_workers() {
  // The caller is whichever thread makes the hook, so the hook has to be made on the thread that
  // starts the scan.
  const std::thread::id caller = std::this_thread::get_id();
  return [caller](std::int64_t block) {
    // Blocks 0 to 4 wait 0, 600, 1200, 300 and 900 microseconds. Block 3 can thus be done before
    // blocks 1 and 2 when different workers hold them.
    if (std::this_thread::get_id() != caller)
      std::this_thread::sleep_for(std::chrono::microseconds(300 * ((block * 7) % 5)));
  };
}

// Holds the first block each worker thread takes until release() or until the
// guard's time runs out: a worker that another process has pushed off its
// processor for as long as the scan lasts. The caller's thread, before its
// first block, waits until a worker is held, so that one always is.
class HeldWorkers {
 public:
  // Call this on the thread that will run the scan, and use at least one worker: with none, the
  // caller's first block waits out the 30 seconds and sets timed_out_. The hook keeps a pointer to
  // this object, which must outlive its use.
  std::function<void(std::int64_t)> hook() {
    const std::thread::id caller = std::this_thread::get_id();
    return [this, caller](std::int64_t) {
      thread_local int seen_by = 0;  // an id, not an address: the next one may lie where this one did
      if (seen_by == id_) return;    // only each thread's first block
      seen_by = id_;
      std::unique_lock<std::mutex> lock(mutex_);
      // A worker counts itself, wakes the caller and then waits for release(); the caller only
      // waits for that count. wait_for gives up the mutex while it sleeps, so neither blocks the
      // other. It returns false if the condition is still unmet after 30 seconds, which turns a
      // scan stuck on a held worker into a failed check and not a hang.
      const bool in_time = std::this_thread::get_id() == caller
                               ? changed_.wait_for(lock, std::chrono::seconds(30), [&] { return holding_ > 0; })
                               : (++holding_, changed_.notify_all(),
                                  changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; }));
      if (!in_time) timed_out_ = true;
    };
  }
  // The flag is set under the mutex, so a worker between testing it and falling asleep cannot miss
  // the wake-up. It stays set, and a worker that comes later passes without waiting.
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  int holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return holding_;
  }
  bool timed_out() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timed_out_;
  }

 private:
  static inline std::atomic<int> made_{0};
  // Ids start at 1, so the 0 that each thread begins with matches no object, and a thread is held
  // anew for every HeldWorkers it meets.
  const int id_ = ++made_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false, timed_out_ = false;
  // Only ever counts up. After a scan it tells how many workers were held in all, not how many
  // still are.
  int holding_ = 0;
};

struct DiscRun {
  bool form2 = false;
  ScanTuning tuning{};
  std::int64_t stop_after = -1;                        // ask to stop once this sector is reported
  std::function<void(std::int64_t)> on_progress = {};  // after each progress call
};

// Scans the files of a Disc through its extents. It opens the files in the order of disc.files,
// because the extents refer to them by index.
Record scan(const Disc& disc, const DiscRun& run) {
  // Owns the open files until the function returns; the vector of handles passed to the scan is
  // only a view of them.
  std::vector<std::unique_ptr<OpenFile>> open;
  std::vector<plat::FileHandle> files;
  for (const auto& f : disc.files) {
    open.push_back(std::make_unique<OpenFile>(f->path(), plat::Access::Read));
    EXPECT_NE(open.back()->get(), plat::kNoFile);
    files.push_back(open.back()->get());
  }
  ScanSettings settings;
  settings.fix_mode2_form2 = run.form2;
  Record rec;
  bool stop = false;
  ScanCallbacks callbacks;
  callbacks.bad_sector = [&](std::int64_t n, SectorKind kind, std::string_view info) {
    EXPECT_EQ(info, found_text(kind));
    rec.bad.push_back(std::to_string(n) + " " + std::string(info));
  };
  callbacks.progress = [&](std::int64_t n, std::int64_t last) {
    EXPECT_FALSE(stop) << "sector " << n << " reported after the stop request";
    rec.progress.push_back(n);
    if (rec.progress_last != -1 && rec.progress_last != last) rec.last_agrees = false;
    rec.progress_last = last;
    if (n == run.stop_after) stop = true;
    // Runs after the stop flag is set, so a test that releases its workers at the stop sector does
    // so with the stop already requested.
    if (run.on_progress) run.on_progress(n);
  };
  callbacks.should_stop = [&] { return stop; };
  rec.result = scan_extents(files, disc.extents, settings, callbacks, run.tuning);
  return rec;
}

// The sectors a scan of Disc reports up to a given one. The audio track, 156 to 159, is left out:
// up to 161 gives 150 to 155, 160 and 161, while up to 154 leaves the second part empty.
std::vector<std::int64_t> disc_progress(std::int64_t to) {
  std::vector<std::int64_t> out = numbers(150, std::min<std::int64_t>(to, 155));
  for (std::int64_t n : numbers(160, to)) out.push_back(n);
  return out;
}

// What a scan without Form 2 lists, in sector order. Changing a sector in Disc means changing this
// list as well.
const std::vector<std::string> kDiscFound = {
    "151 Mode 1 sector found",        "154 Mode 1 sector found", "160 Mode 2 form 1 sector found",
    "164 Mode 2 form 1 sector found", "165 Mode 1 sector found", "167 Mode 2 form 1 sector found",
    "168 Mode 1 sector found"};

TEST(ScanExtents, ChecksWhatEachTracksFilterTakesAndSkipsTracksWithoutCodes) {
  const Disc disc;
  for (bool form2 : {false, true}) {
    const Record rec = scan(disc, {.form2 = form2, .tuning = {.workers = 0}});
    std::vector<std::string> want = kDiscFound;
    // Position 3 lies between the lines for 160 and 164, which keeps the list in sector order.
    if (form2) want.insert(want.begin() + 3, "162 Mode 2 form 2 sector found");
    EXPECT_EQ(rec.bad, want) << "form 2 " << form2;
    EXPECT_EQ(rec.progress, disc_progress(168));
    EXPECT_EQ(rec.progress_last, 168);
    EXPECT_TRUE(rec.last_agrees);
    EXPECT_EQ(rec.result.end, ScanEnd::Completed);
    // Six sectors of the first track, five of the Mode 2 track and four of the last; the four
    // audio sectors do not count as examined.
    EXPECT_EQ(rec.result.examined, 15);
    EXPECT_EQ(rec.result.last, 168);
  }
}

TEST(ScanExtents, BlocksFinishingOutOfOrderAreReportedInOrder) {
  const Disc disc;
  const Record want = scan(disc, {.form2 = true, .tuning = {.workers = 0}});
  for (int workers : {1, 3, 8}) {
    for (int block : {1, 2, 5}) {
      const Record rec =
          scan(disc, {.form2 = true, .tuning = {.workers = workers, .block_sectors = block, .before_block = uneven_workers()}});
      EXPECT_EQ(rec.bad, want.bad) << workers << " workers, blocks of " << block;
      EXPECT_EQ(rec.progress, want.progress) << workers << " workers, blocks of " << block;
      EXPECT_EQ(rec.result.end, ScanEnd::Completed);
    }
  }
}

TEST(ScanExtents, WorkerThatNeverFinishesItsBlockHoldsNothingUp) {
  const Disc disc;
  for (int workers : {1, 3}) {
    HeldWorkers held;
    const Record rec = scan(disc, {.tuning = {.workers = workers, .block_sectors = 1, .before_block = held.hook()},
                                   .on_progress = [&](std::int64_t n) {
                                     // The workers are let go only once the last sector is
                                     // reported. By then the blocks they hold must have been
                                     // checked by some other thread, or the scan could not have
                                     // come this far.
                                     if (n == 168) held.release();
                                   }});
    EXPECT_FALSE(held.timed_out()) << workers << " workers: the scan waited for a held worker";
    // Without a held worker the test would pass and prove nothing.
    EXPECT_GT(held.holding(), 0) << workers << " workers";
    EXPECT_EQ(rec.bad, kDiscFound) << workers << " workers";
    EXPECT_EQ(rec.progress, disc_progress(168)) << workers << " workers";
    EXPECT_EQ(rec.result.end, ScanEnd::Completed);
  }
}

TEST(ScanExtents, NothingIsReportedPastAStopWhateverTheWorkersHaveDone) {
  const Disc disc;
  // One or two stops in each of the three files. 154 is a listed sector, so its own line has to be
  // there although the stop is requested on it.
  for (std::int64_t stop_after : {150, 154, 161, 166}) {
    for (int workers : {1, 3}) {
      for (bool hold : {false, true}) {
        HeldWorkers held;
        DiscRun run{.tuning = {.workers = workers, .block_sectors = 2, .before_block = uneven_workers()},
                    .stop_after = stop_after};
        if (hold) {
          run.tuning.before_block = held.hook();
          run.on_progress = [&](std::int64_t n) {
            if (n == stop_after) held.release();
          };
        }
        const Record rec = scan(disc, run);
        EXPECT_EQ(rec.result.end, ScanEnd::Stopped);
        EXPECT_EQ(rec.progress, disc_progress(stop_after)) << "stop at " << stop_after << ", " << workers << " workers";
        // Sectors that workers have checked ahead of the stop do not count as examined; only
        // reported ones do.
        EXPECT_EQ(rec.result.examined, static_cast<std::int64_t>(rec.progress.size()));
        std::vector<std::string> want;
        // stoll reads the number at the start of the line and ends at the space, so the text after
        // it does no harm.
        for (const std::string& line : kDiscFound)
          if (std::stoll(line) <= stop_after) want.push_back(line);
        EXPECT_EQ(rec.bad, want) << "stop at " << stop_after << ", " << workers << " workers";
        EXPECT_FALSE(held.timed_out());
      }
    }
  }
}

TEST(ScanExtents, ReadErrorMidwayEndsAtTheSectorAndFileAtFault) {
  // The second file lacks the last two sectors of its Mode 2 track: 163 cannot
  // be read whole, though the third file's sectors after it can.
  const Disc disc(2 * 2352 - 10);
  for (int workers : {0, 1, 3, 8}) {
    for (int block : {1, 3, 128}) {
      const Record rec =
          scan(disc, {.tuning = {.workers = workers, .block_sectors = block, .before_block = uneven_workers()}});
      EXPECT_EQ(rec.result.end, ScanEnd::ReadError) << workers << " workers, blocks of " << block;
      // The cut of 4694 bytes leaves 16474 in the second file: seven whole sectors, 156 to 162,
      // and 10 bytes of 163. Whatever workers have read from the third file, the error must be the
      // first one in sector order.
      EXPECT_EQ(rec.result.error_sector, 163);
      EXPECT_EQ(rec.result.error_file, 1u);
      EXPECT_EQ(rec.result.last, 168);
      EXPECT_EQ(rec.progress, disc_progress(162)) << workers << " workers, blocks of " << block;
      EXPECT_EQ(rec.bad, (std::vector<std::string>{"151 Mode 1 sector found", "154 Mode 1 sector found",
                                                   "160 Mode 2 form 1 sector found"}));
    }
  }
}

// ---- Rebuilding

TEST(Rebuild, RewritesEachKindInPlaceWithItsText) {
  const auto sectors = Mixed().sectors;
  TempFile image(join(sectors, 7));
  const std::vector<std::uint8_t> before = image.bytes();
  // The result tells which codes the kind of sector has: Form 2 has an EDC but no ECC. Audio
  // sector 159 also gives Regenerated, although the comparison further down shows its bytes
  // unchanged.
  const struct {
    std::int64_t n;
    RebuildResult want;
  } cases[] = {
      {150, RebuildResult::Regenerated},    {151, RebuildResult::Regenerated}, {152, RebuildResult::Regenerated},
      {153, RebuildResult::Regenerated},    {154, RebuildResult::Regenerated}, {155, RebuildResult::Regenerated},
      {156, RebuildResult::EdcRegenerated}, {157, RebuildResult::EdcRegenerated},
      {158, RebuildResult::EdcRegenerated},  // no EDC: written back as it was
      {159, RebuildResult::Regenerated},    {160, RebuildResult::Regenerated}, {161, RebuildResult::Regenerated},
      {162, RebuildResult::Regenerated},    {163, RebuildResult::Regenerated},
  };
  {
    OpenFile file(image.path(), plat::Access::ReadWrite);
    ASSERT_NE(file.get(), plat::kNoFile);
    for (auto c : cases) EXPECT_EQ(rebuild_sector(file.get(), plat::file_size(file.get()), c.n), c.want) << c.n;
  }
  const std::vector<std::uint8_t> after = image.bytes();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    RawSector want = sectors[i];
    // The expected bytes come from the fixtures' own regenerate_sector, applied to the sector as
    // it was before the rewrite, so the code under test is not measured against itself.
    reference::regenerate_sector(want.data(), classify_sector(want.data()));
    EXPECT_EQ(0, std::memcmp(after.data() + i * 2352, want.data(), 2352)) << "sector " << 150 + i;
  }
  // Only the codes changed: header of the Form 1 sectors, unknown sectors and the tail as they were.
  EXPECT_EQ(0, std::memcmp(after.data() + 4 * 2352 + 12, before.data() + 4 * 2352 + 12, 4));
  EXPECT_EQ(0, std::memcmp(after.data() + 9 * 2352, before.data() + 9 * 2352, 2352));
  EXPECT_EQ(0, std::memcmp(after.data() + after.size() - 7, before.data() + before.size() - 7, 7));

  EXPECT_EQ(rebuild_text(RebuildResult::Regenerated), "EDC/ECC succesfully regenerated");
  EXPECT_EQ(rebuild_text(RebuildResult::EdcRegenerated), "EDC succesfully regenerated");
}

TEST(Rebuild, WritesNothingItCouldNotReadOrThatLiesOutside) {
  TempFile image(join({make_sector(SECTOR_MODE1, 1, false), make_sector(SECTOR_MODE1, 2, false)}, 100));
  const std::vector<std::uint8_t> before = image.bytes();
  {
    OpenFile file(image.path(), plat::Access::ReadWrite);
    const std::int64_t size = plat::file_size(file.get());
    // The image holds 150 and 151 and 100 bytes of 152, so a part of a sector counts as outside.
    // 2^40 is far beyond the end, yet its offset still fits in 64 bits.
    for (std::int64_t n : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{149}, std::int64_t{152},
                           std::int64_t{1} << 40})
      EXPECT_EQ(rebuild_sector(file.get(), size, n), RebuildResult::OutsideImage) << n;
    // Claimed larger than it is: the sector past the end cannot be read whole.
    EXPECT_EQ(rebuild_sector(file.get(), size + 5000, 152), RebuildResult::ReadError);
  }
  EXPECT_EQ(image.bytes(), before);
  {
    OpenFile read_only(image.path(), plat::Access::Read);
    // Reading succeeds through this handle and the write is refused, which is how the write error
    // is reached without a full disk.
    EXPECT_EQ(rebuild_sector(read_only.get(), plat::file_size(read_only.get()), 150), RebuildResult::WriteError);
  }
  EXPECT_EQ(image.bytes(), before);
  EXPECT_EQ(rebuild_text(RebuildResult::ReadError), "Read error, sector not regenerated");
  EXPECT_EQ(rebuild_text(RebuildResult::WriteError), "Write error, sector not regenerated");
  EXPECT_EQ(rebuild_text(RebuildResult::OutsideImage), "Sector outside the image, not regenerated");
}

TEST(Rebuild, SectorPast4GiBIsRewrittenInPlace) {
  // This is sector 1826251, at offset 4294989552. Cut to 32 bits the offset would be 22256, near
  // the start of the file, and the rewrite would land there.
  const std::int64_t n = 150 + (std::int64_t{1} << 32) / 2352 + 10;
  const RawSector bad = make_sector(SECTOR_MODE2_FORM1, 3, false);
  TempFile image(sector_offset(n) + 2352, sector_offset(n), as_bytes(bad));
  {
    OpenFile file(image.path(), plat::Access::ReadWrite);
    EXPECT_EQ(rebuild_sector(file.get(), plat::file_size(file.get()), n), RebuildResult::Regenerated);
  }
  RawSector want = bad;
  // The kind is given outright here, not found by classify_sector, so a wrong classification would
  // show up as a difference.
  reference::regenerate_sector(want.data(), SECTOR_MODE2_FORM1);
  EXPECT_EQ(image.bytes(sector_offset(n)), as_bytes(want));
}

TEST(Rebuild, ScanAfterRebuildingEveryListedSectorListsNothing) {
  TempFile image(join(Mixed().sectors));
  const Record first = scan(image, {.fast = false, .form2 = true});
  ASSERT_FALSE(first.bad.empty());
  {
    OpenFile file(image.path(), plat::Access::ReadWrite);
    for (const std::string& line : first.bad)
      EXPECT_NE(rebuild_sector(file.get(), plat::file_size(file.get()), std::stoll(line)), RebuildResult::ReadError);
  }
  // The check that matters: codes written by the rebuild must satisfy the scan at its strictest
  // settings, parity and Form 2 included.
  EXPECT_TRUE(scan(image, {.fast = false, .form2 = true}).bad.empty());
}

}  // namespace
}  // namespace recoda
