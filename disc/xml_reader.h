// A small XML reader for the dump lists: elements and their attributes handed
// to a handler as they are read, with the line they start on. Expat does the
// reading natively and Windows' own XmlLite on Windows; both read past a
// DOCTYPE without fetching its DTD, and both refuse a document that declares an
// entity, so that no entity is ever expanded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xml {

struct Attribute {
  std::string_view name;   // UTF-8
  std::string_view value;  // UTF-8, with character references resolved
};

/// What the reader calls, in document order. A non-empty return is an error
/// that ends the reading at that element's line.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual std::string start(std::string_view name, const std::vector<Attribute>& attributes, int line) = 0;
  virtual std::string end(std::string_view name) = 0;
};

/// Hands the document's next bytes: up to `count` into `buffer`; 0 at its end,
/// -1 when the bytes cannot be read.
using Source = std::function<std::int64_t(void* buffer, std::size_t count)>;

enum class ReadError {
  None,
  NotWellFormed,   // the parser's refusal (not XML, truncated, a bad character): `detail`
  EntityDeclared,  // the DTD declares an entity
  Handler,         // the handler refused: `detail` is its text
  CantRead,        // the source failed
};

struct ReadResult {
  ReadError error = ReadError::None;
  std::string detail;
  int line = 0;  // 1-based; 0 when no line is at fault
};

/// Reads the whole document from `source` and calls `handler`.
ReadResult read(const Source& source, Handler& handler);

}  // namespace xml
