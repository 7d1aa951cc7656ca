/*
 * Publishes the indicator as a D-Bus object that panels read, and keeps it announced to whichever
 * watcher is running. The constructor registers the object, and `start` then requests the bus name
 * and watches for the watcher, so the object is in place before anyone can find it by that name.
 * `show` stores the parts of a view that changed and signals them without values; hosts then fetch
 * the new ones through `onGetProperty`. The callbacks run on the main context and share the item's
 * fields without locking.
 */
#include "menubar/linux/status_notifier_item.hpp"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace vantorel::menubar::linux_backend {

namespace {

// Has to match the interface name in the XML below, since the constructor looks the interface up
// by it and signals are sent under it.
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";

// The item's interface, with the label extension (XAyatanaLabel) that the GNOME
// AppIndicator extension and other Ayatana hosts show beside the icon.
constexpr const char* introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <property name="XAyatanaOrderingIndex" type="u" access="read"/>
    <method name="ContextMenu">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Activate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Scroll">
      <arg type="i" name="delta" direction="in"/>
      <arg type="s" name="orientation" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg type="s" name="status"/>
    </signal>
    <signal name="XAyatanaNewLabel">
      <arg type="s" name="label"/>
      <arg type="s" name="guide"/>
    </signal>
  </interface>
</node>)xml";

std::vector<Pixmap> iconPixmaps(const StatusNotifierItemSettings& settings,
                                std::optional<int> number) {
  std::vector<Pixmap> pixmaps;
  for (const int size : settings.pixmapSizes) {
    // Tests whether a number is present, not whether it is nonzero: a reading of 0 is drawn as a
    // number, and only an absent one gives the thermometer. The tone affects the number alone.
    pixmaps.push_back(number ? temperaturePixmap(size, *number, settings.tone)
                             : thermometerPixmap(size));
  }
  return pixmaps;
}

// An empty array has no element to take its type from, so the type is named here.
GVariant* noPixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

// Does not throw: a problem is kept in `failure_`, which turns `start` into a no-op. For process
// 4321 the bus name is org.kde.StatusNotifierItem-4321-1. `pixmaps_` is drawn from `settings_`,
// not from the parameter, which has been moved from by then. `bus` is kept without taking a
// reference, so the connection has to outlive the item.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, StatusNotifierItemSettings settings,
                                       std::function<void()> onActivate)
    : bus_(bus),
      settings_(std::move(settings)),
      onActivate_(std::move(onActivate)),
      busName_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"),
      cancellable_(g_cancellable_new()),
      pixmaps_(iconPixmaps(settings_, std::nullopt)) {
  // There is no setter because the XML declares each property as read-only.
  static const GDBusInterfaceVTable vtable{
      &StatusNotifierItem::onMethodCall, &StatusNotifierItem::onGetProperty, nullptr, {}};
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
  if (node == nullptr) {
    failure_ = error->message;
    g_error_free(error);
    return;
  }
  registration_ = g_dbus_connection_register_object(
      bus_, statusNotifierItemPath, g_dbus_node_info_lookup_interface(node, itemInterface), &vtable,
      this, nullptr, &error);
  // The registration holds its own reference to the interface description, so the node can go
  // whether or not registering succeeded.
  g_dbus_node_info_unref(node);
  if (registration_ == 0) {
    failure_ = error->message;
    g_error_free(error);
  }
}

// Cancelling makes a registration call still under way end as cancelled, and its callback does not
// touch the item. Dropping the watch, the name and the object then stops the callbacks that carry
// `this`. An id of 0 means that step never took place.
StatusNotifierItem::~StatusNotifierItem() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (watch_ != 0) {
    g_bus_unwatch_name(watch_);
  }
  if (ownership_ != 0) {
    g_bus_unown_name(ownership_);
  }
  if (registration_ != 0) {
    g_dbus_connection_unregister_object(bus_, registration_);
  }
}

void StatusNotifierItem::start() {
  // A nonzero `ownership_` marks an item already started, so a second call does not request the
  // name or add a watch again.
  if (failure_ || ownership_ != 0) {
    return;
  }
  ownership_ = g_bus_own_name_on_connection(bus_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                            &StatusNotifierItem::onNameAcquired,
                                            &StatusNotifierItem::onNameLost, this, nullptr);
  watch_ =
      g_bus_watch_name_on_connection(bus_, statusNotifierWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     &StatusNotifierItem::onWatcherAppeared,
                                     &StatusNotifierItem::onWatcherVanished, this, nullptr);
}

void StatusNotifierItem::show(const IndicatorView& view) {
  if (view.label != label_) {
    label_ = view.label;
    emit("NewTitle", nullptr);
  }
  // The icons are redrawn only when the number changes: 41 followed by 41 does nothing, 41
  // followed by 42 draws each size again. Going between a number and none also changes what
  // IconName answers, and NewIcon covers both.
  if (view.panelNumber != panelNumber_) {
    panelNumber_ = view.panelNumber;
    pixmaps_ = iconPixmaps(settings_, panelNumber_);
    emit("NewIcon", nullptr);
  }
  if (view.tooltipTitle != tooltipTitle_ || view.tooltipBody != tooltipBody_) {
    tooltipTitle_ = view.tooltipTitle;
    tooltipBody_ = view.tooltipBody;
    emit("NewToolTip", nullptr);
  }
}

// Consumes a floating `parameters` on both paths: GDBus sinks it when the signal is sent, and
// without a registered object it is sunk and released here. Null stands for a signal without
// arguments.
void StatusNotifierItem::emit(const char* signal, GVariant* parameters) {
  if (registration_ == 0) {
    if (parameters != nullptr) {
      g_variant_unref(g_variant_ref_sink(parameters));
    }
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, statusNotifierItemPath, itemInterface, signal,
                                parameters, nullptr);
}

// The name and the watcher can turn up in either order. Both callbacks set their flag and try to
// register, and the attempt that finds both flags set makes the call.
void StatusNotifierItem::onNameAcquired(GDBusConnection* /*bus*/, const gchar* /*name*/,
                                        gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  item->nameOwned_ = true;
  item->registerWithWatcher();
}

void StatusNotifierItem::onNameLost(GDBusConnection* /*bus*/, const gchar* name, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // GLib also calls this when the name could not be acquired in the first place; the message is
  // only for a name that was held before.
  if (item->nameOwned_) {
    std::fprintf(stderr, "vantorel-sensors-menubar: lost the bus name %s\n", name);
  }
  item->nameOwned_ = false;
}

void StatusNotifierItem::onWatcherAppeared(GDBusConnection* /*bus*/, const gchar* /*name*/,
                                           const gchar* /*owner*/, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  item->watcherPresent_ = true;
  // Lets the next disappearance be reported again, so there is one message for each absence.
  item->saidWaiting_ = false;
  item->registerWithWatcher();
}

// GLib also calls this soon after the watch begins if nobody owns the watcher's name, which is how
// a start without a panel gets its message.
void StatusNotifierItem::onWatcherVanished(GDBusConnection* /*bus*/, const gchar* /*name*/,
                                           gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  item->watcherPresent_ = false;
  // Panels often start after the session's autostart programs: wait for one.
  if (!item->saidWaiting_) {
    std::fprintf(stderr,
                 "vantorel-sensors-menubar: no StatusNotifierWatcher on the session bus; "
                 "waiting for a panel that shows status notifier items\n");
    item->saidWaiting_ = true;
  }
}

// Runs again for each watcher that appears, because a restarted one does not know the items its
// predecessor had. Only the bus name is sent; hosts look for the object at the protocol's usual
// path, `statusNotifierItemPath`.
void StatusNotifierItem::registerWithWatcher() {
  if (!nameOwned_ || !watcherPresent_) {
    return;
  }
  g_dbus_connection_call(bus_, statusNotifierWatcherName, "/StatusNotifierWatcher",
                         "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                         g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         -1, cancellable_, &StatusNotifierItem::onRegistered, this);
}

// `self` is left unused because the item may already be destroyed when a cancelled call completes.
// That case is silent; other errors are printed, and the next attempt comes when a watcher appears
// or the name is acquired again.
void StatusNotifierItem::onRegistered(GObject* source, GAsyncResult* result, gpointer /*self*/) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    std::fprintf(stderr,
                 "vantorel-sensors-menubar: the StatusNotifierWatcher refused the item: %s\n",
                 error->message);
  }
  g_error_free(error);
}

GVariant* StatusNotifierItem::pixmapsVariant() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const Pixmap& pixmap : pixmaps_) {
    // Copies the bytes, so the variant stays valid when `show` replaces `pixmaps_`. The protocol
    // uses four bytes a pixel, which makes 1024 for a 16 by 16 icon.
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
    // The size is given twice, as width and height, since the icons are square. The @ inserts the
    // finished array and takes over its floating reference.
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.size, pixmap.size, bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* StatusNotifierItem::toolTipVariant() const {
  // The icon name gives way to the pixmaps when a number is shown, by the same rule as IconName
  // below.
  return g_variant_new("(s@a(iiay)ss)", panelNumber_ ? "" : settings_.iconName.c_str(),
                       pixmapsVariant(), tooltipTitle_.c_str(), tooltipBody_.c_str());
}

// Answers from the stored fields, so a host that asks late gets the latest view. Each variant
// returned must have the type the XML declares for that property, and a new property needs both an
// entry there and a branch here.
GVariant* StatusNotifierItem::onGetProperty(GDBusConnection* /*bus*/, const gchar* /*sender*/,
                                            const gchar* /*path*/, const gchar* /*interface*/,
                                            const gchar* property, GError** error, gpointer self) {
  const auto* item = static_cast<StatusNotifierItem*>(self);
  const std::string_view name(property);
  if (name == "Category") {
    return g_variant_new_string("Hardware");
  }
  if (name == "Id") {
    return g_variant_new_string(item->settings_.id.c_str());
  }
  if (name == "Title") {
    return g_variant_new_string(item->label_.c_str());
  }
  // Empty, guide and all: the number is in the icon.
  if (name == "XAyatanaLabel" || name == "XAyatanaLabelGuide") {
    return g_variant_new_string("");
  }
  if (name == "XAyatanaOrderingIndex") {
    return g_variant_new_uint32(0);
  }
  // Constant, so NewStatus is never emitted from here.
  if (name == "Status") {
    return g_variant_new_string("Active");
  }
  if (name == "WindowId") {
    return g_variant_new_int32(0);
  }
  if (name == "IconName") {
    return g_variant_new_string(item->panelNumber_ ? "" : item->settings_.iconName.c_str());
  }
  if (name == "IconPixmap") {
    return item->pixmapsVariant();
  }
  if (name == "IconThemePath") {
    return g_variant_new_string(item->settings_.iconThemePath.c_str());
  }
  if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
    return noPixmaps();
  }
  if (name == "ToolTip") {
    return item->toolTipVariant();
  }
  if (name == "ItemIsMenu") {
    return g_variant_new_boolean(TRUE);
  }
  if (name == "Menu") {
    // `menuPath` has to be a well-formed D-Bus object path, or GLib will not build the variant.
    return g_variant_new_object_path(item->settings_.menuPath.c_str());
  }
  // GDBus requires an error to be set whenever null is returned.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void StatusNotifierItem::onMethodCall(GDBusConnection* /*bus*/, const gchar* /*sender*/,
                                      const gchar* /*path*/, const gchar* /*interface*/,
                                      const gchar* method, GVariant* /*parameters*/,
                                      GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const std::string_view name(method);
  // None of the methods has an out argument, so an empty reply fits them all, and those other than
  // Activate end here. Replying first keeps the host from waiting while the window is opened. The
  // call also gives up `invocation`, which must not be used afterwards.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The item is a menu: hosts open it on a click. A host that activates the item anyway
  // gets the window; the context menu is the same menu, which the host draws itself.
  if (name == "Activate") {
    item->onActivate_();
  }
}

}  // namespace vantorel::menubar::linux_backend
