// A handle on several files: every read and write gives what the same call on
// the joined file gives, the files are held exclusively, and a failing open
// names its file and holds nothing.
#include "span_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using platform_test::from_utf8;
using platform_test::utf8;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, not
// an error, so the tests close their exclusive handles before they call this.
std::string contents(const std::string& path) {
  std::ifstream in(from_utf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Span : public platform_test::TempFolderTest {
 protected:
  // The folder's name is this prefix plus the test's name, so the prefix keeps these folders apart
  // from those of another fixture with a test of the same name.
  Span() : TempFolderTest("span-test-") {}

  // Files holding `sizes` bytes each, of random contents, named with blanks.
  std::vector<std::string> make_files(const std::vector<std::size_t>& sizes, std::string& joined, unsigned seed) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<std::string> paths;
    joined.clear();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      std::string bytes(sizes[i], '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      joined += bytes;
      // The paths are listed in the order in which the bytes were appended to `joined`; a span
      // opened on them must therefore read as `joined` does.
      paths.push_back(make("Track 0" + std::to_string(i + 1) + " (part).bin", bytes));
    }
    return paths;
  }

};

// Runs the same random reads and writes (some across boundaries, some past the
// end) on a span and on one file holding the joined bytes, and compares every
// result; at the end the files hold the joined file's bytes, split as they were.
TEST_F(Span, EveryReadAndWriteIsThatOfTheJoinedFile) {
  // The sizes decide where the boundaries fall: in the first layout they lie at 3000 and 3001 of
  // 7501 bytes, so one read can touch all three files.
  const std::vector<std::vector<std::size_t>> layouts = {
      {3000, 1, 4500},      // three files, one of a single byte
      {700, 0, 0, 900},     // empty files between
      {2000},               // one file
      {1200, 1300, 0},      // an empty last file, which a write past the end lengthens
  };
  for (std::size_t l = 0; l < layouts.size(); ++l) {
    SCOPED_TRACE("layout " + std::to_string(l));
    std::string joined;
    const std::vector<std::string> paths = make_files(layouts[l], joined, static_cast<unsigned>(l) + 1);
    const std::string whole = make("joined.bin", joined);
    // This handle is the yardstick: each operation on the span is repeated here, and the two must
    // agree.
    plat::FileHandle one = plat::open_exclusive(whole, plat::Access::ReadWrite);
    ASSERT_NE(one, plat::kNoFile);
    plat::SpanOpen span = plat::open_span(paths, plat::Access::ReadWrite);
    ASSERT_NE(span.handle, plat::kNoFile) << span.reason;
    EXPECT_TRUE(plat::is_span(span.handle));

    std::mt19937 rng(42 + static_cast<unsigned>(l));
    for (int op = 0; op < 400; ++op) {
      // The size is asked again in each round because a write past the end lengthens both sides.
      const std::int64_t size = plat::file_size(one);
      ASSERT_EQ(plat::file_size(span.handle), size);
      // Offsets run from 0 to size + 299, so some operations start at or beyond the end. The added
      // 300 also keeps the divisor above zero.
      const std::int64_t at = static_cast<std::int64_t>(rng() % static_cast<unsigned>(size + 300));
      // About a third of the operations take 0 to 7 bytes, which includes empty ones; the rest
      // take up to 4999, enough to cross several boundaries.
      const std::size_t count = rng() % 3 == 0 ? rng() % 8 : rng() % 5000;
      if (rng() % 3 == 0) {
        std::string bytes(count, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        ASSERT_TRUE(plat::write_at(span.handle, at, bytes.data(), count)) << plat::last_error_text();
        ASSERT_TRUE(plat::write_at(one, at, bytes.data(), count));
      } else {
        // Both buffers start filled with the same letter and are compared whole, so a short read
        // must also leave the bytes after its result as the single file's read leaves them.
        std::string a(count, 'x'), b(count, 'x');
        const std::int64_t got = plat::read_at(span.handle, at, a.data(), count);
        ASSERT_EQ(got, plat::read_at(one, at, b.data(), count)) << "at " << at << ", " << count << " bytes";
        ASSERT_EQ(a, b) << "at " << at << ", " << count << " bytes";
      }
    }
    ASSERT_TRUE(plat::flush_file(span.handle));
    EXPECT_TRUE(plat::close_file(span.handle));
    // Closing takes the handle by reference and resets it to kNoFile.
    EXPECT_EQ(span.handle, plat::kNoFile);
    plat::close_file(one);

    const std::string after = contents(whole);
    std::size_t at = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // Only the last file may have grown, so it is expected to hold all that remains, while the
      // others keep their layout size. With {700, 0, 0, 900}, `at` is 700 for both empty files and
      // for the last one.
      const std::size_t n = i + 1 == paths.size() ? after.size() - at : layouts[l][i];
      EXPECT_EQ(contents(paths[i]), after.substr(at, n)) << "file " << i;
      at += n;
    }
  }
}

TEST_F(Span, WritePastTheEndLengthensOnlyTheLastFile) {
  std::string joined;
  const std::vector<std::string> paths = make_files({10, 20, 5}, joined, 7);
  plat::SpanOpen span = plat::open_span(paths, plat::Access::ReadWrite);
  ASSERT_NE(span.handle, plat::kNoFile);
  // The files start at 0, 10 and 30, so offset 33 is byte 3 of the last one. This write ends at
  // 37; the next, at 40, leaves 37 to 39 as zeros and brings the size to 41.
  ASSERT_TRUE(plat::write_at(span.handle, 33, "abcd", 4));  // the last file's end, and 2 bytes on
  ASSERT_TRUE(plat::write_at(span.handle, 40, "z", 1));     // past the end, leaving a gap of zeros
  EXPECT_EQ(plat::file_size(span.handle), 41);
  plat::FileStamp stamp;
  ASSERT_TRUE(plat::file_stamp(span.handle, stamp));
  EXPECT_EQ(stamp.size, 41);
  plat::FileId id;
  EXPECT_FALSE(plat::file_id(span.handle, id)) << "a span has no one identity";
  ASSERT_TRUE(plat::close_file(span.handle));
  EXPECT_EQ(contents(paths[0]), joined.substr(0, 10));
  EXPECT_EQ(contents(paths[1]), joined.substr(10, 20));
  EXPECT_EQ(contents(paths[2]), joined.substr(30, 3) + "abcd" + std::string(3, '\0') + "z");
}

TEST_F(Span, FilesAreHeldExclusivelyUntilTheSpanIsClosed) {
  std::string joined;
  const std::vector<std::string> paths = make_files({10, 20, 5}, joined, 3);
  // Both kinds of access are tried, since a span opened only for reading must shut out other
  // openers too.
  for (plat::Access access : {plat::Access::Read, plat::Access::ReadWrite}) {
    plat::SpanOpen span = plat::open_span(paths, access);
    ASSERT_NE(span.handle, plat::kNoFile);
    for (const std::string& p : paths) {
      plat::FileHandle again = plat::open_exclusive(p, plat::Access::Read);
      EXPECT_EQ(again, plat::kNoFile) << p;
      plat::close_file(again);
    }
    const plat::SpanOpen second = plat::open_span(paths, plat::Access::Read);
    EXPECT_EQ(second.handle, plat::kNoFile);
    // The first file is already refused, so the failing index is 0.
    EXPECT_EQ(second.failed, 0u);
    ASSERT_TRUE(plat::close_file(span.handle));
    for (const std::string& p : paths) {
      // Getting each file back with write access shows that closing the span released all of them,
      // not just the first or last.
      plat::FileHandle again = plat::open_exclusive(p, plat::Access::ReadWrite);
      EXPECT_NE(again, plat::kNoFile) << p;
      plat::close_file(again);
    }
  }
  // The same file twice is a second opener too.
  const plat::SpanOpen twice = plat::open_span({paths[0], paths[1], paths[0]}, plat::Access::Read);
  EXPECT_EQ(twice.handle, plat::kNoFile);
  // Indexes 0 and 1 open; index 2 repeats the first file and meets the hold that this same call
  // has on it.
  EXPECT_EQ(twice.failed, 2u);
}

TEST_F(Span, FailingOpenNamesTheFileWithTheSystemsReasonAndHoldsNothing) {
  std::string joined;
  std::vector<std::string> paths = make_files({10, 20, 5}, joined, 5);
  // The missing file goes in at index 2, so two files open before the failure and one comes after
  // it.
  paths.insert(paths.begin() + 2, path("missing file.bin"));
  plat::FileHandle direct = plat::open_exclusive(paths[2], plat::Access::Read);
  ASSERT_EQ(direct, plat::kNoFile);
  // The text is copied at once, because later calls may replace the last error.
  const std::string system_says = plat::last_error_text();

  const plat::SpanOpen span = plat::open_span(paths, plat::Access::ReadWrite);
  EXPECT_EQ(span.handle, plat::kNoFile);
  EXPECT_EQ(span.failed, 2u);
  EXPECT_EQ(span.path, paths[2]);
  EXPECT_EQ(span.reason, system_says);
  // Letting go of the files already opened must not overwrite the error of the one that failed.
  EXPECT_EQ(plat::last_error_text(), system_says);
  for (std::size_t i : {0u, 1u, 3u}) {
    plat::FileHandle f = plat::open_exclusive(paths[i], plat::Access::ReadWrite);
    EXPECT_NE(f, plat::kNoFile) << "still held: " << paths[i];
    plat::close_file(f);
  }
  EXPECT_EQ(plat::open_span({}, plat::Access::Read).handle, plat::kNoFile);
}

TEST_F(Span, ClosedSpanFailsAsAClosedFileDoes) {
  std::string joined;
  const std::vector<std::string> paths = make_files({10, 20}, joined, 9);
  plat::SpanOpen span = plat::open_span(paths, plat::Access::ReadWrite);
  ASSERT_NE(span.handle, plat::kNoFile);
  // The value is saved first, because closing resets `span.handle`.
  const plat::FileHandle stale = span.handle;
  ASSERT_TRUE(plat::close_file(span.handle));
  EXPECT_TRUE(plat::close_file(span.handle)) << "closing kNoFile again is safe";

  EXPECT_FALSE(plat::flush_file(plat::kNoFile));
  // Flushing kNoFile supplies the text for a handle that is not open; the stale handle must then
  // fail with the same text.
  const std::string not_open = plat::last_error_text();
  char byte;
  plat::FileStamp stamp;
  EXPECT_EQ(plat::read_at(stale, 0, &byte, 1), -1);
  EXPECT_EQ(plat::last_error_text(), not_open);
  EXPECT_FALSE(plat::write_at(stale, 0, "x", 1));
  EXPECT_EQ(plat::file_size(stale), -1);
  EXPECT_FALSE(plat::flush_file(stale));
  EXPECT_FALSE(plat::file_stamp(stale, stamp));
  // A copy is closed so that `stale` keeps its value for the checks below. Even a failing close
  // sets its argument to kNoFile.
  plat::FileHandle copy = stale;
  EXPECT_FALSE(plat::close_file(copy));
  EXPECT_EQ(copy, plat::kNoFile);

  // A new span never takes the old one's value, so the stale handle stays dead.
  plat::SpanOpen next = plat::open_span(paths, plat::Access::Read);
  ASSERT_NE(next.handle, plat::kNoFile);
  EXPECT_NE(next.handle, stale);
  EXPECT_EQ(plat::read_at(stale, 0, &byte, 1), -1);
  // Offset 15 is byte 5 of the second file, as the first holds 10.
  EXPECT_EQ(plat::read_at(next.handle, 15, &byte, 1), 1);
  EXPECT_EQ(byte, joined[15]);
  plat::close_file(next.handle);
  EXPECT_EQ(contents(paths[0]) + contents(paths[1]), joined);
}

TEST_F(Span, RunningOutOfSpansRefusesTheNextAndHoldsNothing) {
  // Each span holds a file of its own; the table takes a fixed number at once.
  std::vector<plat::FileHandle> open;
  std::vector<std::string> paths;
  // The loop has no condition of its own: it ends at the first refused span, and the assertion at
  // its foot stops it if none is refused.
  for (int i = 0;; ++i) {
    paths.push_back(make("slot " + std::to_string(i) + ".bin", std::string(8, static_cast<char>(i))));
    plat::SpanOpen span = plat::open_span({paths.back()}, plat::Access::ReadWrite);
    if (span.handle == plat::kNoFile) {
      // The failing index equals the length of the list, one past its last entry, which sets this
      // refusal apart from a file that would not open.
      EXPECT_EQ(span.failed, 1u) << "no file of the list is at fault";
      EXPECT_TRUE(span.path.empty());
      EXPECT_EQ(span.reason, "too many joined files open at once");
      break;
    }
    open.push_back(span.handle);
    ASSERT_LT(i, 100000) << "the table never runs out";
  }
  EXPECT_GE(open.size(), 16u) << "a program holds a few at once";
  // The path was added before the open was tried, so the last one belongs to the refused span.
  plat::FileHandle refused = plat::open_exclusive(paths.back(), plat::Access::ReadWrite);
  EXPECT_NE(refused, plat::kNoFile) << "the refused span's file is not held";
  plat::close_file(refused);

  // Every span open still reads its own file; one closed frees its slot for the next.
  char byte = 0;
  for (std::size_t i = 0; i < open.size(); ++i) {
    ASSERT_EQ(plat::read_at(open[i], 3, &byte, 1), 1);
    EXPECT_EQ(byte, static_cast<char>(i));
  }
  const plat::FileHandle stale = open[7];
  ASSERT_TRUE(plat::close_file(open[7]));
  // The table was full until the close above, so this open succeeds only if that slot was given
  // back.
  plat::SpanOpen again = plat::open_span({paths.back()}, plat::Access::Read);
  ASSERT_NE(again.handle, plat::kNoFile);
  EXPECT_NE(again.handle, stale);
  EXPECT_EQ(plat::read_at(stale, 0, &byte, 1), -1) << "the closed span's handle stays dead";
  ASSERT_EQ(plat::read_at(again.handle, 0, &byte, 1), 1);
  // The refused file was the last one made, so its bytes hold its number, `paths.size() - 1`, cut
  // to a char.
  EXPECT_EQ(byte, static_cast<char>(paths.size() - 1));
  // The new handle takes the closed one's place, so the loop below closes each open span once.
  open[7] = again.handle;
  for (plat::FileHandle& h : open) EXPECT_TRUE(plat::close_file(h));
}

TEST_F(Span, ThreadsReadTheSameSpanAtOnce) {
  std::string joined;
  const std::vector<std::string> paths = make_files({40000, 3, 50000, 7000}, joined, 11);
  plat::SpanOpen span = plat::open_span(paths, plat::Access::Read);
  ASSERT_NE(span.handle, plat::kNoFile);
  // Each thread counts its mismatches in an element of its own, so no lock is needed.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; i < 300; ++i) {
        // A read from 39000 of 5000 bytes, for example, takes the end of the first file, all 3
        // bytes of the second and the start of the third.
        const std::size_t at = rng() % joined.size(), count = rng() % 9000;
        std::string got(count, '\0');
        const std::int64_t n = plat::read_at(span.handle, static_cast<std::int64_t>(at), got.data(), count);
        // `substr` cuts the expected text at the end of the data, so a read there may be short,
        // but one that stops early anywhere else counts as wrong.
        if (n < 0 || got.substr(0, static_cast<std::size_t>(n)) != joined.substr(at, count)) ++wrong[t];
      }
    });
  }
  // The threads use the span and the counters by reference, so they must finish before the
  // counters are read and the span is closed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  plat::close_file(span.handle);
}

}  // namespace
