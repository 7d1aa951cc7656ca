// libplist's functions that the programs call, defined here as forwarders into the library
// loaded on the first call: the programs link this instead of libplist, so that only a
// process that reads a property list (the bundle's Info.plist) maps it.
// The signatures are those of <plist/plist.h>, which the callers include as usual.
#include <plist/plist.h>

#include "platform/linux/library_symbols.hpp"

namespace {

using vantorel::platform::linux_backend::resolveSymbol;

struct PlistFunctions {
  decltype(&::plist_dict_get_item) dictGetItem = nullptr;
  decltype(&::plist_free) free = nullptr;
  decltype(&::plist_from_xml) fromXml = nullptr;
  decltype(&::plist_get_node_type) getNodeType = nullptr;
  decltype(&::plist_get_string_val) getStringVal = nullptr;
};

// Loaded once and kept; null when the library or one of its functions cannot be had (a
// broken installation: the package depends on it), which is said once on stderr. Every
// forwarder then answers as libplist does for input that is no property list.
const PlistFunctions* plist() {
  static const auto* const loaded =
      vantorel::platform::linux_backend::loadDependency<PlistFunctions>(
          VANTOREL_PLIST_SONAME, [](void* handle, PlistFunctions& f) {
            return resolveSymbol(handle, "plist_dict_get_item", f.dictGetItem) &&
                   resolveSymbol(handle, "plist_free", f.free) &&
                   resolveSymbol(handle, "plist_from_xml", f.fromXml) &&
                   resolveSymbol(handle, "plist_get_node_type", f.getNodeType) &&
                   resolveSymbol(handle, "plist_get_string_val", f.getStringVal);
          });
  return loaded;
}

}  // namespace

extern "C" {

plist_t plist_dict_get_item(plist_t node, const char* key) {
  const auto* f = plist();
  return f != nullptr ? f->dictGetItem(node, key) : nullptr;
}

void plist_free(plist_t plist) {
  if (const auto* f = ::plist()) {
    f->free(plist);
  }
}

void plist_from_xml(const char* plist_xml, uint32_t length, plist_t* plist) {
  if (const auto* f = ::plist()) {
    f->fromXml(plist_xml, length, plist);
  } else {
    *plist = nullptr;
  }
}

plist_type plist_get_node_type(plist_t node) {
  const auto* f = plist();
  return f != nullptr ? f->getNodeType(node) : PLIST_NONE;
}

void plist_get_string_val(plist_t node, char** val) {
  if (const auto* f = plist()) {
    f->getStringVal(node, val);
  } else {
    *val = nullptr;
  }
}

}  // extern "C"
