/*
 * Turns menu lines into the GVariant structures that dbusmenu replies are made of. menuLayout()
 * picks the item asked for and wraps it, and for the root also its lines, using the property
 * dictionaries from menuItemProperties(). Results are floating, so the variant or builder they are
 * put into takes them over; a caller that does not pass them on has to sink and release them.
 */
#include "menubar/linux/dbus_menu_layout.hpp"

#include <algorithm>

namespace vantorel::menubar::linux_backend {

namespace {

// An empty list is no filter: it asks for all properties.
bool wanted(const std::vector<std::string>& names, const char* name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

void add(GVariantBuilder& builder, const std::vector<std::string>& names, const char* name,
         GVariant* value) {
  if (wanted(names, name)) {
    g_variant_builder_add(&builder, "{sv}", name, value);
  } else {
    // The caller has already created the value, so an unwanted one is sunk and released here or it
    // would leak.
    g_variant_unref(g_variant_ref_sink(value));
  }
}

// "children-display" set to "submenu" is what tells a host that the root has children to show.
GVariant* rootProperties(const std::vector<std::string>& names) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  add(builder, names, "children-display", g_variant_new_string("submenu"));
  return g_variant_builder_end(&builder);
}

// Uses up both arguments: the floating properties go into the tuple, and the builder is ended and
// must not be used again.
GVariant* item(int id, GVariant* properties, GVariantBuilder* children) {
  return g_variant_new("(i@a{sv}av)", id, properties, children);
}

}  // namespace

// For example, "fan_1" becomes "fan__1", which the host displays as "fan_1".
std::string menuLabel(const std::string& text) {
  std::string label;
  for (const char c : text) {
    if (c == '_') {
      label += '_';
    }
    label += c;
  }
  return label;
}

GVariant* menuItemProperties(const MenuLine& line, const std::vector<std::string>& names) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // Only what differs from the protocol's defaults is set: an item is enabled unless told
  // otherwise, so action and check lines carry no "enabled".
  switch (line.kind) {
    case MenuLine::Kind::separator:
      add(builder, names, "type", g_variant_new_string("separator"));
      break;
    case MenuLine::Kind::text:
      add(builder, names, "label", g_variant_new_string(menuLabel(line.label).c_str()));
      add(builder, names, "enabled", g_variant_new_boolean(FALSE));
      break;
    case MenuLine::Kind::action:
      add(builder, names, "label", g_variant_new_string(menuLabel(line.label).c_str()));
      break;
    case MenuLine::Kind::check:
      add(builder, names, "label", g_variant_new_string(menuLabel(line.label).c_str()));
      add(builder, names, "toggle-type", g_variant_new_string("checkmark"));
      add(builder, names, "toggle-state", g_variant_new_int32(line.checked ? 1 : 0));
      break;
  }
  return g_variant_builder_end(&builder);
}

// The pointer leads into `menu` and is valid only until that vector changes. With duplicate ids
// the first line wins.
const MenuLine* findMenuLine(const std::vector<MenuLine>& menu, int id) {
  const auto found =
      std::find_if(menu.begin(), menu.end(), [id](const MenuLine& line) { return line.id == id; });
  return found == menu.end() ? nullptr : &*found;
}

std::optional<GVariant*> menuLayout(const std::vector<MenuLine>& menu, int parentId, int depth,
                                    const std::vector<std::string>& names) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (parentId == rootItem) {
    // The menu is one level deep, so depth 1, 2 or -1 give the same result; 0 gives the root
    // without children.
    if (depth != 0) {
      for (const MenuLine& line : menu) {
        // Lines have no children, but the tuple still needs an "av", so each gets an empty one.
        GVariantBuilder none;
        g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
        g_variant_builder_add(&children, "v",
                              item(line.id, menuItemProperties(line, names), &none));
      }
    }
    return item(rootItem, rootProperties(names), &children);
  }
  const MenuLine* line = findMenuLine(menu, parentId);
  if (line == nullptr) {
    // No tuple takes the builder over on this path, so it is cleared by hand to free its memory.
    g_variant_builder_clear(&children);
    return std::nullopt;
  }
  // `children` is still empty here, whatever the depth.
  return item(line->id, menuItemProperties(*line, names), &children);
}

}  // namespace vantorel::menubar::linux_backend
