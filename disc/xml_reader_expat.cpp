// The XML reader over expat. Expat fetches no external DTD unless asked, and
// an entity declaration stops the parser before any reference to it is seen.
#include <expat.h>

#include <memory>

#include "xml_reader.h"

namespace xml {

namespace {

// Reaches the callbacks through expat's user data. The views in attributes point into expat's own
// strings, which last only for the callback, so a handler must copy what it keeps.
struct State {
  XML_Parser parser;
  Handler& handler;
  ReadResult result;
  std::vector<Attribute> attributes;
};

void stop(State& s, ReadError error, std::string detail) {
  // The first error wins, so a later one cannot replace its text or line.
  if (s.result.error != ReadError::None) return;
  s.result.error = error;
  s.result.detail = std::move(detail);
  s.result.line = int(XML_GetCurrentLineNumber(s.parser));
  XML_StopParser(s.parser, XML_FALSE);
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
  State& s = *static_cast<State*>(data);
  // Expat may still make a callback after XML_StopParser, such as the end of an empty element; the
  // handler must not see it.
  if (s.result.error != ReadError::None) return;
  s.attributes.clear();
  // Expat passes names and values alternately, ending with a null pointer.
  for (const XML_Char** a = atts; *a; a += 2) s.attributes.push_back({a[0], a[1]});
  std::string why = s.handler.start(name, s.attributes, int(XML_GetCurrentLineNumber(s.parser)));
  if (!why.empty()) stop(s, ReadError::Handler, std::move(why));
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  State& s = *static_cast<State*>(data);
  if (s.result.error != ReadError::None) return;
  std::string why = s.handler.end(name);
  if (!why.empty()) stop(s, ReadError::Handler, std::move(why));
}

void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
  stop(*static_cast<State*>(data), ReadError::EntityDeclared, "the list declares an entity");
}

}  // namespace

ReadResult read(const Source& source, Handler& handler) {
  // The encoding named here overrides the one the document declares. The unique_ptr frees the
  // parser on each return below.
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
  State s{parser.get(), handler, {}, {}};
  XML_SetUserData(s.parser, &s);
  XML_SetElementHandler(s.parser, on_start, on_end);
  XML_SetEntityDeclHandler(s.parser, on_entity);
  XML_SetParamEntityParsing(s.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  constexpr std::size_t kChunk = 1 << 18;
  for (;;) {
    void* buffer = XML_GetBuffer(s.parser, kChunk);
    if (!buffer) {
      stop(s, ReadError::NotWellFormed, "out of memory");
      return s.result;
    }
    // The source writes straight into expat's buffer, at most 262144 bytes a turn.
    const std::int64_t got = source(buffer, kChunk);
    if (got < 0) {
      s.result = {ReadError::CantRead, "", 0};
      return s.result;
    }
    // An empty read marks the final chunk, which is when expat refuses a document that ends inside
    // an element.
    if (XML_ParseBuffer(s.parser, int(got), got == 0) != XML_STATUS_OK) {
      // An error already set came from a callback that stopped the parser; expat's own text would
      // then say only that parsing was aborted.
      if (s.result.error == ReadError::None) {
        s.result.error = ReadError::NotWellFormed;
        s.result.detail = XML_ErrorString(XML_GetErrorCode(s.parser));
        s.result.line = int(XML_GetCurrentLineNumber(s.parser));
      }
      return s.result;
    }
    if (got == 0) return s.result;
  }
}

}  // namespace xml
