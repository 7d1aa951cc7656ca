#include "app/gtk/atspi_showing.hpp"

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::app::gtk {

namespace {

// AT-SPI's state numbers (atspi-constants.h).
constexpr unsigned showingBit = 25;
constexpr unsigned visibleBit = 30;

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* cacheInterface = "org.a11y.atspi.Cache";

// The start of GTK's GtkAtSpiRoot, the object GTK keeps on the display for its AT-SPI
// connection; the same since GTK 4.0. Read only after its bus address has been found
// where the real object holds it, so that another layout is left alone.
struct AtSpiRootStart {
  GObject parent;
  char* busAddress;
  GDBusConnection* connection;
};

// What the filter needs to know between a request and GTK's answer to it, and whether
// the window is on screen. Lives as long as the connection.
class ShowingFilter {
 public:
  void mapped() { ++mapped_; }
  void unmapped() { --mapped_; }

  GDBusMessage* filter(GDBusMessage* message, gboolean incoming) {
    if (incoming != FALSE) {
      noteRequest(message);
      return message;
    }
    switch (g_dbus_message_get_message_type(message)) {
      case G_DBUS_MESSAGE_TYPE_METHOD_RETURN:
      case G_DBUS_MESSAGE_TYPE_ERROR: {
        // Every answer ends its request, patched or not, so that nothing is kept.
        const auto request = takeRequest(message);
        if (!request || mapped_.load() <= 0 ||
            g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_ERROR) {
          return message;
        }
        return patchReply(message, *request);
      }
      case G_DBUS_MESSAGE_TYPE_SIGNAL:
        if (mapped_.load() > 0 &&
            std::strcmp(nonNull(g_dbus_message_get_interface(message)), cacheInterface) == 0 &&
            std::strcmp(nonNull(g_dbus_message_get_member(message)), "AddAccessible") == 0) {
          return patchBody(message, [](GVariant* body) {
            GVariant* item = g_variant_get_child_value(body, 0);
            GVariant* patched = cacheItemWithShowing(item);
            g_variant_unref(item);
            return patched != nullptr ? g_variant_new_tuple(&patched, 1) : nullptr;
          });
        }
        return message;
      default:
        return message;
    }
  }

 private:
  enum class Request { state, cacheItems };

  static const char* nonNull(const char* text) { return text != nullptr ? text : ""; }

  void noteRequest(GDBusMessage* message) {
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      return;
    }
    const char* interface = nonNull(g_dbus_message_get_interface(message));
    const char* member = nonNull(g_dbus_message_get_member(message));
    Request request;
    if (std::strcmp(interface, accessibleInterface) == 0 && std::strcmp(member, "GetState") == 0) {
      request = Request::state;
    } else if (std::strcmp(interface, cacheInterface) == 0 &&
               std::strcmp(member, "GetItems") == 0) {
      request = Request::cacheItems;
    } else {
      return;
    }
    const std::lock_guard lock(mutex_);
    // Serials are the sender's own: the pair names the request.
    pending_[{nonNull(g_dbus_message_get_sender(message)), g_dbus_message_get_serial(message)}] =
        request;
  }

  std::optional<Request> takeRequest(GDBusMessage* message) {
    const std::lock_guard lock(mutex_);
    const auto found = pending_.find({nonNull(g_dbus_message_get_destination(message)),
                                      g_dbus_message_get_reply_serial(message)});
    if (found == pending_.end()) {
      return std::nullopt;
    }
    const Request request = found->second;
    pending_.erase(found);
    return request;
  }

  static GDBusMessage* patchReply(GDBusMessage* message, Request request) {
    if (request == Request::state) {
      return patchBody(message, [](GVariant* body) {
        GVariant* states = g_variant_get_child_value(body, 0);
        GVariant* patched = statesWithShowing(states);
        g_variant_unref(states);
        return patched != nullptr ? g_variant_new_tuple(&patched, 1) : nullptr;
      });
    }
    return patchBody(message, [](GVariant* body) -> GVariant* {
      GVariant* items = g_variant_get_child_value(body, 0);
      if (!g_variant_is_of_type(items, G_VARIANT_TYPE_ARRAY) || g_variant_n_children(items) == 0) {
        g_variant_unref(items);
        return nullptr;
      }
      GVariantBuilder builder;
      g_variant_builder_init(&builder, g_variant_get_type(items));
      const std::size_t count = g_variant_n_children(items);
      for (std::size_t index = 0; index < count; ++index) {
        GVariant* item = g_variant_get_child_value(items, index);
        GVariant* patched = cacheItemWithShowing(item);
        g_variant_builder_add_value(&builder, patched != nullptr ? patched : item);
        g_variant_unref(item);
      }
      g_variant_unref(items);
      GVariant* array = g_variant_builder_end(&builder);
      return g_variant_new_tuple(&array, 1);
    });
  }

  // A copy of `message` with the body `change` makes of its body, or the message
  // itself when there is nothing to change. The filter owns `message` and hands back
  // what is sent.
  template <typename Change>
  static GDBusMessage* patchBody(GDBusMessage* message, Change change) {
    GVariant* body = g_dbus_message_get_body(message);
    if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) ||
        g_variant_n_children(body) != 1) {
      return message;
    }
    GVariant* newBody = change(body);
    if (newBody == nullptr) {
      return message;
    }
    GDBusMessage* copy = g_dbus_message_copy(message, nullptr);
    g_object_unref(message);
    if (copy == nullptr) {
      g_variant_unref(g_variant_ref_sink(newBody));
      return nullptr;
    }
    g_dbus_message_set_body(copy, newBody);
    return copy;
  }

  // How many of the windows' contents are mapped now.
  std::atomic<int> mapped_{0};
  std::mutex mutex_;
  std::map<std::pair<std::string, std::uint32_t>, Request> pending_;
};

GDBusMessage* filterMessage(GDBusConnection* /*connection*/, GDBusMessage* message,
                            gboolean incoming, gpointer self) {
  return static_cast<ShowingFilter*>(self)->filter(message, incoming);
}

GDBusConnection* gtkAccessibilityConnection(GdkDisplay* display) {
  auto* root = static_cast<GObject*>(g_object_get_data(G_OBJECT(display), "-gtk-atspi-root"));
  if (root == nullptr || std::strcmp(G_OBJECT_TYPE_NAME(root), "GtkAtSpiRoot") != 0 ||
      g_object_class_find_property(G_OBJECT_GET_CLASS(root), "bus-address") == nullptr) {
    return nullptr;
  }
  gchar* address = nullptr;
  g_object_get(root, "bus-address", &address, nullptr);
  const auto* start = reinterpret_cast<const AtSpiRootStart*>(root);
  const bool sameLayout = address != nullptr && start->busAddress != nullptr &&
                          std::strcmp(start->busAddress, address) == 0;
  g_free(address);
  if (!sameLayout || start->connection == nullptr || !G_IS_DBUS_CONNECTION(start->connection)) {
    return nullptr;
  }
  return start->connection;
}

constexpr const char* filterKey = "vantorel-showing-filter";

}  // namespace

GVariant* statesWithShowing(GVariant* states) {
  if (!g_variant_is_of_type(states, G_VARIANT_TYPE("au")) || g_variant_n_children(states) < 1) {
    return nullptr;
  }
  std::vector<std::uint32_t> words(g_variant_n_children(states));
  for (std::size_t index = 0; index < words.size(); ++index) {
    GVariant* word = g_variant_get_child_value(states, index);
    words[index] = g_variant_get_uint32(word);
    g_variant_unref(word);
  }
  const std::uint32_t visible = 1U << visibleBit;
  const std::uint32_t showing = 1U << showingBit;
  if ((words[0] & visible) == 0 || (words[0] & showing) != 0) {
    return nullptr;
  }
  words[0] |= showing;
  return g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, words.data(), words.size(),
                                   sizeof(std::uint32_t));
}

GVariant* cacheItemWithShowing(GVariant* item) {
  if (!g_variant_is_of_type(item, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(item) == 0) {
    return nullptr;
  }
  const std::size_t count = g_variant_n_children(item);
  GVariant* states = g_variant_get_child_value(item, count - 1);
  GVariant* patched = statesWithShowing(states);
  g_variant_unref(states);
  if (patched == nullptr) {
    return nullptr;
  }
  std::vector<GVariant*> members(count);
  for (std::size_t index = 0; index + 1 < count; ++index) {
    members[index] = g_variant_get_child_value(item, index);
  }
  members[count - 1] = patched;
  GVariant* result = g_variant_new_tuple(members.data(), members.size());
  for (std::size_t index = 0; index + 1 < count; ++index) {
    g_variant_unref(members[index]);
  }
  return result;
}

namespace {

ShowingFilter* installedFilter(Gtk::Widget& content) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(content.gobj()));
  GDBusConnection* connection = display != nullptr ? gtkAccessibilityConnection(display) : nullptr;
  if (connection == nullptr) {
    return nullptr;
  }
  auto* filter = static_cast<ShowingFilter*>(g_object_get_data(G_OBJECT(connection), filterKey));
  if (filter == nullptr) {
    filter = new ShowingFilter();
    // Made once per connection and kept with it; GTK keeps the connection until the
    // display closes.
    g_object_set_data_full(G_OBJECT(connection), filterKey, filter,
                           [](gpointer data) { delete static_cast<ShowingFilter*>(data); });
    g_dbus_connection_add_filter(connection, filterMessage, filter, nullptr);
  }
  return filter;
}

}  // namespace

void exposeMappedContentAsShowing(Gtk::Widget& content) {
  struct State {
    ShowingFilter* counted = nullptr;
    int triesLeft = 0;
    sigc::connection retry;
  };
  auto state = std::make_shared<State>();
  // GTK connects to the accessibility bus a moment after the first window is mapped,
  // so the connection is looked for a little while; with accessibility off there is
  // none, and the window stops looking (until it is mapped again).
  const auto attach = [&content, state] {
    state->counted = installedFilter(content);
    if (state->counted != nullptr) {
      state->counted->mapped();
      return false;
    }
    return --state->triesLeft > 0;
  };
  content.signal_map().connect([attach, state] {
    state->triesLeft = 40;
    if (attach()) {
      state->retry = Glib::signal_timeout().connect(attach, 50);
    }
  });
  content.signal_unmap().connect([state] {
    state->retry.disconnect();
    if (state->counted != nullptr) {
      state->counted->unmapped();
      state->counted = nullptr;
    }
  });
}

}  // namespace vantorel::app::gtk
