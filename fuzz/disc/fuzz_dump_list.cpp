// Reading a dump list of any bytes: never a crash, a hang, a read outside a
// buffer or an entity expanded; a list either fails with a line inside the text
// and nothing kept, or gives roms of its games that the index finds again by
// their own checksums.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dump_list.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const disc::ListLoad load = disc::parse_dump_list(text);
  // Lines as XML counts them: CR LF, CR and LF each end one.
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    lines += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
  check(load.line >= 0 && static_cast<std::size_t>(load.line) <= lines);
  if (load.error != disc::ListError::None) {
    check(load.list.roms.empty() && load.list.games.empty());
    check(!disc::describe_list_error(load).empty());
    return 0;
  }
  disc::DumpIndex index;
  index.add(load.list);
  for (const disc::Rom& rom : load.list.roms) {
    check(rom.game < load.list.games.size());
    check(rom.size >= 0 && rom.sums.size == rom.size);
    if (!rom.has_crc32 && !rom.has_md5 && !rom.has_sha1) continue;
    bool found = false;
    for (const disc::Match& m : index.find(rom.sums)) found |= m.rom == &rom;
    check(found);
  }
  return 0;
}
