// Writing patches into images, undoing them, and refusing damaged ones.
#include <gtest/gtest.h>

#include "messages.h"
#include "patch_flow.h"
#include "uStd.h"
#include "uVEQ1.h"
#include "uVEQ2.h"
#include "uVEQ3.h"
#include "veq_builder.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

using namespace veqtest;

namespace {

// Fills an image with bytes that differ from their neighbours: 1, 14, 27 and so on, repeating
// after 256. A stray or shifted write therefore shows up when whole images are compared.
Bytes pattern(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(i * 13 + 1);
  return b;
}

// Loads the patch, opens both files as the apply command does, runs `method`'s
// write (or the undo) and records what the engine reported.
struct Run {
  bool ok = false;
  std::vector<std::string> errors;
  // Each pair holds the bytes done so far and the total, as the engine reported them.
  std::vector<std::pair<std::int64_t, std::int64_t>> pumps;
};

Run apply(const Scratch& s, const std::string& patch, const std::string& image, bool undo = false) {
  Run run;
  // The hooks are global to the engine and these lambdas refer to the local `run`, so both must be
  // cleared again before this function returns.
  uStd::SetErrorHook([&](const uStd::EngineError& e) { run.errors.push_back(uStd::ErrorText(e)); });
  uStd::SetPumpHook([&](std::int64_t d, std::int64_t t) { run.pumps.emplace_back(d, t); });
  // Loading comes before the opens because OpenPatch takes the file exclusively. The write that
  // follows works on the engine's shared handles.
  auto loaded = patch_flow::LoadPatchFile(s.path(patch));
  EXPECT_EQ(loaded.status, patch_flow::LoadStatus::Loaded);
  EXPECT_TRUE(uStd::OpenImage(uStd::ImageHandle, s.path(image)));
  EXPECT_TRUE(uStd::OpenPatch(uStd::PatchHandle, s.path(patch)));
  // The method comes from the patch itself, so one helper serves all three formats. The callback
  // answers yes to whatever the engine asks.
  auto result = patch_flow::CheckAndWrite(uStd::ReadMethod(uStd::PatchHandle), undo, [](const std::string&) {
    return true;
  });
  run.ok = result == patch_flow::WriteResult::Written;
  uStd::ClosePatchFile(uStd::PatchHandle);
  plat::close_file(uStd::ImageHandle);
  uStd::SetErrorHook(nullptr);
  uStd::SetPumpHook(nullptr);
  return run;
}

// Applies a record to the expected image in memory. Like the engine it lets the image grow when
// the data runs past the end: four bytes at 998 turn 1000 bytes into 1002.
void put(Bytes& img, std::int64_t at, const Bytes& data) {
  if (img.size() < at + data.size()) img.resize(at + data.size());
  std::copy(data.begin(), data.end(), img.begin() + at);
}

}  // namespace

TEST(Apply, VersionOneWritesEveryRecordUpToTheEndOfTheFile) {
  Scratch s;
  Bytes img = pattern(1000);
  s.write("img.bin", img);
  // The record at 500 is empty and must change nothing, and the one at 11 overlaps the first, so
  // the order of writing matters.
  s.write("p.veq", veq1({{10, {1, 2, 3}, {}}, {500, {}, {}}, {11, {7}, {}}, {998, {5, 6, 7, 8}, {}}}));
  auto run = apply(s, "p.veq", "img.bin");
  EXPECT_TRUE(run.ok);
  EXPECT_TRUE(run.errors.empty());
  put(img, 10, {1, 7, 3});  // the later record wins the overlapping byte
  put(img, 998, {5, 6, 7, 8});  // past the end: the image grows to offset + length
  EXPECT_EQ(s.read("img.bin"), img);
}

TEST(Apply, PumpRunsOncePerRecordWhileCheckingAndWriting) {
  Scratch s;
  s.write("img.bin", pattern(100));
  s.write("p.veq", veq1({{0, {1}, {}}, {1, {2, 2}, {}}, {3, {}, {}}}));
  auto run = apply(s, "p.veq", "img.bin");
  ASSERT_TRUE(run.ok);
  // Each record here takes five bytes ahead of its data, so data of 1, 2 and 0 bytes gives 6, 7
  // and 5, or 18 in all. Progress counts the checking and the writing pass together: 6, 13, 18,
  // then 24, 31, 36 out of 36.
  const std::int64_t area = 6 + 7 + 5;
  EXPECT_EQ(run.pumps, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                           {6, 2 * area}, {13, 2 * area}, {18, 2 * area},
                           {area + 6, 2 * area}, {area + 13, 2 * area}, {2 * area, 2 * area}}));
}

TEST(Apply, VersionTwoStopsBeforeItsTrailer) {
  Scratch s;
  Bytes img = pattern(2000);
  s.write("img.bin", img);
  V2 v;
  v.recs = {{1500, {9, 9}, {}}};
  v.diz = true;
  // The trailer text sits right behind the records, so a walk that missed the end of the record
  // area would take it for another record.
  v.diz_text = "text that must never reach the image";
  s.write("p.veq", veq2(v));
  auto run = apply(s, "p.veq", "img.bin");
  EXPECT_TRUE(run.ok);
  put(img, 1500, {9, 9});
  EXPECT_EQ(s.read("img.bin"), img);
}

TEST(Apply, PatchWithoutPatchDataIsRefusedBeforeWriting) {
  Scratch s;
  Bytes img = pattern(100);
  struct Case {
    const char* name;
    Bytes patch;
  } cases[] = {
      {"empty v2", veq2(V2{})},
      {"empty v2 with trailer", [] { V2 v; v.diz = true; v.diz_text = "x"; return veq2(v); }()},
      {"v1 shorter than its header", {'V', 'E', 'Q', 0, 0, 0, 1, 2}},
      {"empty v3", veq3(V3{})},
  };
  for (const auto& c : cases) {
    // The image is written afresh for each case, so a write by one case could not hide in the
    // next. Each case must report one error and no more.
    s.write("img.bin", img);
    s.write("p.veq", c.patch);
    auto run = apply(s, "p.veq", "img.bin");
    EXPECT_FALSE(run.ok) << c.name;
    EXPECT_EQ(run.errors, std::vector<std::string>{msg::kNoPatchData}) << c.name;
    EXPECT_EQ(s.read("img.bin"), img) << c.name;
  }
}

TEST(Apply, VersionThreeWithUndoDataAppliesAndUndoesToTheOriginal) {
  Scratch s;
  const Bytes original = pattern(5000);
  s.write("img.bin", original);
  V3 v;
  v.undo_flag = 1;
  v.records_with_undo = true;
  // The third part of a record holds the bytes the image had before, which undo writes back. The
  // empty record at 0 has to pass through both directions without effect.
  v.recs = {{100, {1, 2, 3}, {original[100], original[101], original[102]}},
            {4000, {4}, {original[4000]}},
            {0, {}, {}}};
  v.diz = true;
  v.diz_text = "undo me";
  s.write("p.veq", veq3(v));
  ASSERT_TRUE(apply(s, "p.veq", "img.bin").ok);
  Bytes patched = original;
  put(patched, 100, {1, 2, 3});
  put(patched, 4000, {4});
  EXPECT_EQ(s.read("img.bin"), patched);
  // Undo starts from the patched image left by the call above, so the final comparison covers both
  // directions.
  ASSERT_TRUE(apply(s, "p.veq", "img.bin", /*undo=*/true).ok);
  EXPECT_EQ(s.read("img.bin"), original);
}

TEST(Apply, UndoFlagTwoAppliesShortRecordsButUndoReadsLongOnes) {
  Scratch s;
  const Bytes original = pattern(300);
  V3 v;
  // With flag 2 the two directions expect different record layouts: applying reads records without
  // old bytes, undo reads records that carry them. The test therefore needs two patch files with
  // the same flag.
  v.undo_flag = 2;
  v.recs = {{10, {1, 2}, {}}, {20, {3}, {}}};
  s.write("img.bin", original);
  s.write("short.veq", veq3(v));
  ASSERT_TRUE(apply(s, "short.veq", "img.bin").ok);
  Bytes patched = original;
  put(patched, 10, {1, 2});
  put(patched, 20, {3});
  EXPECT_EQ(s.read("img.bin"), patched);

  // Only the layout the builder writes changes here, the flag stays 2. The image still holds the
  // patched bytes from the first half.
  v.records_with_undo = true;
  v.recs = {{10, {1, 2}, {original[10], original[11]}}, {20, {3}, {original[20]}}};
  s.write("long.veq", veq3(v));
  ASSERT_TRUE(apply(s, "long.veq", "img.bin", /*undo=*/true).ok);
  EXPECT_EQ(s.read("img.bin"), original);
}

TEST(Apply, RefusedPatchesLeaveTheImageByteForByte) {
  Scratch s;
  const Bytes img = pattern(4000);
  auto v3_with = [](std::vector<Rec> recs) {
    V3 v;
    v.recs = std::move(recs);
    return veq3(v);
  };
  Bytes truncated = veq1({{0, {1}, {}}, {5, {1, 2, 3, 4}, {}}});
  // Cuts off two of the last record's four data bytes, so its stated length reaches past the end
  // of the file.
  truncated.resize(truncated.size() - 2);
  V2 into_trailer;  // the last record's length runs over the trailer's first bytes
  into_trailer.recs = {{0, {1}, {}}, {8, {}, {}}};
  into_trailer.diz = true;
  into_trailer.diz_text = "abc";
  Bytes into_trailer_bytes = veq2(into_trailer);
  // Records start at 1084. The first takes 6 bytes (4 of offset, 1 of length, 1 of data), and 4
  // more skip the second one's offset, so this sets its length byte from 0 to 20.
  into_trailer_bytes[1084 + 6 + 4] = 20;
  V3 undo_layout_short;  // undo data announced but the records carry none
  undo_layout_short.undo_flag = 1;
  // With the undo layout four data bytes must be followed by four old bytes, so the walk needs
  // more than the record area holds.
  undo_layout_short.recs = {{0, {1, 2, 3, 4}, {}}};
  struct Case {
    const char* name;
    Bytes patch;
    const char* message;
  } cases[] = {
      {"negative offset as third record", v3_with({{1, {1}, {}}, {2, {2}, {}}, {-5, {3}, {}}}), msg::kOutOfRange},
      {"last record cut short by the end of the file", truncated, msg::kDamaged},
      {"record running into the trailer", into_trailer_bytes, msg::kDamaged},
      {"undo layout longer than the record area", veq3(undo_layout_short), msg::kDamaged},
  };
  for (const auto& c : cases) {
    s.write("img.bin", img);
    s.write("p.veq", c.patch);
    auto run = apply(s, "p.veq", "img.bin");
    EXPECT_FALSE(run.ok) << c.name;
    EXPECT_EQ(run.errors, std::vector<std::string>{c.message}) << c.name;
    // The bad record comes after good ones in most of these patches. An engine that wrote while it
    // checked would already have changed the image.
    EXPECT_EQ(s.read("img.bin"), img) << c.name;
  }
}

TEST(Apply, RecordBeyondFourGibibytesLengthensTheImage) {
  Scratch s;
  s.write("img.bin", pattern(10));
  V3 v;
  // 5 GiB + 3 does not fit in 32 bits; cut to that size it would be 1 GiB + 3. The literal is
  // widened first because shifting a plain int that far would overflow.
  const std::int64_t far = (std::int64_t{5} << 30) + 3;
  v.recs = {{far, {0xAB, 0xCD}, {}}};
  s.write("p.veq", veq3(v));
  ASSERT_TRUE(apply(s, "p.veq", "img.bin").ok);
  EXPECT_EQ(std::filesystem::file_size(s.fs("img.bin")), static_cast<std::uintmax_t>(far + 2));
  // Only the two bytes at the far end are read, since loading the file whole would take more than
  // 5 GiB of memory.
  std::ifstream in(s.fs("img.bin"), std::ios::binary);
  in.seekg(far);
  EXPECT_EQ(in.get(), 0xAB);
  EXPECT_EQ(in.get(), 0xCD);
}

TEST(Apply, WriteThatTheSystemRefusesIsAnErrorNotSuccess) {
  Scratch s;
  s.write("img.bin", pattern(10));
  V3 v;
  // The offset plus 255 bytes is exactly the largest signed 64-bit number, so the record passes
  // the range check and it is the system that refuses the write.
  v.recs = {{0, {1}, {}}, {0x7FFFFFFFFFFFFF00, std::vector<unsigned char>(255, 1), {}}};
  s.write("p.veq", veq3(v));
  auto run = apply(s, "p.veq", "img.bin");
  EXPECT_FALSE(run.ok);
  ASSERT_EQ(run.errors.size(), 1u);
  // A result of 0 from rfind with position 0 means "starts with". The system's own wording varies,
  // so only the fixed text and the carriage return after it are compared.
  EXPECT_EQ(run.errors[0].rfind(std::string(msg::kWriteError) + "\r", 0), 0u) << run.errors[0];
  EXPECT_GT(run.errors[0].size(), std::string(msg::kWriteError).size() + 1) << "the system's reason follows";
}

#ifndef _WIN32
TEST(Apply, FullDiskDuringApplyIsReported) {
  Scratch s;
  s.write("img.bin", pattern(1000));
  s.write("p.veq", veq1({{500, {1, 2}, {}}, {5000, std::vector<unsigned char>(100, 7), {}}}));
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // Going over the file size limit raises SIGXFSZ, which by default ends the process. Ignored, it
  // lets the write fail with an error the engine can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = old;
  // Only the soft limit is lowered, so it can be raised again without special rights. The record
  // at 500 fits below 4096 and the one at 5000 does not.
  lim.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &lim);
  auto run = apply(s, "p.veq", "img.bin");
  // The limit holds for the whole process, so it is restored before any assertion can leave the
  // test.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(run.ok);
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0].rfind(msg::kWriteError, 0), 0u);
  EXPECT_EQ(s.read("img.bin")[500], 1) << "records before the failing one stay written";
}
#endif

TEST(Apply, ImagesAndPatchesAreOpenedExclusively) {
  Scratch s;
  auto img = s.write("img.bin", pattern(10));
  auto patch = s.write("p.veq", veq1({{0, {1}, {}}}));
  plat::FileHandle a = plat::kNoFile, b = plat::kNoFile, c = plat::kNoFile;
  ASSERT_TRUE(uStd::OpenImage(a, img));
  EXPECT_FALSE(uStd::OpenImage(b, img)) << "second opener of the image";
  EXPECT_FALSE(uStd::OpenPatch(c, img)) << "the same file as patch";
  // A refused open must leave the handle at `kNoFile`, so that a caller cannot go on to use or
  // close something it does not own.
  EXPECT_EQ(b, plat::kNoFile);
  plat::close_file(a);
  ASSERT_TRUE(uStd::OpenPatch(a, patch));
  EXPECT_FALSE(uStd::OpenPatch(b, patch));
  plat::close_file(a);
  EXPECT_FALSE(uStd::OpenImage(a, s.path("missing.bin")));
  EXPECT_FALSE(std::filesystem::exists(s.fs("missing.bin"))) << "an image is never created";
  std::filesystem::create_directory(s.fs("folder.bin"));
  EXPECT_FALSE(uStd::OpenImage(a, s.path("folder.bin")));
  EXPECT_FALSE(uStd::OpenPatch(a, s.path("folder.bin")));
}

TEST(Apply, EngineErrorsAreValuesThatNameTheFileAndTheReason) {
  Scratch s;
  s.write("img.bin", pattern(10));
  V3 v;
  v.recs = {{0x7FFFFFFFFFFFFF00, std::vector<unsigned char>(255, 1), {}}};
  s.write("far.veq", veq3(v));
  s.write("empty.veq", veq1({}));
  struct Case {
    const char* patch;
    uStd::Failure what;
    uStd::ErrorFile file;
    bool has_reason;
  } cases[] = {
      {"far.veq", uStd::Failure::ImageWrite, uStd::ErrorFile::Image, true},
      {"empty.veq", uStd::Failure::NoPatchData, uStd::ErrorFile::Patch, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    std::vector<uStd::EngineError> errors;
    uStd::SetErrorHook([&](const uStd::EngineError& e) { errors.push_back(e); });
    patch_flow::Session session;
    // This goes through `Session`, not through the shared handles of the helper above, and
    // collects the errors as values before they are turned into text.
    session.Load(s.path(c.patch), patch_flow::PatchHold::KeepOpen);
    auto out = session.Apply(s.path("img.bin"), s.path(c.patch), false, [](const std::string&) { return true; });
    uStd::SetErrorHook(nullptr);
    EXPECT_EQ(out.status, patch_flow::ApplyStatus::Failed);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].what, c.what);
    EXPECT_EQ(errors[0].file, c.file);
    // Only a failure of the system carries a reason. An empty patch is the engine's own finding,
    // so its reason stays empty.
    EXPECT_EQ(!errors[0].reason.empty(), c.has_reason) << errors[0].reason;
  }
}

#ifndef _WIN32
// The POSIX lock keeps no writer out, so a patch can change between the walk and
// the writing. A patch larger than the reader's buffer is read afresh by the
// writing pass.
TEST(Apply, WritingPassNeverWritesPastTheRecordArea) {
  Scratch s;
  const Bytes img = pattern(2 << 20);
  std::vector<Rec> recs;
  // In version 2 each of these takes 260 bytes, so 4600 come to 1,196,000 bytes, more than 1 MiB.
  // The last ends at 1,379,955, well short of the record at 1,500,000 whose bytes are checked
  // later.
  for (int i = 0; i < 4600; ++i) recs.push_back({static_cast<std::int64_t>(i) * 300, Bytes(255, 0x11), {}});
  recs.push_back({1500000, Bytes(4, 0x22), {}});
  for (int version : {2, 3}) {
    SCOPED_TRACE(version);
    Bytes patch;
    std::string diz = std::string(200, 'T');
    if (version == 2) {
      V2 v;
      v.recs = recs;
      v.diz = true;
      v.diz_text = diz;
      patch = veq2(v);
    } else {
      V3 v;
      v.recs = recs;
      v.diz = true;
      v.diz_text = diz;
      patch = veq3(v);
    }
    ASSERT_GT(patch.size(), std::size_t{1} << 20);
    s.write("img.bin", img);
    s.write("p.veq", patch);
    const int offset_size = version == 2 ? 4 : 8;
    const int length_size = version == 2 ? 4 : 2;
    // The last record's length byte, counted from the end: trailer, 4 data bytes, the byte itself.
    const std::size_t length_at = patch.size() - (18 + diz.size() + 16 + length_size) - 4 - 1;
    // Confirms the computed position before the test relies on it: the byte holds the length 4,
    // and the lowest byte of 1500000 stands one offset width before it.
    ASSERT_EQ(patch[length_at], 4);
    ASSERT_EQ(patch[length_at - offset_size], static_cast<unsigned char>(1500000 & 0xFF));
    bool changed = false;
    uStd::SetPumpHook([&](std::int64_t done, std::int64_t total) {
      // Both passes count the same number of bytes, so half of the total marks the end of the
      // checking pass. The flag keeps the change from being made twice.
      if (changed || done * 2 != total) return;  // the walk has just ended
      changed = true;
      std::fstream f(s.fs("p.veq"), std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(static_cast<std::streamoff>(length_at));
      f.put(static_cast<char>(40));  // now the record's data runs into the trailer
    });
    std::vector<std::string> errors;
    uStd::SetErrorHook([&](const uStd::EngineError& e) { errors.push_back(uStd::ErrorText(e)); });
    patch_flow::LoadPatchFile(s.path("p.veq"));
    ASSERT_TRUE(uStd::OpenImage(uStd::ImageHandle, s.path("img.bin")));
    ASSERT_TRUE(uStd::OpenPatch(uStd::PatchHandle, s.path("p.veq")));
    // Methods count from 0, so version 2 is method 1 and version 3 is method 2.
    auto result = patch_flow::CheckAndWrite(version - 1, false, [](const std::string&) { return true; });
    uStd::ClosePatchFile(uStd::PatchHandle);
    plat::close_file(uStd::ImageHandle);
    uStd::SetErrorHook(nullptr);
    uStd::SetPumpHook(nullptr);
    ASSERT_TRUE(changed);
    EXPECT_EQ(result, patch_flow::WriteResult::Failed);
    EXPECT_EQ(errors, std::vector<std::string>{msg::kDamaged});
    const Bytes now = s.read("img.bin");
    ASSERT_EQ(now.size(), img.size());
    EXPECT_TRUE(std::equal(now.begin() + 1500000, now.begin() + 1500040, img.begin() + 1500000))
        << "no byte of the changed record, nor of the trailer, reaches the image";
    EXPECT_EQ(now[0], 0x11) << "the records before it are written";
  }
}
#endif
