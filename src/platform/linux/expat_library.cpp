// expat's functions that the report's reader calls, defined here as forwarders into the
// library loaded on the first call: the programs link this instead of libexpat, so that
// only a process that reads a profiler report maps it. The signatures are those of
// <expat.h>, which the reader includes as usual.
#include <expat.h>

#include "platform/linux/library_symbols.hpp"

namespace {

using vantorel::platform::linux_backend::resolveSymbol;

struct ExpatFunctions {
  decltype(&::XML_Parse) parse = nullptr;
  decltype(&::XML_ParserCreate) parserCreate = nullptr;
  decltype(&::XML_ParserFree) parserFree = nullptr;
  decltype(&::XML_SetCharacterDataHandler) setCharacterDataHandler = nullptr;
  decltype(&::XML_SetElementHandler) setElementHandler = nullptr;
  decltype(&::XML_SetEntityDeclHandler) setEntityDeclHandler = nullptr;
  decltype(&::XML_SetSkippedEntityHandler) setSkippedEntityHandler = nullptr;
  decltype(&::XML_SetStartDoctypeDeclHandler) setStartDoctypeDeclHandler = nullptr;
  decltype(&::XML_SetUserData) setUserData = nullptr;
  decltype(&::XML_StopParser) stopParser = nullptr;
};

// Loaded once and kept; null when the library or one of its functions cannot be had (a
// broken installation: the package depends on it), which is said once on stderr. No
// parser can then be made; every other forwarder is only reached with a parser.
const ExpatFunctions* expat() {
  static const auto* const loaded =
      vantorel::platform::linux_backend::loadDependency<ExpatFunctions>(
          VANTOREL_EXPAT_SONAME, [](void* handle, ExpatFunctions& f) {
            return resolveSymbol(handle, "XML_Parse", f.parse) &&
                   resolveSymbol(handle, "XML_ParserCreate", f.parserCreate) &&
                   resolveSymbol(handle, "XML_ParserFree", f.parserFree) &&
                   resolveSymbol(handle, "XML_SetCharacterDataHandler",
                                 f.setCharacterDataHandler) &&
                   resolveSymbol(handle, "XML_SetElementHandler", f.setElementHandler) &&
                   resolveSymbol(handle, "XML_SetEntityDeclHandler", f.setEntityDeclHandler) &&
                   resolveSymbol(handle, "XML_SetSkippedEntityHandler",
                                 f.setSkippedEntityHandler) &&
                   resolveSymbol(handle, "XML_SetStartDoctypeDeclHandler",
                                 f.setStartDoctypeDeclHandler) &&
                   resolveSymbol(handle, "XML_SetUserData", f.setUserData) &&
                   resolveSymbol(handle, "XML_StopParser", f.stopParser);
          });
  return loaded;
}

}  // namespace

extern "C" {

XML_Parser XML_ParserCreate(const XML_Char* encoding) {
  const auto* f = expat();
  return f != nullptr ? f->parserCreate(encoding) : nullptr;
}

// The others are only called with a parser, which exists only once the library is loaded.

enum XML_Status XML_Parse(XML_Parser parser, const char* s, int len, int isFinal) {
  return expat()->parse(parser, s, len, isFinal);
}

void XML_ParserFree(XML_Parser parser) {
  expat()->parserFree(parser);
}

void XML_SetCharacterDataHandler(XML_Parser parser, XML_CharacterDataHandler handler) {
  expat()->setCharacterDataHandler(parser, handler);
}

void XML_SetElementHandler(XML_Parser parser, XML_StartElementHandler start,
                           XML_EndElementHandler end) {
  expat()->setElementHandler(parser, start, end);
}

void XML_SetEntityDeclHandler(XML_Parser parser, XML_EntityDeclHandler handler) {
  expat()->setEntityDeclHandler(parser, handler);
}

void XML_SetSkippedEntityHandler(XML_Parser parser, XML_SkippedEntityHandler handler) {
  expat()->setSkippedEntityHandler(parser, handler);
}

void XML_SetStartDoctypeDeclHandler(XML_Parser parser, XML_StartDoctypeDeclHandler start) {
  expat()->setStartDoctypeDeclHandler(parser, start);
}

void XML_SetUserData(XML_Parser parser, void* userData) {
  expat()->setUserData(parser, userData);
}

enum XML_Status XML_StopParser(XML_Parser parser, XML_Bool resumable) {
  return expat()->stopParser(parser, resumable);
}

}  // extern "C"
