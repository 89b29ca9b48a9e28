/*
 * Turns a cue sheet fault into an English phrase: one switch picks the wording and fills in the
 * numbers and names the problem carries. What the fields other, name and type stand for depends on
 * the fault, so code that reports a fault must fill them as its phrase reads them. A value outside
 * the enumeration gives an empty string, just as None does.
 */
#include "sheet_wording.h"

#include <cstdio>

namespace cue {
namespace {

std::string two_digits(int n) {
  // Sixteen bytes hold any 32-bit int with its sign. 1 becomes "01", while 100 stays "100", as the
  // width is only a minimum.
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

}  // namespace

std::string problem_text(const SheetProblem& p) {
  // As text, other is a track number for TrackNotNext and TrackSameStart, but a line of the sheet
  // for FileNamedAgain.
  const std::string track = std::to_string(p.track), other = std::to_string(p.other);
  switch (p.fault) {
    case SheetFault::None:
      return "";
    case SheetFault::TooLarge:
      return "too large for a cue sheet";
    case SheetFault::Utf16:
      return "the cue sheet is UTF-16 text; save it as UTF-8";
    case SheetFault::QuoteNotClosed:
      return "a quote is not closed";
    case SheetFault::FileSyntax:
      return "FILE needs a name and a type";
    case SheetFault::UnknownFileType:
      return "unknown file type " + p.name;
    case SheetFault::TrackBeforeFile:
      return "TRACK before any FILE";
    case SheetFault::TrackSyntax:
      return "TRACK needs a number (1-99) and a type";
    case SheetFault::UnknownTrackType:
      return "unknown track type " + p.name;
    case SheetFault::TrackRepeated:
      return "TRACK " + track + " is named twice";
    case SheetFault::TrackNotNext:
      return "TRACK " + track + " follows TRACK " + other + ": track numbers run on by one";
    case SheetFault::DataTrackInForeignFile:
      // Here name is the track's type and type is the file's.
      return "a " + p.name + " track in a " + p.type + " file: only BINARY files hold data sectors";
    case SheetFault::IndexBeforeTrack:
      return "INDEX before any TRACK";
    case SheetFault::IndexSyntax:
      return "INDEX needs a number and a time mm:ss:ff";
    case SheetFault::IndexOutOfOrder:
      // Index 1 after index 2 in track 4 reads "INDEX 01 follows INDEX 02 in track 4"; other is an
      // index number here, not a track.
      return "INDEX " + two_digits(p.index) + " follows INDEX " + two_digits(p.other) + " in track " + track;
    case SheetFault::IndexTimeBackwards:
      return "INDEX " + two_digits(p.index) + " of track " + track + " lies before its INDEX " + two_digits(p.other);
    case SheetFault::GapBeforeTrack:
      // For the two gap faults name is the command itself, which opens the phrase.
      return p.name + " before any TRACK";
    case SheetFault::GapSyntax:
      return p.name + " needs a time mm:ss:ff";
    case SheetFault::NoFile:
      return "no FILE in the cue sheet";
    case SheetFault::FileWithoutTrack:
      return "FILE without a TRACK";
    case SheetFault::NoIndex1:
      return "TRACK " + track + " has no INDEX 01";
    case SheetFault::TrackBeforeAhead:
      return "track " + track + " starts before the track ahead of it";
    case SheetFault::TrackSameStart:
      return "track " + track + " starts at the same sector as track " + other;
    case SheetFault::TrackPastEnd:
      return "track " + track + " starts past the end of " + p.name;
    case SheetFault::FileNamedAgain:
      return p.name + " is the file of line " + other +
             " again, after another file: a file's tracks are named together";
    case SheetFault::FileIsSheet:
      return "FILE " + p.name + " is this cue sheet itself";
  }
  return "";
}

}  // namespace cue
