// Dump lists: a small hand-written list read past its DOCTYPE and matched, and
// the lists that are refused, each with the line at fault.
#include "dump_list.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace disc {
namespace {

// The first game's .bin entry carries all three sums of the text "abc"; old.bin has the same CRC32
// in lower case and nothing more. nodump.bin has a fitting size but no sum at all. The <disk>
// repeats the SHA-1 of "abc" without being a rom, so it would show up as an extra match if it were
// read as one.
const char* kList =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
    "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
    "<datafile>\n"
    "  <header><name>Hand list</name><description>two discs</description></header>\n"
    "  <game name=\"Gra &amp; Co (Europe)\">\n"
    "    <description>Gra</description>\n"
    "    <rom name=\"Gra (Track 1).bin\" size=\"3\" crc=\"352441C2\" md5=\"900150983cd24fb0d6963f7d28e17f72\" "
    "sha1=\"a9993e364706816aba3e25717850c26c9cd0d89d\"/>\n"
    "    <rom name=\"Gra.cue\" size=\"0\" sha1=\"da39a3ee5e6b4b0d3255bfef95601890afd80709\"/>\n"
    "  </game>\n"
    "  <machine name=\"Other\">\n"
    "    <rom name=\"old.bin\" size=\"3\" crc=\"352441c2\"/>\n"
    "    <rom name=\"nodump.bin\" size=\"3\" status=\"nodump\"/>\n"
    "    <disk name=\"hd\" sha1=\"a9993e364706816aba3e25717850c26c9cd0d89d\"/>\n"
    "  </machine>\n"
    "</datafile>\n";

TEST(DumpList, AHandWrittenListIsReadPastItsDoctypeAndMatched) {
  const ListLoad load = parse_dump_list(kList);
  ASSERT_EQ(load.error, ListError::None) << describe_list_error(load);
  ASSERT_EQ(load.list.games.size(), 2u);
  EXPECT_EQ(load.list.games[0], "Gra & Co (Europe)");
  // Two roms from each game. The <machine> counts as a game and the <disk> is left out.
  ASSERT_EQ(load.list.roms.size(), 4u);
  EXPECT_EQ(load.list.roms[0].name, "Gra (Track 1).bin");
  // An index into games, so 1 is the <machine>.
  EXPECT_EQ(load.list.roms[2].game, 1u);

  DumpIndex index;
  index.add(load.list);
  const Checksums abc = checksums_of("abc", 3);
  std::vector<Match> found = index.find(abc);
  // Upper and lower case hex must compare equal for the second match. That nodump.bin is missing
  // shows that size alone is not enough.
  ASSERT_EQ(found.size(), 2u) << "by SHA-1 in the first game, by CRC32 alone in the second";
  EXPECT_EQ(found[0].game(), "Gra & Co (Europe)");
  EXPECT_EQ(found[0].rom->name, "Gra (Track 1).bin");
  EXPECT_EQ(found[1].rom->name, "old.bin");
  EXPECT_EQ(index.find(checksums_of("", 0)).size(), 1u);

  // Another file with the same size, or the same SHA-1 and a size that differs, is no match.
  EXPECT_TRUE(index.find(checksums_of("abd", 3)).empty());
  Checksums resized = abc;
  // All sums still agree, so the size by itself has to rule the entries out.
  resized.size = 4;
  EXPECT_TRUE(index.find(resized).empty());
  // An entry whose MD5 disagrees with its SHA-1 is not matched by the SHA-1 alone.
  Checksums other_md5 = abc;
  // One flipped bit makes the MD5 disagree with the first entry while the SHA-1 still agrees. The
  // CRC32 is changed as well, because old.bin lists no other sum and would otherwise still match.
  other_md5.md5[0] ^= 1;
  other_md5.crc32 ^= 1;
  EXPECT_TRUE(index.find(other_md5).empty());
}

TEST(DumpList, RefusedListsNameTheLineAtFault) {
  struct Case {
    const char* what;
    std::string text;
    ListError error;
    int line;
  } cases[] = {
      {"not XML", "FILE \"a.bin\" BINARY\n", ListError::NotXml, 1},
      {"truncated", "<datafile>\n<game name=\"a\">\n<rom name=\"a\" size=\"1\"", ListError::NotXml, 3},
      {"entity bomb",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n<!ENTITY a \"aaaaaaaaaa\">\n"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n<datafile><game name=\"&b;\"/></datafile>\n",
       ListError::EntityDeclared, 3},
      {"external entity",
       "<!DOCTYPE datafile [\n<!ENTITY x SYSTEM \"file:///etc/passwd\">\n]>\n<datafile>&x;</datafile>\n",
       ListError::EntityDeclared, 2},
      {"rom without size", "<datafile>\n<game name=\"g\">\n<rom name=\"a.bin\" crc=\"00000000\"/>\n</game></datafile>",
       ListError::RomWithoutSize, 3},
      {"size not a number", "<datafile>\n<game name=\"g\">\n\n<rom name=\"a\" size=\"12k\"/></game></datafile>",
       ListError::BadSize, 4},
      {"negative size", "<datafile><game name=\"g\"><rom name=\"a\" size=\"-1\"/></game></datafile>",
       ListError::BadSize, 1},
      {"crc not hex", "<datafile>\n<game name=\"g\"><rom name=\"a\" size=\"1\" crc=\"0000000g\"/></game></datafile>",
       ListError::BadChecksum, 2},
      {"md5 too short", "<datafile><game name=\"g\">\n<rom name=\"a\" size=\"1\" md5=\"abc\"/></game></datafile>",
       ListError::BadChecksum, 2},
      {"sha1 with blanks",
       "<datafile><game name=\"g\">\n<rom name=\"a\" size=\"1\" "
       "sha1=\" a9993e364706816aba3e25717850c26c9cd0d89\"/></game></datafile>",
       ListError::BadChecksum, 2},
  };
  for (const Case& c : cases) {
    const ListLoad load = parse_dump_list(c.text);
    EXPECT_EQ(load.error, c.error) << c.what;
    EXPECT_EQ(load.line, c.line) << c.what;
    // Nothing read before the fault is kept, so a refused list cannot be used in part.
    EXPECT_TRUE(load.list.roms.empty()) << c.what;
    EXPECT_FALSE(describe_list_error(load).empty()) << c.what;
  }
}

class ListFiles : public platform_test::TempFolderTest {
 protected:
  ListFiles() : TempFolderTest("dump-list-test-") {}
};

// Loading from disk adds the path to what parsing gives, and messages then start with path and
// line, as in "bad.dat:3:" behind the folder. The rom's own name follows in brackets.
TEST_F(ListFiles, MessagesNameTheFileAndTheLine) {
  const std::string good = make("good.dat", kList);
  const ListLoad ok = load_dump_list(good);
  ASSERT_EQ(ok.error, ListError::None);
  EXPECT_EQ(ok.list.path, good);
  EXPECT_EQ(ok.list.roms.size(), 4u);

  const std::string bad = make("bad.dat", "<datafile>\n<game name=\"g\">\n<rom name=\"a.bin\"/>\n</game></datafile>");
  EXPECT_EQ(describe_list_error(load_dump_list(bad)), bad + ":3: a rom without a size (a.bin)");

  // path() only builds the name, so there is no such file. The message is searched for the path
  // alone, which leaves the rest of its wording open.
  const ListLoad missing = load_dump_list(path("missing.dat"));
  EXPECT_EQ(missing.error, ListError::CantOpen);
  EXPECT_NE(describe_list_error(missing).find(path("missing.dat")), std::string::npos);
}

}  // namespace
}  // namespace disc
