/*
 * Builds dbusmenu layouts from a fixed list of menu lines and compares them, printed as GVariant
 * text, with the expected answer. The printed form shows ids, properties and nesting at once, so a
 * property too many fails as surely as one missing.
 */
#include "menubar/linux/dbus_menu_layout.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vantorel::menubar::linux_backend {
namespace {

using Kind = MenuLine::Kind;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// New GVariants are floating; sinking the reference makes it an owned one that the deleter's
// single unref balances.
Variant own(GVariant* value) {
  return Variant(g_variant_ref_sink(value));
}

const std::vector<MenuLine> menu{
    {1, Kind::text, "CPU: 45°C"},
    {20, Kind::separator, ""},
    {30, Kind::action, "Open_it"},
    {31, Kind::check, "Start at login", true},
};

// Without type annotation an empty child list prints as [] at the top, but inside a variant, where
// GLib adds the type, as @av [].
std::string printed(GVariant* value) {
  gchar* text = g_variant_print(value, FALSE);
  std::string out = text;
  g_free(text);
  return out;
}

TEST(DBusMenuLayoutTest, RootHoldsEveryLineWithItsProperties) {
  const auto layout = menuLayout(menu, rootItem, -1, {});
  ASSERT_TRUE(layout);
  const Variant owned = own(*layout);
  EXPECT_STREQ(g_variant_get_type_string(owned.get()), "(ia{sv}av)");
  EXPECT_EQ(printed(owned.get()),
            "(0, {'children-display': <'submenu'>}, "
            "[<(1, {'label': <'CPU: 45°C'>, 'enabled': <false>}, @av [])>, "
            "<(20, {'type': <'separator'>}, @av [])>, "
            "<(30, {'label': <'Open__it'>}, @av [])>, "
            "<(31, {'label': <'Start at login'>, 'toggle-type': <'checkmark'>, "
            "'toggle-state': <1>}, @av [])>])");
}

TEST(DBusMenuLayoutTest, DepthAndPropertyNamesLimitTheAnswer) {
  const auto shallow = menuLayout(menu, rootItem, 0, {});
  ASSERT_TRUE(shallow);
  EXPECT_EQ(printed(own(*shallow).get()), "(0, {'children-display': <'submenu'>}, [])");

  const auto labelsOnly = menuLayout(menu, rootItem, 1, {"label"});
  ASSERT_TRUE(labelsOnly);
  // The separator has no label, yet it stays in the list with an empty property set.
  EXPECT_EQ(printed(own(*labelsOnly).get()),
            "(0, {}, [<(1, {'label': <'CPU: 45°C'>}, @av [])>, <(20, @a{sv} {}, @av [])>, "
            "<(30, {'label': <'Open__it'>}, @av [])>, <(31, {'label': <'Start at login'>}, "
            "@av [])>])");

  const auto item = menuLayout(menu, 31, -1, {"toggle-state"});
  ASSERT_TRUE(item);
  EXPECT_EQ(printed(own(*item).get()), "(31, {'toggle-state': <1>}, [])");

  EXPECT_FALSE(menuLayout(menu, 99, -1, {}));
}

TEST(DBusMenuLayoutTest, LabelsKeepTheirUnderscores) {
  // In dbusmenu labels a single underscore marks the access key, so each one is doubled: the two
  // in b__c become four.
  EXPECT_EQ(menuLabel("a_b__c"), "a__b____c");
  EXPECT_EQ(menuLabel("plain"), "plain");
  EXPECT_EQ(findMenuLine(menu, 30)->label, "Open_it");
  EXPECT_EQ(findMenuLine(menu, rootItem), nullptr);
}

}  // namespace
}  // namespace vantorel::menubar::linux_backend
