/*
 * Checks cue sheet parsing, path joining and disc layout on text and numbers alone, without making
 * any files. Sheet text goes through parse_cue, whose result is either a sheet or a problem with
 * its line, and problem_text turns the problem into the words compared here. For layouts, the
 * parsed sheet goes on to lay_out_disc together with file sizes that the test makes up. The two
 * describe functions flatten a sheet or a layout to a string, so that a table row can hold the
 * whole expected result and a mismatch shows all of it. A parse has to be free of problems before
 * its sheet is laid out, which the layout tests assert first.
 */
#include "cue_sheet.h"
#include "sheet_wording.h"
#include "text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cue {
namespace {

// The switch has no default, so a compiler can warn when a new kind is left out. The "?" is
// reached only by a value that is none of the listed kinds.
const char* kind_name(TrackKind kind) {
  switch (kind) {
    case TrackKind::Audio: return "audio";
    case TrackKind::Mode1: return "mode1";
    case TrackKind::Mode2: return "mode2";
    case TrackKind::Cooked: return "cooked";
    case TrackKind::Raw:
      return "raw";
  }
  return "?";
}

// A parsed sheet as short lines, so a table can say what it expects at a glance:
// "FILE <name> @<line>" and "TRACK <n> <type> <kind>/<size> at <frame> @<line>".
std::string describe(const CueSheet& sheet) {
  std::string out;
  for (const CueFile& f : sheet.files) {
    out += "FILE " + f.name + " @" + std::to_string(f.line) + "\n";
    for (const CueTrack& t : f.tracks) {
      out += "TRACK " + std::to_string(t.number) + " " + t.type + " " + kind_name(t.kind) + "/" +
             std::to_string(t.sector_size) + " at " + std::to_string(t.start) + " @" + std::to_string(t.line) + "\n";
    }
  }
  return out;
}

// The label goes into the failure trace, and the last field is the exact output of describe.
struct SheetCase {
  const char* what;
  std::string text;
  const char* sheet;
};

TEST(ParseCue, ReadsFilesTracksAndWhereTheyStart) {
  // A time is (minutes * 60 + seconds) * 75 + frames: 01:02:03 is 62 * 75 + 3 = 4653, and 09:59:74
  // is 599 * 75 + 74 = 44999. INDEX 00 wins over 01 as the start, so the first sheet's second
  // track is at 10 and not 12. PREGAP and POSTGAP move no start. A lower-case track type comes out
  // in capitals, an unknown command is passed over but still counts as a line, and blanks inside
  // quotes stay part of the name.
  const SheetCase cases[] = {
      {"one file: CR LF, a byte-order mark, REM and commands of no use here, lower case",
       "\xEF\xBB\xBFREM GENRE \"Game\"\r\nCATALOG 0000000000000\r\nfile \"one file.bin\" binary\r\n"
       "  track 01 mode1/2352\r\n    FLAGS DCP\r\n    index 01 00:00:00\r\n"
       "  TRACK 02 AUDIO\r\n    SOMETHINGNEW 1 2 3\r\n    INDEX 00 00:00:10\r\n    INDEX 01 00:00:12\r\n",
       "FILE one file.bin @3\n"
       "TRACK 1 MODE1/2352 mode1/2352 at 0 @4\n"
       "TRACK 2 AUDIO audio/2352 at 10 @7\n"},
      {"several files, bare and quoted names, tabs, every raw and cooked size",
       "FILE data.bin BINARY\n\tTRACK 1 MODE2/2352\n\tINDEX 01 00:00:00\n\tTRACK 2 MODE1/2048\n\tINDEX 01 00:02:00\n"
       "FILE \"Disc 1 (Track 3).bin\" BINARY\n  TRACK 03 CDG\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n"
       "FILE \"\tx y .bin\" BINARY\n  TRACK 04 MODE2/2336\n    INDEX 01 00:00:00\n    POSTGAP 00:02:00\n"
       "  TRACK 5 MODE2/2324\n    INDEX 01 00:00:01\n  TRACK 6 CDI/2352\n    INDEX 01 00:00:02\n",
       "FILE data.bin @1\n"
       "TRACK 1 MODE2/2352 mode2/2352 at 0 @2\n"
       "TRACK 2 MODE1/2048 cooked/2048 at 150 @4\n"
       "FILE Disc 1 (Track 3).bin @6\n"
       "TRACK 3 CDG cooked/2448 at 0 @7\n"
       "FILE \tx y .bin @10\n"
       "TRACK 4 MODE2/2336 cooked/2336 at 0 @11\n"
       "TRACK 5 MODE2/2324 cooked/2324 at 1 @14\n"
       "TRACK 6 CDI/2352 cooked/2352 at 2 @16\n"},
      {"INDEX times: 75 frames a second, minutes past 99; INDEX 00 when given, else 01",
       "FILE a.bin BINARY\n"
       "TRACK 01 MODE1/2352\nINDEX 01 01:02:03\n"
       "TRACK 02 AUDIO\nINDEX 00 09:59:74\nINDEX 01 10:00:00\nINDEX 02 10:00:30\n"
       "TRACK 03 AUDIO\nINDEX 00 123:00:00\nINDEX 01 123:00:05\n",
       "FILE a.bin @1\n"
       "TRACK 1 MODE1/2352 mode1/2352 at 4653 @2\n"
       "TRACK 2 AUDIO audio/2352 at 44999 @4\n"
       "TRACK 3 AUDIO audio/2352 at 553500 @8\n"},
      {"a disc may begin at any track number; an index may be skipped",
       "FILE a.bin BINARY\nTRACK 98 AUDIO\nINDEX 01 00:00:00\nINDEX 03 00:01:00\nTRACK 99 AUDIO\nINDEX 01 00:02:00\n",
       "FILE a.bin @1\n"
       "TRACK 98 AUDIO audio/2352 at 0 @2\n"
       "TRACK 99 AUDIO audio/2352 at 150 @5\n"},
      {"AUDIO tracks in files of other types", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
       "FILE a.wav @1\nTRACK 1 AUDIO audio/2352 at 0 @2\n"},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CueParse parsed = parse_cue(c.text);
    EXPECT_EQ(problem_text(parsed.problem), "");
    // Zero stands for no line, since lines count from 1.
    EXPECT_EQ(parsed.problem.line, 0);
    EXPECT_EQ(describe(parsed.sheet), c.sheet);
  }
}

// The message is compared whole, so a change of wording in problem_text has to be made here too.
struct ErrorCase {
  std::string text;
  int line;
  const char* error;
};

TEST(ParseCue, RefusesWithTheLineAndWhatIsWrong) {
  const std::string file = "FILE a.bin BINARY\n", track = "TRACK 01 MODE1/2352\n", index = "INDEX 01 00:00:00\n";
  const std::string head = file + track;
  // Faults of something absent show up only later but are reported where it was due: a FILE
  // without a TRACK at the FILE, a track without INDEX 01 at its TRACK line. A sheet with no FILE
  // gives its last line, or 0 when it is empty. Frames stop at 74 and seconds at 59. Track numbers
  // are checked across the whole sheet, so a new FILE does not restart them. The UTF-16 texts
  // carry explicit lengths, as their zero bytes would otherwise cut them short, the last one to
  // nothing.
  const ErrorCase cases[] = {
      {file + "TRACK 01 AUDIO\nINDEX 01 \"00:00:00\n", 3, "a quote is not closed"},
      {"FILE a.bin\n", 1, "FILE needs a name and a type"},
      {"FILE a b.bin BINARY\n", 1, "FILE needs a name and a type"},
      {"FILE \"a.bin\" flac\n", 1, "unknown file type flac"},
      {"REM x\r\n\r\nTRACK 01 AUDIO\r\n", 3, "TRACK before any FILE"},
      {file + "TRACK 00 AUDIO\n", 2, "TRACK needs a number (1-99) and a type"},
      {file + "TRACK 100 AUDIO\n", 2, "TRACK needs a number (1-99) and a type"},
      {file + "TRACK one AUDIO\n", 2, "TRACK needs a number (1-99) and a type"},
      {file + "TRACK 01\n", 2, "TRACK needs a number (1-99) and a type"},
      {file + "TRACK 01 mode9/2352\n", 2, "unknown track type mode9/2352"},
      {file + "INDEX 01 00:00:00\n", 2, "INDEX before any TRACK"},
      {head + "INDEX 01 00:60:00\n", 3, "INDEX needs a number and a time mm:ss:ff"},
      {head + "INDEX 01 00:00:75\n", 3, "INDEX needs a number and a time mm:ss:ff"},
      {head + "INDEX 01 00:00\n", 3, "INDEX needs a number and a time mm:ss:ff"},
      {head + "INDEX 01 00:00:00:00\n", 3, "INDEX needs a number and a time mm:ss:ff"},
      {head + "INDEX 01 00::00\n", 3, "INDEX needs a number and a time mm:ss:ff"},
      {head + "INDEX 01 -1:00:00\n", 3, "INDEX needs a number and a time mm:ss:ff"},
      {head + "INDEX 100 00:00:00\n", 3, "INDEX needs a number and a time mm:ss:ff"},
      {head + "INDEX 01\n", 3, "INDEX needs a number and a time mm:ss:ff"},
      {file + "PREGAP 00:02:00\n", 2, "PREGAP before any TRACK"},
      {head + index + "POSTGAP 2 seconds\n", 4, "POSTGAP needs a time mm:ss:ff"},
      {"", 0, "no FILE in the cue sheet"},
      {"REM nothing here\r\nTITLE \"x\"\r\n", 2, "no FILE in the cue sheet"},
      {head + index + "FILE b.bin BINARY\nREM no track\n", 4, "FILE without a TRACK"},
      {head + index + "TRACK 02 AUDIO\nINDEX 00 00:00:10\nINDEX 02 00:00:12\n", 4, "TRACK 2 has no INDEX 01"},
      // A track's indexes run in order, by number and by time.
      {head + "INDEX 01 00:00:10\nINDEX 00 00:00:00\n", 4, "INDEX 00 follows INDEX 01 in track 1"},
      {head + "INDEX 01 00:00:00\nINDEX 01 00:00:05\n", 4, "INDEX 01 follows INDEX 01 in track 1"},
      {head + "INDEX 00 00:00:12\nINDEX 01 00:00:10\n", 4, "INDEX 01 of track 1 lies before its INDEX 00"},
      {head + "INDEX 01 00:00:05\nINDEX 02 00:00:04\n", 4, "INDEX 02 of track 1 lies before its INDEX 01"},
      // Track numbers run on by one, each once.
      {head + index + "TRACK 01 AUDIO\nINDEX 01 00:00:10\n", 4, "TRACK 1 is named twice"},
      {head + index + "TRACK 03 AUDIO\nINDEX 01 00:00:10\n", 4, "TRACK 3 follows TRACK 1: track numbers run on by one"},
      {file + "TRACK 02 AUDIO\n" + index + "TRACK 01 AUDIO\n", 4,
       "TRACK 1 follows TRACK 2: track numbers run on by one"},
      {head + index + "FILE b.bin BINARY\nTRACK 1 AUDIO\n", 5, "TRACK 1 is named twice"},
      // Only BINARY files hold data sectors.
      {"FILE a.wav WAVE\n" + track + index, 2,
       "a MODE1/2352 track in a WAVE file: only BINARY files hold data sectors"},
      {head + index + "FILE \"b c.raw\" motorola\n  TRACK 02 MODE2/2352\n", 5,
       "a MODE2/2352 track in a motorola file: only BINARY files hold data sectors"},
      {"FILE a.mp3 MP3\nTRACK 01 MODE1/2048\n", 2,
       "a MODE1/2048 track in a MP3 file: only BINARY files hold data sectors"},
      // UTF-16, with a byte-order mark of either order or without one.
      {std::string("\xFF\xFE"
                   "F\0I\0L\0E\0",
                   10),
       1, "the cue sheet is UTF-16 text; save it as UTF-8"},
      {std::string("\xFE\xFF\0F\0I", 6), 1, "the cue sheet is UTF-16 text; save it as UTF-8"},
      {std::string("F\0I\0L\0E\0 \0a\0", 12), 1, "the cue sheet is UTF-16 text; save it as UTF-8"},
      {std::string("\0F\0I\0L\0E", 8), 1, "the cue sheet is UTF-16 text; save it as UTF-8"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    const CueParse parsed = parse_cue(c.text);
    // Words from the sheet are quoted as written there, such as "mode9/2352" or "motorola",
    // although commands and types are matched in either case.
    EXPECT_EQ(problem_text(parsed.problem), c.error);
    EXPECT_EQ(parsed.problem.line, c.line);
    EXPECT_TRUE(parsed.sheet.files.empty()) << "a refused sheet describes no disc";
  }
}

TEST(ParseCue, ReadsValidUtf8AsUtf8AndAnyOtherTextInTheAnsiCodePage) {
  // Where utf8 is true the name must come through byte for byte; otherwise it must equal what
  // ansi_to_utf8 makes of it.
  struct Case {
    const char* what;
    std::string name;
    bool utf8;
  };
  // The refused forms sit right at the edges of UTF-8. F4 8F BF BF is U+10FFFF, the last
  // character, and F4 90 80 80 would be U+110000. C0 AF spells "/" in two bytes where one is
  // enough, and ED A0 80 would be U+D800. In the cut-short case the closing quote of the FILE line
  // stands where the third byte should be.
  const Case cases[] = {
      {"two, three and four bytes", "\xC4\x99 \xE2\x82\xAC \xF0\x9F\x98\x80.bin", true},
      {"the largest character", "\xF4\x8F\xBF\xBF.bin", true},
      {"a code page byte", "Cz\xEA\x9C\xE6.bin", false},
      {"an overlong form", "\xC0\xAF.bin", false},
      {"a UTF-16 surrogate", "\xED\xA0\x80.bin", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80.bin", false},
      {"a sequence cut short at the end", "a.bin\xE2\x82", false},
      {"a continuation byte alone", "\x80.bin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both rounds expect the same name, so the mark neither becomes part of the text nor decides
    // how it is read.
    for (const std::string& bom : {std::string(), std::string("\xEF\xBB\xBF")}) {
      const CueParse parsed = parse_cue(bom + "FILE \"" + c.name + "\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
      ASSERT_EQ(problem_text(parsed.problem), "");
      // Behind a byte-order mark, text that is not UTF-8 is read in the code page all the same.
      EXPECT_EQ(parsed.sheet.files[0].name, c.utf8 ? c.name : plat::ansi_to_utf8(c.name));
    }
  }
#ifndef _WIN32
  // The loop above takes its expected names from ansi_to_utf8 itself and would not notice a
  // mistake in that function. This fixes one spelling outright, which is possible only where the
  // code page does not depend on the machine.
  EXPECT_EQ(parse_cue("FILE \"Cz\xEA\x9C\xE6.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n").sheet.files[0].name,
            "Część.bin");
#endif
}

TEST(CueFilePath, RelativeNamesLieInTheSheetsFolder) {
  struct Case {
    const char* cue;
    const char* name;
    const char* path;
  };
  // The name is put behind everything up to the sheet's last separator, as text: "../disc.cue" and
  // "../a.bin" give "../../a.bin", with nothing resolved or looked up. A sheet path with no folder
  // leaves the name bare. Names that start with a slash, a double backslash or a drive letter are
  // kept as they are, on every system. On Windows both kinds of slash separate, so the cut in
  // "C:\games/x\disc.cue" falls after x.
  const Case cases[] = {
      {"disc.cue", "disc.bin", "disc.bin"},
      {"games/disc 1/disc.cue", "Track 01.bin", "games/disc 1/Track 01.bin"},
      {"/srv/disc.cue", "bins/a.bin", "/srv/bins/a.bin"},
      {"../disc.cue", "../a.bin", "../../a.bin"},
      {"games/disc.cue", "/data/a.bin", "/data/a.bin"},
      {"games/disc.cue", "\\\\server\\a.bin", "\\\\server\\a.bin"},
      {"games/disc.cue", "C:\\a.bin", "C:\\a.bin"},
#ifdef _WIN32
      {"games\\disc.cue", "a.bin", "games\\a.bin"},
      {"C:\\games/x\\disc.cue", "a.bin", "C:\\games/x\\a.bin"},
#else
      {"games\\disc.cue", "a.bin", "a.bin"},  // a backslash belongs to the name here
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(cue_file_path(c.cue, c.name), c.path) << c.cue << " + " << c.name;
}

// A laid-out disc as "track file offset first+count" words, one per track.
std::string describe(const DiscLayout& layout) {
  // A problem takes the place of the tracks, with its line at the end. Otherwise "2 f0 23520
  // 160+7" is track 2 in file 0 from byte 23520, seven sectors numbered from 160.
  if (layout.problem) return problem_text(layout.problem) + " @" + std::to_string(layout.problem.line);
  std::string out;
  for (const disc::Extent& t : layout.tracks) {
    out += std::to_string(t.track) + " f" + std::to_string(t.file) + " " + std::to_string(t.offset) + " " +
           std::to_string(t.first) + "+" + std::to_string(t.count) + "; ";
  }
  return out + std::to_string(layout.sectors) + " sectors";
}

// The sizes in bytes of files of these numbers of 2352-byte sectors, each with
// `header` bytes more.
std::vector<std::int64_t> file_bytes(const std::vector<std::int64_t>& sectors, std::int64_t header = 0) {
  std::vector<std::int64_t> bytes;
  // With a header the size is no longer a whole number of sectors: 10 sectors and 44 bytes make
  // 23564.
  for (std::int64_t n : sectors) bytes.push_back(n * 2352 + header);
  return bytes;
}

TEST(LayOutDisc, TracksRunOnAcrossFilesAndAFileNamedTwiceIsOne) {
  struct Case {
    const char* what;
    std::string text;
    // One size for each FILE line, so a file named twice has its size given twice.
    std::vector<std::int64_t> sizes;  // in sectors of 2352 bytes
    // For each FILE line, the index of the first line naming the same file. Left empty, equal
    // names decide instead; when given, it overrules the names in both directions.
    std::vector<std::size_t> same_file;
    const char* layout;
  };
  // `data` starts a track at frame 0 and `gap` one at frame 10, so in a single file of 17 sectors
  // they split it into 10 and 7.
  const std::string data = "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", gap = "TRACK 02 AUDIO\nINDEX 01 00:00:10\n";
  // The disc's numbering begins at 150. In the first case track 2 lies at byte 10 * 2352 = 23520
  // and at sector 150 + 10 = 160. In the mixed-size case the file has 14112 bytes: track 1 takes
  // five sectors of 2048, its two early ones included, which puts track 2 at 10240, and the 3872
  // bytes left hold one whole sector. When a.bin returns after b.bin, track 3 starts at byte 4 *
  // 2352 = 9408 of file 0, but its number is 150 + 4 + 12 = 166.
  const Case cases[] = {
      {"one file, two tracks",
       "FILE a.bin BINARY\n" + data + gap,
       {17},
       {},
       "1 f0 0 150+10; 2 f0 23520 160+7; 17 sectors"},
      {"two files; sectors before a file's first INDEX belong to its first track",
       "FILE a.bin BINARY\n" + data + "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:02\n",
       {10, 7},
       {},
       "1 f0 0 150+10; 2 f1 0 160+7; 17 sectors"},
      {"one track whose INDEX 01 is not at the file's start, with no INDEX 00: the sectors ahead are its own",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:10\n",
       {17},
       {},
       "1 f0 0 150+17; 17 sectors"},
      {"a first track of another size, starting late, and one after it",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:02\nTRACK 02 AUDIO\nINDEX 01 00:00:05\n",
       {6},
       {},
       "1 f0 0 150+5; 2 f0 10240 155+1; 6 sectors"},
      {"the same name again: as the one file",
       "FILE a.bin BINARY\n" + data + "FILE a.bin BINARY\n" + gap,
       {17, 17},
       {},
       "1 f0 0 150+10; 2 f0 23520 160+7; 17 sectors"},
      {"another name the caller knows to be the same file",
       "FILE a.bin BINARY\n" + data + "FILE ./a.bin BINARY\n" + gap,
       {17, 17},
       {0, 0},
       "1 f0 0 150+10; 2 f0 23520 160+7; 17 sectors"},
      {"the same name the caller knows to be two files",
       "FILE a.bin BINARY\n" + data + "FILE a.bin BINARY\n" + gap,
       {17, 17},
       {0, 1},
       "1 f0 0 150+17; 2 f1 0 167+17; 34 sectors"},
      {"a file named again after another one: its tracks still split it",
       "FILE a.bin BINARY\n" + data + "FILE b.bin BINARY\n" + gap +
           "FILE a.bin BINARY\nTRACK 03 MODE1/2352\nINDEX 01 00:00:04\n",
       {6, 12, 6},
       {},
       "1 f0 0 150+4; 2 f1 0 154+12; 3 f0 9408 166+2; 18 sectors"},
      {"a file named again for a track before the one ahead",
       "FILE a.bin BINARY\n" + data.substr(0, 20) +
           "INDEX 01 00:00:10\nFILE a.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
       {17, 17},
       {},
       "track 2 starts before the track ahead of it @6"},
      {"two tracks at the same sector: the second would swallow the first",
       "FILE a.bin BINARY\n" + data + "TRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:02\n",
       {17},
       {},
       "track 2 starts at the same sector as track 1 @5"},
      {"a track past the end of its file, its INDEX 00 named",
       "FILE d.bin BINARY\n" + data + "TRACK 02 AUDIO\nINDEX 00 00:00:20\nINDEX 01 00:00:22\n",
       {17},
       {},
       "track 2 starts past the end of d.bin @5"},
      {"the first track past the end of its file",
       "FILE \"d 1.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:18\n",
       {17},
       {},
       "track 1 starts past the end of d 1.bin @3"},
      {"a track that starts right at the end of its file holds no sector",
       "FILE a.bin BINARY\n" + data + "TRACK 02 AUDIO\nINDEX 01 00:00:17\n",
       {17},
       {},
       "1 f0 0 150+17; 2 f0 39984 167+0; 17 sectors"},
  };
  // A start is judged against the file's end even for a first track: 18 in a file of 17 is
  // refused, whereas 17 is taken and gives a track of no sectors. The line reported is that of the
  // INDEX that sets the start, so it is the INDEX 00 line where there is one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CueParse parsed = parse_cue(c.text);
    // Each text must parse cleanly, including those whose layout is refused, since these faults
    // appear only once the sizes are known.
    ASSERT_EQ(problem_text(parsed.problem), "");
    EXPECT_EQ(describe(lay_out_disc(parsed.sheet, file_bytes(c.sizes), c.same_file)), c.layout);
  }
}

TEST(ParseCue, KeepsEachFilesType) {
  auto tracks = [](int n) { return "TRACK 0" + std::to_string(n) + " AUDIO\nINDEX 01 00:00:00\n"; };
  const CueParse parsed =
      parse_cue("FILE a.bin binary\n" + tracks(1) + "FILE \"b c.wav\" Wave\n" + tracks(2) + "FILE d.mp3 MP3\n" +
                tracks(3) + "FILE e.aif AIFF\n" + tracks(4) + "FILE f.raw motorola\n" + tracks(5));
  ASSERT_EQ(problem_text(parsed.problem), "");
  // The type is recognised in either case, while type_name keeps the spelling of the sheet.
  const std::pair<FileType, const char*> want[] = {{FileType::Binary, "binary"}, {FileType::Wave, "Wave"},
                                                   {FileType::Mp3, "MP3"},       {FileType::Aiff, "AIFF"},
                                                   {FileType::Motorola, "motorola"}};
  // Must stop the test on a mismatch, as the loop below indexes both lists by the same number.
  ASSERT_EQ(parsed.sheet.files.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(parsed.sheet.files[i].type, want[i].first) << i;
    EXPECT_EQ(parsed.sheet.files[i].type_name, want[i].second);
  }
  // Compared by address: the result points into the sheet it was given, so it is good only as long
  // as that sheet. Four files here are not BINARY, and the first of them is the one returned.
  EXPECT_EQ(first_foreign_file(parsed.sheet), &parsed.sheet.files[1]);
  // The parsed sheet is a temporary that ends with this statement, which is enough for a
  // comparison with null.
  EXPECT_EQ(first_foreign_file(parse_cue("FILE a.bin BINARY\n" + tracks(1) + "FILE b.bin BINARY\n" + tracks(2)).sheet),
            nullptr);
}

TEST(LayOutDisc, TracksOfOtherFileTypesAreAudioWithNoSectors) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::int64_t> sizes;  // in sectors of 2352 bytes
    const char* layout;
  };
  const std::string data = "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", audio = "TRACK 02 AUDIO\nINDEX 01 00:00:00\n",
                    more = "TRACK 03 MODE1/2352\nINDEX 01 00:00:02\n";
  // The WAVE file's 99 sectors count for nothing: its track sits at 160 with no length, and track
  // 3 takes up the same number. Track 3 also begins at byte 0 in spite of its INDEX at 2, because
  // it is the first in its file. In the second case a shared name does not join two files of
  // different types, so the BINARY one stays file 1 with all its 10 sectors.
  const Case cases[] = {
      {"between two BINARY files: the numbers follow the BINARY bytes",
       "FILE a.bin BINARY\n" + data + "FILE b.wav WAVE\n" + audio + "FILE c.bin BINARY\n" + more,
       {10, 99, 7},
       "1 f0 0 150+10; 2 f1 0 160+0; 3 f2 0 160+7; 17 sectors"},
      {"first, and of the same name as a BINARY file: still not that file",
       "FILE a.bin MOTOROLA\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE a.bin BINARY\n"
       "TRACK 02 MODE1/2352\nINDEX 01 00:00:02\n",
       {10, 10},
       "1 f0 0 150+0; 2 f1 0 150+10; 10 sectors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CueParse parsed = parse_cue(c.text);
    ASSERT_EQ(problem_text(parsed.problem), "");
    // The 44 extra bytes go on every file, the BINARY ones too. They are too few for a sector, so
    // 23564 bytes still count as 10.
    const DiscLayout layout = lay_out_disc(parsed.sheet, file_bytes(c.sizes, 44));
    EXPECT_EQ(describe(layout), c.layout);
    // The layout holds its tracks in one flat list in sheet order, so t runs on across the files
    // while i starts again in each.
    for (std::size_t f = 0, t = 0; f < parsed.sheet.files.size(); ++f) {
      for (std::size_t i = 0; i < parsed.sheet.files[f].tracks.size(); ++i, ++t) {
        if (parsed.sheet.files[f].type != FileType::Binary) {
          EXPECT_EQ(layout.tracks[t].kind, TrackKind::Audio);
        }
      }
    }
  }
}

}  // namespace
}  // namespace cue
