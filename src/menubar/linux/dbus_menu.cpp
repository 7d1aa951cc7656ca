/*
 * Exports a menu on the session bus and turns the host's events into calls of the click handler.
 * show() stores the lines, raises the revision and announces it; the host then asks for the
 * layout, which onMethodCall() builds from the stored lines with the help of the layout functions.
 * Events travel the other way, through an id check and clicked() to the handler. The stored menu
 * and its revision are shared by both paths, so a reply to GetLayout carries the revision its
 * lines belong to.
 */
#include "menubar/linux/dbus_menu.hpp"

#include <utility>

#include "menubar/linux/dbus_menu_layout.hpp"

namespace vantorel::menubar::linux_backend {

namespace {

constexpr const char* interfaceName = "com.canonical.dbusmenu";

// GDBus checks incoming calls against this description before onMethodCall() runs, so the format
// strings there must agree with the argument types given here. A method or property has to be
// added in both places.
constexpr const char* introspection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// "&s" lends a pointer into the variant, so each text is copied; the list stays valid once the
// caller has released `strings`.
std::vector<std::string> stringList(GVariant* strings) {
  std::vector<std::string> list;
  GVariantIter iter;
  g_variant_iter_init(&iter, strings);
  const gchar* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text)) {
    list.emplace_back(text);
  }
  return list;
}

std::vector<int> idList(GVariant* ids) {
  std::vector<int> list;
  GVariantIter iter;
  g_variant_iter_init(&iter, ids);
  gint32 id = 0;
  while (g_variant_iter_next(&iter, "i", &id)) {
    list.push_back(id);
  }
  return list;
}

// The root is a valid target for calls but has no line of its own, so it is let through
// separately.
bool knownId(const std::vector<MenuLine>& menu, int id) {
  return id == rootItem || findMenuLine(menu, id) != nullptr;
}

void returnError(GDBusMethodInvocation* invocation, const char* message) {
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                             message);
}

}  // namespace

// A failure does not throw: it leaves registration_ at 0 and the reason in failure_, and show()
// then still stores menus but sends no signal. `this` is handed to GDBus as the callbacks' data,
// so the object must stay at its address while registered.
DBusMenu::DBusMenu(GDBusConnection* bus, ClickHandler onClicked)
    : bus_(bus), onClicked_(std::move(onClicked)) {
  static const GDBusInterfaceVTable vtable{
      &DBusMenu::onMethodCall, &DBusMenu::onGetProperty, nullptr, {}};
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
  if (node == nullptr) {
    failure_ = error->message;
    g_error_free(error);
    return;
  }
  registration_ = g_dbus_connection_register_object(
      bus_, dbusMenuPath, g_dbus_node_info_lookup_interface(node, interfaceName), &vtable, this,
      nullptr, &error);
  // The looked-up interface belongs to `node`, so the node is released only after registration,
  // which keeps its own reference to what it needs.
  g_dbus_node_info_unref(node);
  if (registration_ == 0) {
    failure_ = error->message;
    g_error_free(error);
  }
}

DBusMenu::~DBusMenu() {
  // 0 means registration failed and there is nothing to take back. Otherwise this must happen
  // before the object goes, since the callbacks hold its address.
  if (registration_ != 0) {
    g_dbus_connection_unregister_object(bus_, registration_);
  }
}

void DBusMenu::show(const std::vector<MenuLine>& menu) {
  // The revision test lets the first call through even for an empty menu, which equals the initial
  // menu_. Showing an empty menu twice gives revision 1 and no second signal; a different menu
  // then gives 2.
  if (menu == menu_ && revision_ != 0) {
    return;
  }
  menu_ = menu;
  ++revision_;
  if (registration_ != 0) {
    // Naming the root as the changed parent tells hosts to fetch the whole menu again.
    g_dbus_connection_emit_signal(bus_, nullptr, dbusMenuPath, interfaceName, "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, rootItem), nullptr);
  }
}

// Other event kinds, and clicks on the root, end here without effect. The id is looked up again
// because the menu may have changed since the event was accepted. The line's kind is not checked,
// so the handler can also get the id of a text line or separator.
void DBusMenu::clicked(int id, const char* eventId) {
  if (g_strcmp0(eventId, "clicked") == 0 && findMenuLine(menu_, id) != nullptr) {
    onClicked_(id);
  }
}

// Each branch answers `invocation` exactly once and returns; answering gives up the reference, so
// it must not be used afterwards.
void DBusMenu::onMethodCall(GDBusConnection* /*bus*/, const gchar* /*sender*/,
                            const gchar* /*path*/, const gchar* /*interface*/, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation,
                            gpointer self) {
  auto* menu = static_cast<DBusMenu*>(self);
  const std::vector<MenuLine>& lines = menu->menu_;

  if (g_strcmp0(method, "GetLayout") == 0) {
    gint32 parent = 0;
    gint32 depth = 0;
    GVariant* names = nullptr;
    // "@as" hands out a new reference, which is released once the names are copied.
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    const auto layout = menuLayout(lines, parent, depth, stringList(names));
    g_variant_unref(names);
    if (!layout) {
      returnError(invocation, "no menu item with this id");
      return;
    }
    // "@" passes the floating layout into the reply, which takes it over, so it needs no unref
    // here.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", menu->revision_, *layout));
    return;
  }
  if (g_strcmp0(method, "GetGroupProperties") == 0) {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    const auto wanted = idList(ids);
    const auto nameList = stringList(names);
    g_variant_unref(ids);
    g_variant_unref(names);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    for (const MenuLine& line : lines) {
      if (wanted.empty() || std::find(wanted.begin(), wanted.end(), line.id) != wanted.end()) {
        g_variant_builder_add(&builder, "(i@a{sv})", line.id, menuItemProperties(line, nameList));
      }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
    return;
  }
  if (g_strcmp0(method, "GetProperty") == 0) {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    const MenuLine* line = findMenuLine(lines, id);
    // Builds a dictionary limited to the one name, then takes the value out. A property the line's
    // kind does not set, such as "toggle-state" on an action, is therefore reported as an error.
    GVariant* properties = line == nullptr ? nullptr : menuItemProperties(*line, {name});
    GVariant* value =
        properties == nullptr ? nullptr : g_variant_lookup_value(properties, name, nullptr);
    if (properties != nullptr) {
      // The dictionary is still floating: sinking it first makes this unref free it. `value` has
      // its own reference and survives.
      g_variant_unref(g_variant_ref_sink(properties));
    }
    if (value == nullptr) {
      returnError(invocation, "no such menu item or property");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
    return;
  }
  if (g_strcmp0(method, "Event") == 0) {
    gint32 id = 0;
    const gchar* eventId = nullptr;
    // The null pointers skip the event's data and timestamp, which are not used.
    g_variant_get(parameters, "(i&svu)", &id, &eventId, nullptr, nullptr);
    const bool known = knownId(lines, id);
    // Answered before acting: an action may change the menu or end the program.
    if (known) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      returnError(invocation, "no menu item with this id");
    }
    if (known) {
      menu->clicked(id, eventId);
    }
    return;
  }
  if (g_strcmp0(method, "EventGroup") == 0) {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    // Clicks are collected with copies of their event names, so they can be carried out after the
    // iterator is freed and the reply sent.
    std::vector<std::pair<int, std::string>> clicks;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* eventId = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &eventId, nullptr, nullptr)) {
      if (knownId(lines, id)) {
        clicks.emplace_back(id, eventId);
      } else {
        g_variant_builder_add(&errors, "i", id);
      }
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    // If one click's action changes the menu, clicked() drops a later one whose line is gone.
    for (const auto& [clickedId, event] : clicks) {
      menu->clicked(clickedId, event.c_str());
    }
    return;
  }
  if (g_strcmp0(method, "AboutToShow") == 0) {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (!knownId(lines, id)) {
      returnError(invocation, "no menu item with this id");
      return;
    }
    // No update is ever needed at this point: show() has already announced the current menu.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    return;
  }
  if (g_strcmp0(method, "AboutToShowGroup") == 0) {
    GVariant* ids = nullptr;
    g_variant_get(parameters, "(@ai)", &ids);
    GVariantBuilder updates;
    GVariantBuilder errors;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Only unknown ids are reported; `updates` stays empty for the same reason as in AboutToShow.
    for (const int id : idList(ids)) {
      if (!knownId(lines, id)) {
        g_variant_builder_add(&errors, "i", id);
      }
    }
    g_variant_unref(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
    return;
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                             "no such method");
}

// The answers are constants and do not depend on the menu. For an unknown name, null is returned
// with `error` set, as GDBus requires of a getter.
GVariant* DBusMenu::onGetProperty(GDBusConnection* /*bus*/, const gchar* /*sender*/,
                                  const gchar* /*path*/, const gchar* /*interface*/,
                                  const gchar* property, GError** error, gpointer /*self*/) {
  if (g_strcmp0(property, "Version") == 0) {
    return g_variant_new_uint32(3);
  }
  if (g_strcmp0(property, "TextDirection") == 0) {
    return g_variant_new_string("ltr");
  }
  if (g_strcmp0(property, "Status") == 0) {
    return g_variant_new_string("normal");
  }
  if (g_strcmp0(property, "IconThemePath") == 0) {
    return g_variant_new_strv(nullptr, 0);
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace vantorel::menubar::linux_backend
