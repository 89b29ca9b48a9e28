// Dump lists: the XML files preservation groups publish, one <game> (or
// <machine>) per disc and one <rom name size crc md5 sha1/> per file, and the
// matching of a file's checksums against the roms of several lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checksums.h"

namespace disc {

struct Rom {
  std::string name;
  std::int64_t size = 0;
  bool has_crc32 = false, has_md5 = false, has_sha1 = false;
  Checksums sums;        // the checksums the entry gives (size included)
  std::size_t game = 0;  // index into DumpList::games
};

struct DumpList {
  std::string path;                // as given to load_dump_list
  std::vector<std::string> games;  // the name attribute of each game
  std::vector<Rom> roms;
};

enum class ListError {
  None,
  CantOpen,        // the file could not be opened: `reason`
  CantRead,        // the file could not be read: `reason`
  NotXml,          // not well-formed XML, or truncated: `detail` is the parser's text
  EntityDeclared,  // the DTD declares an entity, which is never expanded
  RomWithoutSize,  // a rom gives no size
  BadSize,         // a rom's size is not a number of bytes
  BadChecksum,     // a rom's crc, md5 or sha1 is not hex of its length: `detail` names the attribute
};

/// The outcome of a load: `error` None and the list, or what is wrong and where
/// (`line` 1-based, 0 when no line is at fault).
struct ListLoad {
  DumpList list;
  ListError error = ListError::None;
  std::string reason;
  std::string detail;
  int line = 0;
};

/// Reads the list at `path` (UTF-8). Games are the <game> and <machine>
/// elements under the root, roms the <rom> elements in a game; everything else
/// (the header, descriptions, <disk> entries) is passed over. A DOCTYPE is read
/// past and its DTD never fetched. A rom without checksums (a "nodump" entry) is
/// kept and never matches.
ListLoad load_dump_list(const std::string& path);

/// The same, from the text of a list in memory.
ListLoad parse_dump_list(std::string_view text);

/// Lines of text for a failed load, e.g. "list.dat:12: a rom without a size".
std::string describe_list_error(const ListLoad& load);

/// A rom of one of the lists that has given checksums.
struct Match {
  const DumpList* list = nullptr;
  const Rom* rom = nullptr;
  const std::string& game() const { return list->games[rom->game]; }
};

/// The roms of several lists, found by size and checksum. The lists must stay
/// where they are while the index is used.
class DumpIndex {
 public:
  void add(const DumpList& list);
  /// Every rom whose size agrees with `sums` and whose every given checksum
  /// does: SHA-1, and CRC32 and MD5 too when the entry gives them. An entry
  /// without SHA-1 is found by its MD5, one with neither by its CRC32.
  std::vector<Match> find(const Checksums& sums) const;
  bool empty() const { return lists_.empty(); }

 private:
  std::vector<const DumpList*> lists_;
  // Keyed by the checksum the entry is found by; the value indexes lists_ and the list's roms.
  std::unordered_multimap<std::string, std::pair<std::size_t, std::size_t>> by_key_;
};

}  // namespace disc
