// The patch session both front ends use: a patch that changed after loading is
// never written, every path closes both files, and a run stopped or failed part
// way says how far it got.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "messages.h"
#include "patch_flow.h"
#include "uStd.h"
#include "veq_builder.h"

using namespace veqtest;
using patch_flow::ApplyStatus;
using patch_flow::PatchHold;

namespace {

// Neighbouring bytes differ, and values repeat only after 256 bytes, so a write at a slightly
// wrong place shows. Byte 0 is 1, byte 1 is 14.
Bytes pattern(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(i * 13 + 1);
  return b;
}

// Gives the image as it must look after the records, laid on in order so that a later one wins.
// The image has to be long enough for each of them already: a test whose patch lengthens the image
// grows its copy first.
Bytes patched(Bytes img, const std::vector<Rec>& recs) {
  for (const Rec& r : recs) std::copy(r.data.begin(), r.data.end(), img.begin() + r.offset);
  return img;
}

bool yes(const std::string&) { return true; }

// Engine errors, collected; hooks removed at the end of the test.
struct Hooks {
  std::vector<std::string> errors;
  Hooks() {
    // The hook keeps a pointer to this object. The tests declare it before the session, so it is
    // destroyed after the session and still there for errors reported while that closes.
    uStd::SetErrorHook([this](const uStd::EngineError& e) { errors.push_back(uStd::ErrorText(e)); });
  }
  ~Hooks() {
    uStd::SetErrorHook(nullptr);
    // The tests set this hook themselves; removing it here keeps a stop, and references to a
    // test's variables, out of the next test.
    uStd::SetStopHook(nullptr);
  }
};

// Replaces a file's bytes the way a user or a script would: rewritten in place,
// or a new file renamed over it. False when the system did not allow it (Windows
// refuses both while the file is held).
// A file written within the same tick of the file system's clock as the one it
// replaces could carry the same time; an hour later it never does.
void later(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::last_write_time(p, std::filesystem::last_write_time(p, ec) + std::chrono::hours(1), ec);
}

bool rewrite_in_place(const Scratch& s, const std::string& name, const Bytes& bytes) {
  // The file stays the same one and only its contents are replaced, so a handle already open on it
  // would read the new bytes.
  std::ofstream out(s.fs(name), std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closed before its time is moved, because bytes written out by a later close would set the time
  // again.
  out.close();
  later(s.fs(name));
  return !out.fail();
}

bool rename_over(const Scratch& s, const std::string& name, const Bytes& bytes) {
  s.write("incoming.tmp", bytes);
  // The time is moved while the file still has its other name, so it already differs when the file
  // takes the patch's place.
  later(s.fs("incoming.tmp"));
  std::error_code ec;
  std::filesystem::rename(s.fs("incoming.tmp"), s.fs(name), ec);
  return !ec;
}

// Two patches of the same size: only the stamp's time can tell them apart.
const std::vector<Rec> kLoaded = {{10, {1, 1}, {}}, {20, {2}, {}}};
// The record lengths match those of kLoaded, but the offsets do not overlap, so the image shows
// which patch was written.
const std::vector<Rec> kOther = {{30, {9, 9}, {}}, {40, {8}, {}}};

}  // namespace

TEST(Session, PatchChangedAfterLoadingIsNeverWritten) {
  Scratch s;
  const Bytes img = pattern(100);
  struct Case {
    const char* what;
    PatchHold hold;
    bool (*swap)(const Scratch&, const std::string&, const Bytes&);
  } cases[] = {
      {"released, rewritten in place", PatchHold::Release, rewrite_in_place},
      {"released, another file renamed over it", PatchHold::Release, rename_over},
      {"held, rewritten in place", PatchHold::KeepOpen, rewrite_in_place},
      {"held, another file renamed over it", PatchHold::KeepOpen, rename_over},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hooks hooks;
    s.write("img.bin", img);
    s.write("p.veq", veq1(kLoaded));
    patch_flow::Session session;
    ASSERT_EQ(session.Load(s.path("p.veq"), c.hold).status, patch_flow::LoadStatus::Loaded);
    // The swap comes between load and apply. Its result is kept because the system may refuse it,
    // and then the loaded patch is still the right one to write.
    const bool swapped = c.swap(s, "p.veq", veq1(kOther, "v1 other"));
    auto out = session.Apply(s.path("img.bin"), s.path("p.veq"), false, yes);
    // Holds for each outcome, written or refused, and whether or not the swap went through.
    EXPECT_NE(s.read("img.bin"), patched(img, kOther)) << "the other file's records are never written";
    if (out.status == ApplyStatus::Written) {
      EXPECT_EQ(s.read("img.bin"), patched(img, kLoaded));
      EXPECT_TRUE(c.hold == PatchHold::KeepOpen || !swapped) << "only a held patch survives a swap";
    } else {
      // A refusal is right only when the file really changed, and it has to come before the first
      // byte is written.
      EXPECT_TRUE(swapped);
      EXPECT_EQ(out.status, ApplyStatus::PatchChanged);
      EXPECT_EQ(s.read("img.bin"), img);
    }
#ifndef _WIN32
    // A held file cannot be replaced by a rename, only changed in place, which its stamp shows.
    EXPECT_EQ(out.status, c.hold == PatchHold::KeepOpen && c.swap == rename_over ? ApplyStatus::Written
                                                                                 : ApplyStatus::PatchChanged);
#endif
  }
}

TEST(Session, EveryEndLeavesBothFilesClosed) {
  Scratch s;
  const Bytes img = pattern(100);
  V2 wrong_size;
  // The image has 100 bytes, so the patch raises a question about the size, which the test answers
  // with no.
  wrong_size.image_size = 99;
  wrong_size.recs = {{1, {1}, {}}};
  V3 with_undo;
  with_undo.undo_flag = 1;
  with_undo.records_with_undo = true;
  // The undo byte is the one the image really holds at offset 1. That matters because a question
  // would be answered with no, and this case has to end as Written.
  with_undo.recs = {{1, {1}, {img[1]}}};
  struct Case {
    const char* what;
    Bytes patch;
    // The patch is loaded with Release, so these steps can remove or rewrite the file before the
    // apply opens it again.
    std::function<void()> before_apply;  // runs after the load
    const char* image;
    bool stop;
    ApplyStatus status;
  } cases[] = {
      {"written", veq3(with_undo), {}, "img.bin", false, ApplyStatus::Written},
      {"image missing", veq1(kLoaded), {}, "missing.bin", false, ApplyStatus::CantOpenImage},
      {"patch gone", veq1(kLoaded), [&] { std::filesystem::remove(s.fs("p.veq")); }, "img.bin", false,
       ApplyStatus::CantOpenPatch},
      {"method now unknown", veq1(kLoaded), [&] {
         // A whole patch with a single byte altered. The expected status is UnknownMethod and not
         // PatchChanged, so the method is what gets reported.
         Bytes b = veq1(kLoaded);
         b[5] = 7;
         s.write("p.veq", b);
       }, "img.bin", false, ApplyStatus::UnknownMethod},
      {"question answered no", veq2(wrong_size), {}, "img.bin", false, ApplyStatus::Declined},
      {"engine error", veq3([] { V3 v; v.recs = {{-1, {1}, {}}}; return v; }()), {}, "img.bin", false,
       ApplyStatus::Failed},
      {"stopped", veq1(kLoaded), {}, "img.bin", true, ApplyStatus::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hooks hooks;
    s.write("img.bin", img);
    s.write("p.veq", c.patch);
    patch_flow::Session session;
    ASSERT_EQ(session.Load(s.path("p.veq"), PatchHold::Release).status, patch_flow::LoadStatus::Loaded);
    if (c.before_apply) c.before_apply();
    // Set after the load, so the stop meets the apply alone.
    if (c.stop) uStd::SetStopHook([] { return true; });
    auto out = session.Apply(s.path(c.image), s.path("p.veq"), false, [](const std::string&) { return false; });
    EXPECT_EQ(out.status, c.status);
    // The engine keeps both handles in globals, which is how a file left open by any of these ends
    // can be seen from outside the session.
    EXPECT_EQ(uStd::PatchHandle, plat::kNoFile);
    EXPECT_EQ(uStd::ImageHandle, plat::kNoFile);
    if (out.status == ApplyStatus::CantOpenImage) {
      EXPECT_FALSE(out.image.reason.empty()) << "the system's reason";
    }
    if (out.status == ApplyStatus::CantOpenPatch) {
      EXPECT_FALSE(out.reason.empty()) << "the system's reason";
    }
  }
  // A held patch is closed by the session's end too.
  {
    s.write("p.veq", veq1(kLoaded));
    patch_flow::Session session;
    session.Load(s.path("p.veq"), PatchHold::KeepOpen);
    // Confirms that KeepOpen really holds the file; without it the check after the block would
    // prove nothing.
    EXPECT_NE(uStd::PatchHandle, plat::kNoFile);
  }
  EXPECT_EQ(uStd::PatchHandle, plat::kNoFile);
}

TEST(Session, StopEndsTheRunAtARecordBoundary) {
  Scratch s;
  const Bytes img = pattern(100);
  std::vector<Rec> recs;
  // Six separate records of two bytes, ten bytes apart: the first is {0xA0, 0xEE} at 0, the last
  // {0xA5, 0xEE} at 50.
  for (int i = 0; i < 6; ++i) recs.push_back({10 * i, {static_cast<unsigned char>(0xA0 + i), 0xEE}, {}});
  // The stop hook is asked before each record of the walk (6), then before each write.
  struct Case {
    int asked_before_stop;
    // The total is known only once the walk is complete, so a stop after 3 questions reports 0 of
    // 0 and one after 6 reports 0 of 6. With 6 + 4, four records are written and the eleventh
    // question, asked before the fifth, ends the run.
    std::int64_t written, total;
  } cases[] = {{0, 0, 0}, {3, 0, 0}, {6, 0, 6}, {6 + 4, 4, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked_before_stop);
    Hooks hooks;
    // Image and patch are written anew, since the case before may have changed the image.
    s.write("img.bin", img);
    s.write("p.veq", veq1(recs));
    int asked = 0;
    uStd::SetStopHook([&] { return asked++ >= c.asked_before_stop; });
    patch_flow::Session session;
    session.Load(s.path("p.veq"), PatchHold::KeepOpen);
    auto out = session.Apply(s.path("img.bin"), s.path("p.veq"), false, yes);
    EXPECT_EQ(out.status, ApplyStatus::Stopped);
    EXPECT_EQ(out.written, c.written);
    EXPECT_EQ(out.total, c.total);
    EXPECT_TRUE(hooks.errors.empty()) << "a stop is no error";
    EXPECT_EQ(s.read("img.bin"), patched(img, {recs.begin(), recs.begin() + c.written})) << "whole records only";
  }
}

TEST(Session, FailureAfterSomeRecordsSaysHowMany) {
  Scratch s;
  Hooks hooks;
  s.write("img.bin", pattern(100));
  V3 v;
  // The third record ends exactly at the largest 64-bit position, so the check before writing lets
  // it pass and the write itself fails. The fourth would fit but comes after the failure.
  v.recs = {{1, {1}, {}}, {2, {}, {}}, {0x7FFFFFFFFFFFFF00, std::vector<unsigned char>(255, 1), {}}, {3, {3}, {}}};
  s.write("p.veq", veq3(v));
  patch_flow::Session session;
  session.Load(s.path("p.veq"), PatchHold::KeepOpen);
  auto out = session.Apply(s.path("img.bin"), s.path("p.veq"), false, yes);
  EXPECT_EQ(out.status, ApplyStatus::Failed);
  // The empty record counts as written: records 1 and 2 are done, the third fails, and the total
  // stays 4.
  EXPECT_EQ(out.written, 2);
  EXPECT_EQ(out.total, 4);
  ASSERT_EQ(hooks.errors.size(), 1u);
  // rfind from position 0 asks whether the text starts with the message; what follows it is left
  // open.
  EXPECT_EQ(hooks.errors[0].rfind(msg::kWriteError, 0), 0u);
}

TEST(Session, RecordEndingPastTheLargestPositionIsRefusedBeforeWriting) {
  Scratch s;
  const Bytes img = pattern(100);
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* what;
    std::int64_t offset;
    std::size_t length;
    // Refused when offset + length goes past the largest position: max - 254 + 255 is max + 1,
    // while max - 255 + 255 is just max, and an empty record adds nothing.
    bool refused_before_writing;
  } cases[] = {
      {"one byte past", max - 254, 255, true},
      {"at the very end", max, 1, true},
      {"ending exactly at the largest position", max - 255, 255, false},  // the system refuses the write
      {"empty record at the largest offset", max, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hooks hooks;
    s.write("img.bin", img);
    V3 v;
    // The first record is harmless and comes first, so it shows whether anything was written
    // before the refusal.
    v.recs = {{5, {0x55}, {}}, {c.offset, Bytes(c.length, 0x77), {}}};
    s.write("p.veq", veq3(v));
    patch_flow::Session session;
    session.Load(s.path("p.veq"), PatchHold::KeepOpen);
    auto out = session.Apply(s.path("img.bin"), s.path("p.veq"), false, yes);
    if (c.refused_before_writing) {
      EXPECT_EQ(out.status, ApplyStatus::Failed);
      EXPECT_EQ(hooks.errors, std::vector<std::string>{msg::kOutOfRange});
      // The good record at 5 is missing too, so the offsets of all records are checked before any
      // write.
      EXPECT_EQ(s.read("img.bin"), img);
      EXPECT_EQ(out.written, 0);
    } else {
      // Both a run without errors and one that ends in a write error are accepted, as the empty
      // record and the one at the limit share this branch.
      EXPECT_TRUE(hooks.errors.empty() || hooks.errors[0].rfind(msg::kWriteError, 0) == 0) << hooks.errors[0];
      // The image had 0x42 at this place (5 * 13 + 1), so 0x55 can come only from the first
      // record.
      EXPECT_EQ(s.read("img.bin")[5], 0x55) << "walked and written";
    }
  }
}

TEST(Session, OptionsHandTheWrittenRangesToTheHookAfterTheLastWrite) {
  Scratch s;
  const Bytes img = pattern(4000);
  // Two runs of records that continue each other, one of them split by an empty record, and one apart.
  const std::vector<Rec> recs = {{10, {1, 1}, {}}, {12, {2}, {}},   {13, {}, {}},
                                 {13, {3, 3}, {}}, {3000, {4}, {}}, {100, {5, 5, 5}, {}}};
  struct Case {
    const char* what;
    bool hook_says;
    ApplyStatus status;
  } cases[] = {{"hook agrees", true, ApplyStatus::Written},
               {"hook fails the run", false, ApplyStatus::AfterWriteFailed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Hooks hooks;
    s.write("img.bin", img);
    s.write("p.veq", veq1(recs));
    // Copies taken inside the hook and compared after the apply has returned.
    std::vector<patch_flow::WrittenRange> seen;
    Bytes image_then;
    patch_flow::ApplyOptions options;
    options.after_last_write = [&](plat::FileHandle image, const std::vector<patch_flow::WrittenRange>& written) {
      seen = written;
      image_then.resize(img.size());
      // The hook reads through the handle it is given, since the session still holds the image
      // open at that time.
      EXPECT_EQ(plat::read_at(image, 0, image_then.data(), image_then.size()),
                static_cast<std::int64_t>(image_then.size()));
      // The hook's answer decides the status alone; by then the records are in the image and stay
      // there, as the checks below expect in both cases.
      return c.hook_says;
    };
    patch_flow::Session session;
    session.Load(s.path("p.veq"), PatchHold::KeepOpen);
    auto out = session.Apply(s.path("img.bin"), s.path("p.veq"), options, yes);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.written, 6);
    // Records at 10, 12, 13 and 13 make one range of 2 + 1 + 0 + 2 = 5 bytes. Ranges come in the
    // order of writing, not sorted by offset, so 3000 stands before 100.
    EXPECT_EQ(seen, (std::vector<patch_flow::WrittenRange>{{10, 5}, {3000, 1}, {100, 3}}));
    EXPECT_EQ(image_then, patched(img, recs)) << "the hook sees every record in the image";
    EXPECT_TRUE(hooks.errors.empty());
  }
}

TEST(Session, BackupOptionWritesTheBackupFirstAndNeverReplacesAFile) {
  Scratch s;
  const Bytes img = pattern(4000);
  // The second record covers bytes 3999 and 4000 of a 4000-byte image, so it changes the last byte
  // and adds one.
  const std::vector<Rec> recs = {{10, {1, 1}, {}}, {3999, {2, 2}, {}}};
  Hooks hooks;
  s.write("img.bin", img);
  s.write("p.veq", veq1(recs));
  // A file that is not a patch at all, standing where the backup would go.
  s.write("taken.veq", {'m', 'i', 'n', 'e'});
  patch_flow::ApplyOptions options;
  options.backup = s.path("taken.veq");
  patch_flow::Session session;
  session.Load(s.path("p.veq"), PatchHold::KeepOpen);
  auto out = session.Apply(s.path("img.bin"), s.path("p.veq"), options, yes);
  EXPECT_EQ(out.status, ApplyStatus::BackupExists);
  // The refusal comes before the first write: without a backup the image is left as it was.
  EXPECT_EQ(s.read("img.bin"), img);
  EXPECT_EQ(s.read("taken.veq"), (Bytes{'m', 'i', 'n', 'e'}));

  options.backup = s.path("undo.veq");
  session.Load(s.path("p.veq"), PatchHold::KeepOpen);
  out = session.Apply(s.path("img.bin"), s.path("p.veq"), options, yes);
  ASSERT_EQ(out.status, ApplyStatus::Written);
  EXPECT_TRUE(out.backup.ok);
  EXPECT_EQ(out.backup.records, 2);
  EXPECT_EQ(out.backup.patched_size, 4001);
  Bytes grown = img;
  // The image must reach its new size before patched() can lay the second record on it.
  grown.resize(4001);
  EXPECT_EQ(s.read("img.bin"), patched(grown, recs));
  // The backup puts back every byte the image had; the byte that lengthened it stays.
  session.Load(s.path("undo.veq"), PatchHold::KeepOpen);
  ASSERT_EQ(session.Apply(s.path("img.bin"), s.path("undo.veq"), false, yes).status, ApplyStatus::Written);
  Bytes back = img;
  // Byte 4000 had no earlier value to put back, so it keeps the 2 from the patch and the file
  // stays 4001 bytes long.
  back.push_back(2);
  EXPECT_EQ(s.read("img.bin"), back);
  EXPECT_TRUE(hooks.errors.empty());
}

TEST(Session, ApplyOfManyMegabytesFlushesAsItGoesAndEndsOnTheDisk) {
  Scratch s;
  // 8 MiB of records that continue each other: the image is handed to the disk while they are written.
  std::vector<Rec> recs;
  Bytes data(255);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
  // The last record starts below 8 MiB and runs past it: 32897 records of 255 bytes, 8388735 bytes
  // in all.
  for (std::int64_t at = 0; at < (std::int64_t{8} << 20); at += 255) recs.push_back({at, data, {}});
  // Only 1000 bytes long, so nearly all the writes lengthen the image.
  const Bytes img = pattern(1000);
  s.write("img.bin", img);
  s.write("p.veq", veq1(recs));
  Hooks hooks;
  patch_flow::Session session;
  session.Load(s.path("p.veq"), PatchHold::KeepOpen);
  const auto out = session.Apply(s.path("img.bin"), s.path("p.veq"), false, yes);
  ASSERT_EQ(out.status, ApplyStatus::Written);
  EXPECT_EQ(out.written, static_cast<std::int64_t>(recs.size()));
  const Bytes now = s.read("img.bin");
  ASSERT_EQ(now.size(), recs.size() * 255);
  // Samples instead of comparing every byte. A step of 4093 moves the place within a record by 13
  // each time, and as 13 and 255 share no factor, the samples pass through every place in a
  // record.
  for (std::size_t i = 0; i < now.size(); i += 4093) ASSERT_EQ(now[i], data[i % 255]) << i;
  EXPECT_TRUE(hooks.errors.empty());
}

// A disc given by its cue sheet: every file is opened, exclusively, before the
// first byte is written, so one file held elsewhere leaves the others untouched
// and nothing held; once it is free the same apply writes into all of them.
TEST(Session, DiscFileHeldElsewhereIsNamedAndNothingIsWrittenOrHeld) {
  Scratch s;
  const Bytes a = pattern(4704), b = pattern(2352), c = pattern(2352);
  s.write("dane 01.bin", a);
  s.write("audio 02.bin", b);
  const std::string third = s.write("audio 03.bin", c);
  const std::string sheet = s.write("płyta.cue", [] {
    const std::string text =
        "FILE \"dane 01.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
        "FILE \"audio 02.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
        "FILE \"audio 03.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n";
    return Bytes(text.begin(), text.end());
  }());
  // The files make one disc of 4704 + 2352 + 2352 = 9408 bytes. The second record ends the first
  // file with 0xBB and starts the second with 0xCC; the third changes the disc's last byte and
  // adds one after it.
  const std::vector<Rec> recs = {{5, {0xAA}, {}}, {4703, {0xBB, 0xCC}, {}}, {9407, {0xDD, 0xEE}, {}}};
  const std::string patch = s.write("p.veq", veq1(recs));
  Hooks hooks;
  patch_flow::Session session;
  ASSERT_EQ(session.Load(patch, PatchHold::Release).status, patch_flow::LoadStatus::Loaded);

  // The file held is the last the sheet names, so the two before it must be given up again when it
  // is refused.
  plat::FileHandle held = plat::open_exclusive(third, plat::Access::Read);
  ASSERT_NE(held, plat::kNoFile);
  // Opens the files without applying anything, so the refusal can be looked at on its own.
  patch_flow::ApplyOutcome out = session.OpenFiles(sheet, patch);
  EXPECT_EQ(out.status, ApplyStatus::CantOpenImage);
  EXPECT_EQ(out.image.where, disc::Where::SheetFile);
  EXPECT_EQ(out.image.file, third);
  EXPECT_FALSE(out.image.reason.empty());
  // A failed opening leaves no disc in the session.
  EXPECT_EQ(session.disc(), nullptr);
  // Released before the loop below, which has to be able to open this file as well.
  plat::close_file(held);
  for (const char* name : {"dane 01.bin", "audio 02.bin", "audio 03.bin", "p.veq"}) {
    plat::FileHandle f = plat::open_exclusive(s.path(name), plat::Access::ReadWrite);
    EXPECT_NE(f, plat::kNoFile) << name << " is still held";
    plat::close_file(f);
  }
  EXPECT_EQ(s.read("dane 01.bin"), a);

  // The same session and the patch loaded at the start are used again; the failed opening does not
  // call for a new load.
  out = session.Apply(sheet, patch, false, yes);
  EXPECT_EQ(out.status, ApplyStatus::Written);
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  joined.insert(joined.end(), c.begin(), c.end());
  // These two fit in the 9408 bytes. The third ends at 9409, so the disc is lengthened before it
  // is laid on.
  joined = patched(joined, {recs[0], recs[1]});
  joined.push_back(0);  // the last record lengthens the disc by one byte
  joined = patched(joined, {recs[2]});
  Bytes now = s.read("dane 01.bin");
  for (const char* name : {"audio 02.bin", "audio 03.bin"}) {
    const Bytes part = s.read(name);
    now.insert(now.end(), part.begin(), part.end());
  }
  EXPECT_EQ(now, joined);
  // The added byte goes to the last file; the files before it have no room to grow without moving
  // what follows.
  EXPECT_EQ(s.read("audio 03.bin").size(), c.size() + 1);
  EXPECT_TRUE(hooks.errors.empty());
}
