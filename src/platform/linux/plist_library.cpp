// libplist's functions that the programs call, defined here as forwarders into the library
// loaded on the first call: the programs link this instead of libplist, so that only a
// process that reads a property list (the bundle's Info.plist) maps it.
// The signatures are those of <plist/plist.h>, which the callers include as usual.
#include <dlfcn.h>
#include <plist/plist.h>

#include <cstdio>

namespace {

struct PlistFunctions {
  decltype(&::plist_dict_get_item) dictGetItem = nullptr;
  decltype(&::plist_free) free = nullptr;
  decltype(&::plist_from_xml) fromXml = nullptr;
  decltype(&::plist_get_node_type) getNodeType = nullptr;
  decltype(&::plist_get_string_val) getStringVal = nullptr;
};

template <typename Function>
bool resolve(void* handle, const char* name, Function& function) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  return function != nullptr;
}

// Loaded once and kept; null when the library or one of its functions cannot be had (a
// broken installation: the package depends on it), which is said once on stderr. Every
// forwarder then answers as libplist does for input that is no property list.
const PlistFunctions* plist() {
  static const PlistFunctions* const loaded = []() -> const PlistFunctions* {
    // Local, like libsystemd: its symbols must not stand in for our forwarders.
    void* handle = ::dlopen(VANTOREL_PLIST_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "vantorel-sensors: cannot load %s: %s\n", VANTOREL_PLIST_SONAME,
                   ::dlerror());
      return nullptr;
    }
    static PlistFunctions functions;
    const bool complete = resolve(handle, "plist_dict_get_item", functions.dictGetItem) &&
                          resolve(handle, "plist_free", functions.free) &&
                          resolve(handle, "plist_from_xml", functions.fromXml) &&
                          resolve(handle, "plist_get_node_type", functions.getNodeType) &&
                          resolve(handle, "plist_get_string_val", functions.getStringVal);
    if (!complete) {
      std::fprintf(stderr, "vantorel-sensors: %s lacks a function the program needs\n",
                   VANTOREL_PLIST_SONAME);
      return nullptr;
    }
    return &functions;
  }();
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
