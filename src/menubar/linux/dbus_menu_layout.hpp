#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

#include "menubar/indicator_view.hpp"

namespace vantorel::menubar::linux_backend {

// The com.canonical.dbusmenu form of the indicator's menu: a root item (id 0) whose
// children are the menu's lines, each an (ia{sv}av) of id, properties and children.

// The properties of one line ("label", "enabled", "type", "toggle-type", ...), limited to
// `names` unless that is empty. Returns a floating a{sv}.
GVariant* menuItemProperties(const MenuLine& line, const std::vector<std::string>& names);

// The (ia{sv}av) of item `parentId` with `depth` levels of children below it (-1: all);
// absent when the menu has no such item. Floating.
std::optional<GVariant*> menuLayout(const std::vector<MenuLine>& menu, int parentId, int depth,
                                    const std::vector<std::string>& names);

// The line with `id`; null when there is none (the root has no line).
const MenuLine* findMenuLine(const std::vector<MenuLine>& menu, int id);

// A label as dbusmenu shows it: an underscore marks a mnemonic there, so a literal one is
// doubled.
std::string menuLabel(const std::string& text);

}  // namespace vantorel::menubar::linux_backend
