/*
 * Loads a dump list's XML into games and roms, and finds the roms that agree with a file's
 * checksums. Both loaders give read_into a callback that supplies bytes, from a file or from
 * memory, and ListBuilder fills the ListLoad as the XML reader reports elements opening and
 * closing. An error found while reading empties both vectors, so a failed load holds no partial
 * list. DumpIndex then files each rom under one key made of its size and one checksum, and find
 * builds keys of the same layout before comparing the other checksums.
 */
#include "dump_list.h"

#include <charconv>

#include "file_io.h"
#include "xml_reader.h"

namespace disc {

namespace {

// Gives -1 for a character that is no hex digit, which parse_hex tests for before it combines two
// digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` as `count` bytes of hexadecimal, most significant first.
bool parse_hex(std::string_view text, std::uint8_t* out, std::size_t count) {
  // With the exact length settled here, the index 2 * i + 1 stays inside the text, and a prefix, a
  // space or a missing leading zero is refused.
  if (text.size() != count * 2) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // "1f" gives hi 1 and lo 15, so 1 << 4 | 15 = 31. A bad digit further on leaves the earlier
    // bytes written, so `out` counts only when the result is true.
    out[i] = std::uint8_t(hi << 4 | lo);
  }
  return true;
}

// Builds the list from the elements as the reader hands them over.
class ListBuilder : public xml::Handler {
 public:
  explicit ListBuilder(ListLoad& load) : load_(load) {}

  // Returns an empty string when the element is accepted or passed over, and otherwise the text of
  // the fault, with load_.error already set.
  std::string start(std::string_view name, const std::vector<xml::Attribute>& attributes, int) override {
    ++depth_;
    // The root is at depth 1, so games are looked for at depth 2 only; an element of the same name
    // deeper down starts no new game.
    if (depth_ == 2 && (name == "game" || name == "machine")) {
      in_game_ = true;
      game_depth_ = depth_;
      std::string game_name;
      // A game without a name attribute is still added, with an empty name, so that its roms'
      // indexes point at it and not at the game before.
      for (const xml::Attribute& a : attributes)
        if (a.name == "name") game_name = a.value;
      load_.list.games.push_back(std::move(game_name));
      return {};
    }
    // Only direct children count: a rom wrapped in another element of the game is at depth 4 and
    // is passed over.
    if (in_game_ && depth_ == game_depth_ + 1 && name == "rom") return add_rom(attributes);
    return {};
  }

  std::string end(std::string_view) override {
    // Tested before the decrement, while depth_ is still that of the closing element: a game
    // opened at 2 closes at 2.
    if (in_game_ && depth_ == game_depth_) in_game_ = false;
    --depth_;
    return {};
  }

 private:
  std::string add_rom(const std::vector<xml::Attribute>& attributes) {
    Rom rom;
    // start has pushed the game before a rom in it can arrive, so the list is not empty and the
    // subtraction cannot wrap.
    rom.game = load_.list.games.size() - 1;
    bool sized = false;
    for (const xml::Attribute& a : attributes) {
      const std::string_view v = a.value;
      if (a.name == "name") {
        rom.name = v;
      } else if (a.name == "size") {
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), rom.size);
        // from_chars stops at the first character it cannot use, so the end is compared too: "12k"
        // parses as 12 but is refused. A number too large for 64 bits sets ec, and a minus sign is
        // accepted by the parse, hence the test for negatives.
        if (v.empty() || ec != std::errc() || end != v.data() + v.size() || rom.size < 0) {
          load_.error = ListError::BadSize;
          return "a rom's size is not a number of bytes: \"" + std::string(v) + "\"";
        }
        sized = true;
      } else if (a.name == "crc") {
        std::uint8_t b[4];
        if (!parse_hex(v, b, 4)) return bad_checksum("crc", v, 8);
        // Each byte is widened before its shift, as a plain int shifted by 24 could reach the sign
        // bit. "0a0b0c0d" becomes 0x0A0B0C0D.
        rom.sums.crc32 = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
        rom.has_crc32 = true;
      } else if (a.name == "md5") {
        if (!parse_hex(v, rom.sums.md5.data(), 16)) return bad_checksum("md5", v, 32);
        rom.has_md5 = true;
      } else if (a.name == "sha1") {
        if (!parse_hex(v, rom.sums.sha1.data(), 20)) return bad_checksum("sha1", v, 40);
        rom.has_sha1 = true;
      }
    }
    // Attributes may come in any order, so a missing size is known only after the loop, when the
    // name for the message is known too.
    if (!sized) {
      load_.error = ListError::RomWithoutSize;
      return "a rom without a size" + (rom.name.empty() ? std::string() : " (" + rom.name + ")");
    }
    // The size is copied beside the checksums because crc_key takes both from there.
    rom.sums.size = rom.size;
    load_.list.roms.push_back(std::move(rom));
    return {};
  }

  // Sets the error and returns the message in one step, so add_rom can return the call directly.
  // At most 64 characters of the bad value are quoted.
  std::string bad_checksum(std::string_view attribute, std::string_view value, int digits) {
    load_.error = ListError::BadChecksum;
    return "a rom's " + std::string(attribute) + " is not " + std::to_string(digits) + " hex digits: \"" +
           std::string(value.substr(0, 64)) + "\"";
  }

  ListLoad& load_;
  int depth_ = 0;
  bool in_game_ = false;
  int game_depth_ = 0;
};

void read_into(ListLoad& load, const xml::Source& source) {
  ListBuilder builder(load);
  const xml::ReadResult read = xml::read(source, builder);
  load.line = read.line;
  switch (read.error) {
    case xml::ReadError::None:
      break;
    case xml::ReadError::NotWellFormed:
      load.error = ListError::NotXml;
      load.detail = read.detail;
      break;
    case xml::ReadError::EntityDeclared:
      load.error = ListError::EntityDeclared;
      load.detail = "entity declarations are refused";
      break;
    case xml::ReadError::Handler:
      // The builder set load.error when it refused the element; only its text is still to be
      // taken.
      load.detail = read.detail;
      break;
    case xml::ReadError::CantRead:
      // The reason was taken by the source at the failed read: the parser's
      // clean-up since may have changed the system's last error.
      load.error = ListError::CantRead;
      break;
  }
  if (load.error != ListError::None) load.list.games.clear(), load.list.roms.clear();
}

// The key is the kind letter, the 8 bytes of the size and the checksum: 29 bytes for a SHA-1, 25
// for an MD5, 13 for a CRC32. The size is in the machine's own byte order, which is enough for
// keys compared only in memory.
std::string key_of(const std::uint8_t* bytes, std::size_t count, std::int64_t size, char kind) {
  std::string key(1, kind);
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(reinterpret_cast<const char*>(bytes), count);
  return key;
}

std::string crc_key(const Checksums& s) {
  // Splits the number most significant byte first: 0x0A0B0C0D gives 0A 0B 0C 0D.
  const std::uint8_t b[4] = {std::uint8_t(s.crc32 >> 24), std::uint8_t(s.crc32 >> 16), std::uint8_t(s.crc32 >> 8),
                             std::uint8_t(s.crc32)};
  return key_of(b, 4, s.size, 'c');
}

}  // namespace

ListLoad load_dump_list(const std::string& path) {
  ListLoad load;
  load.list.path = path;
  plat::FileHandle f = plat::open_exclusive(path, plat::Access::Read, plat::Hint::Sequential);
  if (f == plat::kNoFile) {
    load.error = ListError::CantOpen;
    load.reason = plat::last_error_text();
    return load;
  }
  std::int64_t at = 0;
  std::string why;
  // Each call continues at `at`, which moves only by the bytes really read, so a short read loses
  // nothing.
  read_into(load, [&](void* buffer, std::size_t count) {
    const std::int64_t got = plat::read_at(f, at, buffer, count);
    if (got > 0) at += got;
    if (got < 0) why = plat::last_error_text();
    return got;
  });
  if (load.error == ListError::CantRead) load.reason = why;
  plat::close_file(f);
  return load;
}

ListLoad parse_dump_list(std::string_view text) {
  ListLoad load;
  std::size_t at = 0;
  read_into(load, [&](void* buffer, std::size_t count) {
    // `at` never passes the end, so the subtraction cannot wrap; once the text is used up, n is 0.
    const std::size_t n = std::min(count, text.size() - at);
    std::copy(text.data() + at, text.data() + at + n, static_cast<char*>(buffer));
    at += n;
    return std::int64_t(n);
  });
  return load;
}

std::string describe_list_error(const ListLoad& load) {
  const std::string& path = load.list.path;
  switch (load.error) {
    case ListError::None:
      return {};
    case ListError::CantOpen:
      return path + ": cannot open the list: " + load.reason;
    case ListError::CantRead:
      return path + ": cannot read the list: " + load.reason;
    default:
      break;
  }
  // The errors left all concern the list's content, so the line is added when one is known. Only
  // the parser's own text needs the words saying what was expected.
  std::string where = path;
  if (load.line > 0) where += ":" + std::to_string(load.line);
  std::string what = load.error == ListError::NotXml ? "not a dump list (XML): " + load.detail : load.detail;
  return where + ": " + what;
}

// Keeps a pointer to the list and files its roms by list number and rom number. Adding the same
// list twice makes its roms match twice.
void DumpIndex::add(const DumpList& list) {
  const std::size_t l = lists_.size();
  lists_.push_back(&list);
  by_key_.reserve(by_key_.size() + list.roms.size());
  for (std::size_t r = 0; r < list.roms.size(); ++r) {
    const Rom& rom = list.roms[r];
    // One key per rom, from the first checksum it has in this order, so find cannot return an
    // entry twice under different keys. A rom with none gets no key.
    if (rom.has_sha1)
      by_key_.emplace(key_of(rom.sums.sha1.data(), 20, rom.size, 's'), std::pair{l, r});
    else if (rom.has_md5)
      by_key_.emplace(key_of(rom.sums.md5.data(), 16, rom.size, 'm'), std::pair{l, r});
    else if (rom.has_crc32)
      by_key_.emplace(crc_key(rom.sums), std::pair{l, r});
  }
}

std::vector<Match> DumpIndex::find(const Checksums& sums) const {
  std::vector<Match> out;
  const std::string keys[] = {key_of(sums.sha1.data(), 20, sums.size, 's'), key_of(sums.md5.data(), 16, sums.size, 'm'),
                              crc_key(sums)};
  for (const std::string& key : keys) {
    const auto [from, to] = by_key_.equal_range(key);
    for (auto it = from; it != to; ++it) {
      const DumpList* list = lists_[it->second.first];
      const Rom& rom = list->roms[it->second.second];
      // The key proves the size and one checksum; the others the entry gives must agree as well. A
      // rom filed by SHA-1 whose CRC32 differs is dropped here, while a checksum it lacks is not
      // held against it.
      if (rom.has_sha1 && rom.sums.sha1 != sums.sha1) continue;
      if (rom.has_md5 && rom.sums.md5 != sums.md5) continue;
      if (rom.has_crc32 && rom.sums.crc32 != sums.crc32) continue;
      out.push_back({list, &rom});
    }
  }
  return out;
}

}  // namespace disc
