// Making patches: the record planner, the writer's header and trailer, and the
// apply's joined writes that created patches lean on.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "patch_flow.h"
#include "uStd.h"
#include "veq_builder.h"
#include "veq_diff.h"
#include "veq_writer.h"

using namespace veqtest;

namespace {

using Extents = std::vector<std::pair<std::int64_t, std::size_t>>;

// Runs the planner alone and returns the records it hands out as (offset, length) pairs. Runs are
// half-open, [start, end), and are given in rising order.
Extents plan(std::size_t header, int gap_cost, const std::vector<std::pair<std::int64_t, std::int64_t>>& runs) {
  Extents out;
  veq_diff::Planner planner(header, gap_cost, [&](std::int64_t offset, std::size_t length) {
    out.emplace_back(offset, length);
    // True tells the planner that the record was taken; reference_patch returns the writer's own
    // answer at this place.
    return true;
  });
  for (const auto& [start, end] : runs) EXPECT_TRUE(planner.AddRun(start, end));
  // The planner may hold back its last record, since a later run could still join it, so the list
  // is complete only after Finish.
  EXPECT_TRUE(planner.Finish());
  return out;
}

}  // namespace

// Two runs are joined when the unchanged bytes between them cost less than another record header.
// Under a 5-byte header a gap of 4 costs 4, so {10, 11} and {15, 16} become one record of 6 bytes
// at 10; a gap of 5 costs 5, saves nothing, and leaves two records.
TEST(Planner, JoinsRunsOnlyWhenThePatchGetsSmaller) {
  struct Case {
    const char* name;
    std::size_t header;
    // Bytes the patch spends on each unchanged byte inside a record: 1 for the data alone, 2 when
    // the record carries undo bytes as well.
    int gap_cost;
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    // A record holds at most 255 bytes, which can undo the gain of joining. For {0, 250} and {253,
    // 508}, two records apart take 5 + 250 + 5 + 255 = 515 bytes; joined, the 508 bytes still need
    // two headers and take 518.
    Extents records;
  } cases[] = {
      {"gap of 4 under a 5-byte header", 5, 1, {{10, 11}, {15, 16}}, {{10, 6}}},
      {"gap of 5 saves nothing", 5, 1, {{10, 11}, {16, 17}}, {{10, 1}, {16, 1}}},
      {"undo bytes make a gap of 5 cost 10 > 9", 9, 2, {{10, 11}, {16, 17}}, {{10, 1}, {16, 1}}},
      {"gap of 4 with undo costs 8 < 9", 9, 2, {{10, 11}, {15, 16}}, {{10, 6}}},
      {"long run cut into 255-byte records", 5, 1, {{0, 600}}, {{0, 255}, {255, 255}, {510, 90}}},
      {"runs that touch are one", 5, 1, {{0, 100}, {100, 300}}, {{0, 255}, {255, 45}}},
      // Joining 250 + gap 3 + 255 needs as many records as keeping them apart: apart is smaller.
      {"join that saves no record", 5, 1, {{0, 250}, {253, 508}}, {{0, 250}, {253, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Extents got = plan(c.header, c.gap_cost, c.runs);
    EXPECT_EQ(got, c.records);
    for (const auto& [offset, length] : got) EXPECT_LE(length, 255u);
  }
}

TEST(Writer, DescriptionIsCodePage1250PaddedWithBlanks) {
  std::array<unsigned char, 50> out{};
  std::string problem;
  ASSERT_TRUE(veq_writer::EncodeDescription("Łatka żółć €", out, problem));
  // The text is 12 characters and takes 12 bytes in this code page, though more in UTF-8; the two
  // blanks after it are where the padding starts.
  const unsigned char want[] = {0xA3, 'a', 't', 'k', 'a', ' ', 0xBF, 0xF3, 0xB3, 0xE6, ' ', 0x80, ' ', ' '};
  EXPECT_TRUE(std::equal(std::begin(want), std::end(want), out.begin()));
  EXPECT_EQ(out[49], ' ');
  EXPECT_FALSE(veq_writer::EncodeDescription("日本", out, problem));
  // The message quotes the first character that has no place in the code page, not the whole text.
  EXPECT_NE(problem.find("\"日\""), std::string::npos) << problem;
  EXPECT_TRUE(veq_writer::EncodeDescription(std::string(50, 'x'), out, problem));
  // 51 bytes in UTF-8 but 50 once encoded: the limit applies to the encoded text.
  EXPECT_TRUE(veq_writer::EncodeDescription(std::string(49, 'x') + "ą", out, problem)) << "one byte in code page 1250";
  EXPECT_FALSE(veq_writer::EncodeDescription(std::string(51, 'x'), out, problem));
}

TEST(Writer, RecordBytesThatSpellTheTrailerMarkAreNotTakenForATrailer) {
  Scratch s;
  for (auto version : {veq_writer::Version::V2, veq_writer::Version::V3}) {
    SCOPED_TRACE(static_cast<int>(version));
    veq_writer::Header h;
    h.version = version;
    h.block_check = false;
    h.undo = false;
    // The last record's data ends so that "DIZ" stands where a reader looks for the trailer's mark.
    const Bytes data = version == veq_writer::Version::V2 ? Bytes{'x', 'D', 'I', 'Z', 1, 0, 0, 0}
                                                          : Bytes{'x', 'D', 'I', 'Z', 1, 0};
    veq_writer::Writer w;
    // Both versions use the same name, so the patch of the round before is removed first.
    std::filesystem::remove(s.fs("p.veq"));
    // The mark lies 7 bytes before the end of a 2.0 patch's data and 5 before the end of a 3.0
    // patch's, which is why the two byte lists end in four and in two bytes after "DIZ".
    ASSERT_TRUE(w.Open(s.path("p.veq"), h));
    // No undo bytes are passed because the header says the records carry none.
    ASSERT_TRUE(w.AddRecord(4, data.data(), nullptr, data.size()));
    ASSERT_TRUE(w.Finish(nullptr, false));
    auto loaded = patch_flow::LoadPatchFile(s.path("p.veq"));
    ASSERT_EQ(loaded.status, patch_flow::LoadStatus::Loaded);
    // "Nie" is Polish for no: the load reports that the patch has no trailer.
    EXPECT_EQ(loaded.lines.back(), "Plik_ID.diz    : Nie ");
    s.write("img.bin", Bytes(20, 0));
    patch_flow::Session session;
    session.Load(s.path("p.veq"), patch_flow::PatchHold::KeepOpen);
    auto out = session.Apply(s.path("img.bin"), s.path("p.veq"), false, [](const std::string&) { return true; });
    EXPECT_EQ(out.status, patch_flow::ApplyStatus::Written);
    // The whole record must arrive, from byte 4 on; a reader that took its end for a trailer would
    // leave those bytes out.
    Bytes want(20, 0);
    std::copy(data.begin(), data.end(), want.begin() + 4);
    EXPECT_EQ(s.read("img.bin"), want);
  }
}

TEST(JoinedWrites, RecordsThatContinueEachOtherAreOneWriteAndAStopKeepsWholeRecords) {
  Scratch s;
  // Five adjacent records, an empty one between them, then one elsewhere.
  std::vector<Rec> recs = {{0, {1, 1}, {}}, {2, {2}, {}}, {3, {}, {}}, {3, {3, 3, 3}, {}}, {6, {4}, {}}, {50, {5}, {}}};
  // The filler 0xEE occurs in no record, so every byte that was written can be told from one that
  // was not.
  const Bytes img(64, 0xEE);
  struct Case {
    int stop_after;  // records written before the stop hook says stop; -1 never
    std::vector<std::pair<std::int64_t, std::int64_t>> writes;
    // Counts records, the empty one included: a stop after 3 has written records 0 to 2, which are
    // 3 bytes in a single write of {0, 3}.
    std::int64_t written;
  } cases[] = {{-1, {{0, 7}, {50, 1}}, 6}, {3, {{0, 3}}, 3}, {5, {{0, 7}}, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop_after);
    s.write("img.bin", img);
    s.write("p.veq", veq1(recs));
    std::vector<std::pair<std::int64_t, std::int64_t>> writes;
    uStd::RunHooks hooks;
    hooks.written = [&](std::int64_t offset, std::int64_t length) { writes.emplace_back(offset, length); };
    uStd::SetRunHooks(hooks);
    int asked = 0;  // the walk asks once per record (6), then the writing before each record
    // With stop_after 3 the hook first answers true on its tenth call: six from the walk, three
    // before records that are written, and one before the fourth. With -1 it never does.
    uStd::SetStopHook([&] { return c.stop_after >= 0 && asked++ >= 6 + c.stop_after; });
    patch_flow::Session session;
    session.Load(s.path("p.veq"), patch_flow::PatchHold::KeepOpen);
    auto out = session.Apply(s.path("img.bin"), s.path("p.veq"), false, [](const std::string&) { return true; });
    // Both hooks refer to variables of this loop turn, so they are removed before those go out of
    // scope.
    uStd::SetStopHook(nullptr);
    uStd::SetRunHooks({});
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(out.written, c.written);
    Bytes want = img;
    for (int i = 0; i < c.written; ++i) std::copy(recs[i].data.begin(), recs[i].data.end(), want.begin() + recs[i].offset);
    EXPECT_EQ(s.read("img.bin"), want);
  }
}

namespace {

// The straightforward patch: both files whole in memory, compared byte by byte,
// each changed run handed to the planner as found. What Create must write.
Bytes reference_patch(Scratch& s, const Bytes& a, const Bytes& b, const veq_writer::Header& header) {
  const bool undo = veq_writer::RecordsCarryUndo(header);
  veq_writer::Writer w;
  std::filesystem::remove(s.fs("ref.veq"));
  EXPECT_TRUE(w.Open(s.path("ref.veq"), header));
  // Past a file's end the byte counts as 0, which gives the undo bytes a value where the new file
  // is longer than the old one.
  auto at = [](const Bytes& v, std::int64_t i) { return i < static_cast<std::int64_t>(v.size()) ? v[i] : 0; };
  veq_diff::Planner planner(veq_writer::RecordHeaderSize(header.version), undo ? 2 : 1,
                            [&](std::int64_t offset, std::size_t length) {
                              Bytes data(length), before(length);
                              for (std::size_t k = 0; k < length; ++k) {
                                data[k] = at(b, offset + k);
                                before[k] = at(a, offset + k);
                              }
                              // Handing back the writer's answer lets a failed write reach the
                              // planner, and through it the EXPECT on AddRun or Finish.
                              return w.AddRecord(offset, data.data(), before.data(), length);
                            });
  const std::int64_t n = static_cast<std::int64_t>(b.size());
  for (std::int64_t i = 0; i < n;) {
    // Each byte past the end of a is a change, whatever its value; testing that first also keeps
    // a[k] within bounds.
    auto differs = [&](std::int64_t k) { return k >= static_cast<std::int64_t>(a.size()) || a[k] != b[k]; };
    if (!differs(i)) {
      ++i;
      continue;
    }
    std::int64_t e = i;
    while (e < n && differs(e)) ++e;
    EXPECT_TRUE(planner.AddRun(i, e));
    i = e;
  }
  // The planner finishes before the writer, since its Finish can still hand a last record to the
  // writer.
  EXPECT_TRUE(planner.Finish());
  EXPECT_TRUE(w.Finish(nullptr, true));
  return s.read("ref.veq");
}

// True when the folder holds nothing but the tests' input files, the reference patch and `name`.
// It does not ask that any of them exist, so the caller checks the patch itself separately.
bool only_file_left(const Scratch& s, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator(s.fs("."))) {
    const std::string leaf = entry.path().filename().string();
    if (leaf != "a.bin" && leaf != "b.bin" && leaf != "ref.veq" && leaf != "disc.cue" && leaf != "t1.bin" &&
        leaf != "t2.bin" && leaf != name)
      return false;
  }
  return true;
}

}  // namespace

// Files are compared in pieces of a few hundred KiB; a run or a planned record
// that crosses from one piece into the next must come out as if there were none.
TEST(Create, PatchIsTheStraightforwardDiffWhereverRunsFallAgainstThePieces) {
  constexpr std::int64_t kPiece = 1 << 18;  // and its multiples, the pieces' borders
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, std::int64_t>> changed;  // [start, end) runs flipped in b
    std::int64_t grow;                                           // bytes b has past a's end
  } cases[] = {
      {"a run across the first border", {{kPiece - 7, kPiece + 300}}, 0},
      {"runs each side of a border, joined across it", {{kPiece - 3, kPiece - 2}, {kPiece + 1, kPiece + 2}}, 0},
      // Seen whole, the second run is best kept apart (250 + 3 + 10 needs two records either way);
      // cut at the border, its first 2 bytes would be joined and the patch 3 bytes larger.
      {"a run cut by a border changes the planning", {{kPiece - 255, kPiece - 5}, {kPiece - 2, kPiece + 8}}, 0},
      {"a long run over two borders", {{kPiece - 100, 3 * kPiece + 100}}, 0},
      {"a record planned long before the next run", {{10, 12}, {3 * kPiece + 5, 3 * kPiece + 9}}, 0},
      {"the last byte, and a lengthening from a border", {{4 * kPiece - 1, 4 * kPiece}}, kPiece + 3},
      {"a change ending the original, then a lengthening", {{4 * kPiece - 2, 4 * kPiece}}, 5},
  };
  Scratch s;
  Bytes a(4 * kPiece);
  // The shifted term changes the pattern from one 512-byte stretch to the next, so it does not
  // simply repeat every 256 bytes.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  for (const auto& c : cases) {
    for (auto version : {veq_writer::Version::V1, veq_writer::Version::V3}) {
      SCOPED_TRACE(std::string(c.name) + (version == veq_writer::Version::V1 ? " 1.0" : " 3.0"));
      Bytes b = a;
      // XOR with a value other than zero changes every byte it touches, so each listed run is one
      // unbroken run of differences.
      for (const auto& [start, end] : c.changed)
        for (std::int64_t i = start; i < end; ++i) b[i] ^= 0x5A;
      for (std::int64_t i = 0; i < c.grow; ++i) b.push_back(static_cast<std::uint8_t>(i + 1));
      s.write("a.bin", a);
      s.write("b.bin", b);
      veq_diff::CreateOptions options;
      options.header.version = version;
      options.header.block_check = false;
      // The patch of the case before still lies under this name.
      options.replace = true;
      const veq_diff::CreateResult r = veq_diff::Create(s.path("a.bin"), s.path("b.bin"), s.path("p.veq"), options);
      ASSERT_EQ(r.status, veq_diff::CreateStatus::Created);
      EXPECT_EQ(s.read("p.veq"), reference_patch(s, a, b, options.header));
      // Only bytes that differ are counted, not the unchanged ones a joined record carries: the
      // runs each side of a border make 2, though their record is 5 bytes long.
      std::int64_t changed = c.grow;
      for (const auto& [start, end] : c.changed) changed += end - start;
      EXPECT_EQ(r.changed_bytes, changed);
    }
  }
}

TEST(Create, AStopLeavesNoFileAndProgressCountsTheModifiedImage) {
  Scratch s;
  const Bytes a(3 << 20, 1);
  Bytes b = a;
  for (std::size_t i = 0; i < b.size(); i += 4096) b[i] = 2;
  s.write("a.bin", a);
  s.write("b.bin", b);
  struct Case {
    bool stop;
    veq_diff::CreateStatus status;
  } cases[] = {{false, veq_diff::CreateStatus::Created}, {true, veq_diff::CreateStatus::Stopped}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop);
    // The options below do not ask for replacing, so no patch may be left from the first case.
    std::filesystem::remove(s.fs("p.veq"));
    // -1 is a value no progress count has, so a counter that was never touched can be told from
    // one set to 0.
    std::atomic<std::int64_t> done{-1};
    // In the second case the stop is already set when Create starts, so it must end before it
    // reports any progress.
    std::atomic<bool> stop{c.stop};
    veq_diff::CreateOptions options;
    options.done = &done;
    options.stop = &stop;
    const veq_diff::CreateResult r = veq_diff::Create(s.path("a.bin"), s.path("b.bin"), s.path("p.veq"), options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(std::filesystem::exists(s.fs("p.veq")), !c.stop);
    EXPECT_TRUE(only_file_left(s, "p.veq")) << "a temporary file stayed behind";
    EXPECT_EQ(done.load(), c.stop ? -1 : static_cast<std::int64_t>(b.size()));
  }
}
