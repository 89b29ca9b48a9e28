// The XML reader over Windows' own XmlLite (Wine provides it too), loaded at
// run time: MinGW ships its header but no import library. XmlLite fetches no
// external DTD without a resolver, and none is set. It would expand entities
// the internal subset declares, so the bytes are watched on their way in and a
// document that holds "<!ENTITY" is refused before its elements are read; outside
// a DTD those bytes can only stand in a comment or a CDATA section, which a list
// has no need of.
#include <windows.h>

#include <objbase.h>
#include <xmllite.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "text.h"
#include "xml_reader.h"

namespace xml {

namespace {

// The document's bytes as a COM stream, with the watch for entity declarations.
class SourceStream : public ISequentialStream {
 public:
  explicit SourceStream(const Source& source) : source_(source) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ISequentialStream)) {
      *out = static_cast<ISequentialStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the reader's stack

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    if (entity_line_ > 0 || failed_) return S_FALSE;
    const std::int64_t got = source_(buffer, count);
    if (got < 0) {
      failed_ = true;
      return S_FALSE;
    }
    watch(static_cast<const char*>(buffer), std::size_t(got));
    if (entity_line_ > 0) return S_FALSE;  // the parser sees the document end here
    if (read) *read = ULONG(got);
    return got == 0 ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

  int entity_line() const { return entity_line_; }
  bool failed() const { return failed_; }

 private:
  void watch(const char* p, std::size_t n) {
    static constexpr char kMark[] = "<!ENTITY";
    for (std::size_t i = 0; i < n; ++i) {
      const char c = p[i];
      if (c == '\n') ++line_;
      matched_ = c == kMark[matched_] ? matched_ + 1 : (c == '<' ? 1 : 0);
      if (matched_ == sizeof kMark - 1) {
        entity_line_ = line_;
        return;
      }
    }
  }

  const Source& source_;
  ULONG refs_ = 1;
  int line_ = 1;
  std::size_t matched_ = 0;
  int entity_line_ = 0;
  bool failed_ = false;
};

using CreateReader = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

CreateReader create_reader() {
  static CreateReader create = [] {
    // From the system folder only: never a file of that name beside the program.
    HMODULE lib = LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return lib ? reinterpret_cast<CreateReader>(reinterpret_cast<void*>(GetProcAddress(lib, "CreateXmlReader")))
               : nullptr;
  }();
  return create;
}

std::string utf8(const WCHAR* text, UINT length) { return plat::wide_to_utf8(std::wstring_view(text, length)); }

int line_of(IXmlReader* reader) {
  UINT line = 0;
  reader->GetLineNumber(&line);
  return int(line);
}

}  // namespace

ReadResult read(const Source& source, Handler& handler) {
  ReadResult result;
  CreateReader create = create_reader();
  if (!create) return {ReadError::NotWellFormed, "XmlLite (xmllite.dll) is not available", 0};
  IXmlReader* reader = nullptr;
  if (FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader), nullptr)))
    return {ReadError::NotWellFormed, "XmlLite could not start", 0};
  SourceStream stream(source);
  reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Parse);
  reader->SetProperty(XmlReaderProperty_XmlResolver, 0);
  reader->SetProperty(XmlReaderProperty_MaxEntityExpansion, 0);
  HRESULT hr = reader->SetInput(static_cast<ISequentialStream*>(&stream));

  std::vector<std::string> texts;  // names and values of the element being handed over
  std::vector<Attribute> attributes;
  XmlNodeType type;
  int depth = 0;
  bool rooted = false;
  while (SUCCEEDED(hr) && (hr = reader->Read(&type)) == S_OK) {
    if (type == XmlNodeType_Element) {
      const int line = line_of(reader);
      const bool empty = reader->IsEmptyElement();
      const WCHAR* text = nullptr;
      UINT length = 0;
      reader->GetLocalName(&text, &length);
      const std::string name = utf8(text, length);
      texts.clear();
      for (HRESULT a = reader->MoveToFirstAttribute(); a == S_OK; a = reader->MoveToNextAttribute()) {
        reader->GetLocalName(&text, &length);
        texts.push_back(utf8(text, length));
        reader->GetValue(&text, &length);
        texts.push_back(utf8(text, length));
      }
      reader->MoveToElement();
      attributes.clear();
      for (std::size_t i = 0; i + 1 < texts.size(); i += 2) attributes.push_back({texts[i], texts[i + 1]});
      rooted = true;
      if (!empty) ++depth;
      std::string why = handler.start(name, attributes, line);
      if (why.empty() && empty) why = handler.end(name);
      if (!why.empty()) {
        result = {ReadError::Handler, std::move(why), line};
        break;
      }
    } else if (type == XmlNodeType_EndElement) {
      --depth;
      const WCHAR* text = nullptr;
      UINT length = 0;
      reader->GetLocalName(&text, &length);
      std::string why = handler.end(utf8(text, length));
      if (!why.empty()) {
        result = {ReadError::Handler, std::move(why), line_of(reader)};
        break;
      }
    }
  }
  if (result.error == ReadError::None) {
    if (stream.entity_line() > 0) {
      result = {ReadError::EntityDeclared, "", stream.entity_line()};
    } else if (stream.failed()) {
      result = {ReadError::CantRead, "", 0};
    } else if (FAILED(hr)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
      result = {ReadError::NotWellFormed, std::string("XmlLite refuses it (error ") + code + ")", line_of(reader)};
    } else if (depth != 0 || !rooted) {
      // Checked here too, whatever XmlLite makes of a document that ends early.
      result = {ReadError::NotWellFormed, rooted ? "the list ends inside an element" : "no element", line_of(reader)};
    }
  }
  reader->Release();
  return result;
}

}  // namespace xml
