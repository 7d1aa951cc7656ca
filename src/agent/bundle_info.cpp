/*
 * Reads one text value out of a property list held in memory, giving each libplist allocation an
 * owner as soon as it exists, so that the early returns free it too.
 */
#include "agent/bundle_info.hpp"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace vantorel::agent {
namespace {

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

struct MallocDeleter {
  void operator()(char* text) const { std::free(text); }
};

}  // namespace

std::optional<std::string> shortVersionString(std::string_view infoPlist) {
  // libplist takes a 32-bit length, so the cast below would cut a longer input short.
  if (infoPlist.empty() || infoPlist.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  plist_t raw = nullptr;
  plist_from_memory(infoPlist.data(), static_cast<std::uint32_t>(infoPlist.size()), &raw);
  const PlistPtr root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
    return std::nullopt;
  }
  const std::string key(shortVersionKey);
  // The item still belongs to the tree and goes when root does, so it must not get an owner of its
  // own.
  plist_t value = plist_dict_get_item(root.get(), key.c_str());
  if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) {
    return std::nullopt;
  }
  char* text = nullptr;
  plist_get_string_val(value, &text);
  const std::unique_ptr<char, MallocDeleter> owned(text);
  if (text == nullptr) {
    return std::nullopt;
  }
  return std::string(text);
}

}  // namespace vantorel::agent
