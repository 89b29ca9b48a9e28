// Making patches: the record planner, the writer's header and trailer, and the
// apply's joined writes that created patches lean on.
#include <gtest/gtest.h>

#include "patch_flow.h"
#include "uStd.h"
#include "veq_builder.h"
#include "veq_diff.h"
#include "veq_writer.h"

using namespace veqtest;

namespace {

using Extents = std::vector<std::pair<std::int64_t, std::size_t>>;

// Runs go in as half-open [start, end) pairs and records come out as (offset, length), so {10, 11}
// is one byte at 10. The list is read only after Finish has succeeded.
Extents plan(std::size_t header, int gap_cost, const std::vector<std::pair<std::int64_t, std::int64_t>>& runs) {
  Extents out;
  veq_diff::Planner planner(header, gap_cost, [&](std::int64_t offset, std::size_t length) {
    out.emplace_back(offset, length);
    return true;
  });
  for (const auto& [start, end] : runs) EXPECT_TRUE(planner.AddRun(start, end));
  EXPECT_TRUE(planner.Finish());
  return out;
}

}  // namespace

// A join saves a record header but has to store the gap's bytes, at gap_cost for each. Under a
// 5-byte header a gap of 4 is worth joining, while a gap of 5 is a tie and stays split. With undo
// bytes the gap counts double, so 4 * 2 = 8 is under 9 and 5 * 2 = 10 is not. In the last case 250
// + 3 + 255 = 508 bytes still need two records, so joining would only add the 3 gap bytes.
TEST(Planner, JoinsRunsOnlyWhenThePatchGetsSmaller) {
  struct Case {
    const char* name;
    std::size_t header;
    int gap_cost;
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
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
    // 255 is the most that a one-byte length field can hold, so the limit applies to joined runs
    // as well.
    for (const auto& [offset, length] : got) EXPECT_LE(length, 255u);
  }
}

TEST(Writer, DescriptionIsCodePage1250PaddedWithBlanks) {
  std::array<unsigned char, 50> out{};
  std::string problem;
  ASSERT_TRUE(veq_writer::EncodeDescription("Łatka żółć €", out, problem));
  // The text is twelve characters and becomes twelve bytes. The last two of these 14 are the start
  // of the padding, and out[49] below shows that it reaches the end.
  const unsigned char want[] = {0xA3, 'a', 't', 'k', 'a', ' ', 0xBF, 0xF3, 0xB3, 0xE6, ' ', 0x80, ' ', ' '};
  EXPECT_TRUE(std::equal(std::begin(want), std::end(want), out.begin()));
  EXPECT_EQ(out[49], ' ');
  EXPECT_FALSE(veq_writer::EncodeDescription("日本", out, problem));
  // The message has to quote the whole character that can't be encoded, not one byte of its UTF-8
  // form.
  EXPECT_NE(problem.find("\"日\""), std::string::npos) << problem;
  EXPECT_TRUE(veq_writer::EncodeDescription(std::string(50, 'x'), out, problem));
  // The limit of 50 counts encoded bytes: this text is 51 bytes in UTF-8, where ą takes two, but
  // 50 once converted.
  EXPECT_TRUE(veq_writer::EncodeDescription(std::string(49, 'x') + "ą", out, problem)) << "one byte in code page 1250";
  EXPECT_FALSE(veq_writer::EncodeDescription(std::string(51, 'x'), out, problem));
}

// The mark stands seven bytes from the end for V2 (DIZ and a four-byte length) and five for V3
// (DIZ and a two-byte length), which is why the data differs by version.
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
    std::filesystem::remove(s.fs("p.veq"));
    ASSERT_TRUE(w.Open(s.path("p.veq"), h));
    ASSERT_TRUE(w.AddRecord(4, data.data(), nullptr, data.size()));
    ASSERT_TRUE(w.Finish(nullptr, false));
    auto loaded = patch_flow::LoadPatchFile(s.path("p.veq"));
    ASSERT_EQ(loaded.status, patch_flow::LoadStatus::Loaded);
    EXPECT_EQ(loaded.lines.back(), "Plik_ID.diz    : Nie ");
    s.write("img.bin", Bytes(20, 0));
    patch_flow::Session session;
    session.Load(s.path("p.veq"), patch_flow::PatchHold::KeepOpen);
    // Applying shows that the record came through whole: its bytes land at offset 4 and the rest
    // of the image stays zero.
    auto out = session.Apply(s.path("img.bin"), s.path("p.veq"), false, [](const std::string&) { return true; });
    EXPECT_EQ(out.status, patch_flow::ApplyStatus::Written);
    Bytes want(20, 0);
    std::copy(data.begin(), data.end(), want.begin() + 4);
    EXPECT_EQ(s.read("img.bin"), want);
  }
}

TEST(JoinedWrites, RecordsThatContinueEachOtherAreOneWriteAndAStopKeepsWholeRecords) {
  Scratch s;
  // Five adjacent records, an empty one between them, then one elsewhere.
  std::vector<Rec> recs = {{0, {1, 1}, {}}, {2, {2}, {}}, {3, {}, {}}, {3, {3, 3, 3}, {}}, {6, {4}, {}}, {50, {5}, {}}};
  const Bytes img(64, 0xEE);
  // The lengths in writes are bytes, while written counts records, the empty one included. A stop
  // after 3 covers the records at 0 and 2 and the empty one at 3, which is one write of 3 bytes. A
  // stop after 5 writes 7 bytes and leaves out the record at 50.
  struct Case {
    int stop_after;  // records written before the stop hook says stop; -1 never
    std::vector<std::pair<std::int64_t, std::int64_t>> writes;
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
    // With stop_after = 3, asks 0 to 8 say go on and ask 9, the one before the fourth record, says
    // stop.
    uStd::SetStopHook([&] { return c.stop_after >= 0 && asked++ >= 6 + c.stop_after; });
    patch_flow::Session session;
    session.Load(s.path("p.veq"), patch_flow::PatchHold::KeepOpen);
    auto out = session.Apply(s.path("img.bin"), s.path("p.veq"), false, [](const std::string&) { return true; });
    // Both hooks capture locals of this pass by reference, so they must be removed before the pass
    // ends.
    uStd::SetStopHook(nullptr);
    uStd::SetRunHooks({});
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(out.written, c.written);
    Bytes want = img;
    for (int i = 0; i < c.written; ++i) std::copy(recs[i].data.begin(), recs[i].data.end(), want.begin() + recs[i].offset);
    EXPECT_EQ(s.read("img.bin"), want);
  }
}
