/*
 * Wraps GLib's C callbacks for asynchronous D-Bus calls and idle work. The owner and the function
 * to run are moved into a heap record that travels as the callback's user data. When the callback
 * fires, it checks that the owner still lives before running the function, and the record is freed
 * whether or not it ran.
 */
#include "app/linux/gdbus_call.hpp"

#include <utility>

namespace vantorel::app::linux_backend {

namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The D-Bus name of a failure: the remote side's for one GIO does not know, else the
// name GIO maps its own error to (org.freedesktop.DBus.Error.AccessDenied, ...).
std::string errorName(const GError& error) {
  gchar* name = g_dbus_error_get_remote_error(&error);
  if (name == nullptr) {
    name = g_dbus_error_encode_gerror(&error);
  }
  std::string text = name != nullptr ? name : "";
  // Either lookup returns a newly allocated string, and g_free accepts null.
  g_free(name);
  return text;
}

struct PendingCall {
  std::weak_ptr<void> owner;
  std::function<void(CallOutcome)> done;
};

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  // Taking ownership first frees the record on every return below.
  const std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  auto* bus = G_DBUS_CONNECTION(source);
  GError* rawError = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(bus, result, &rawError);
  const ErrorPtr error(rawError);
  CallOutcome outcome;
  outcome.reply.reset(reply);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return;
  }
  if (pending->owner.expired()) {
    return;
  }
  if (error) {
    outcome.error = failureText(*error);
    outcome.errorName = errorName(*error);
    outcome.connectionLost = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CLOSED) ||
                             g_dbus_connection_is_closed(bus);
  }
  pending->done(std::move(outcome));
}

}  // namespace

void callMethod(GDBusConnection* bus, MethodCall call, GCancellable* cancellable,
                std::weak_ptr<void> owner, std::function<void(CallOutcome)> done) {
  auto* pending = new PendingCall{std::move(owner), std::move(done)};
  // With no reply type given, a reply of any type counts as success, so callers check it
  // themselves. -1 selects the default timeout.
  g_dbus_connection_call(
      bus, call.destination, call.path, call.interface, call.member, call.parameters, nullptr,
      call.mayStartService ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
      cancellable, onReply, pending);
}

std::string failureText(const GError& error) {
  // Stripping edits the message in place, hence the copy. The fallback name comes from the
  // original, whose prefix may be what holds it.
  const ErrorPtr copy(g_error_copy(&error));
  g_dbus_error_strip_remote_error(copy.get());
  std::string text = copy->message != nullptr ? copy->message : "";
  return text.empty() ? errorName(error) : text;
}

namespace {

struct IdleWork {
  std::weak_ptr<void> owner;
  std::function<void()> work;
};

gboolean runIdle(gpointer data) {
  auto& idle = *static_cast<IdleWork*>(data);
  if (!idle.owner.expired()) {
    idle.work();
  }
  // Removing the source makes GLib call freeIdle, so the record must not be deleted here.
  return G_SOURCE_REMOVE;
}

void freeIdle(gpointer data) {
  delete static_cast<IdleWork*>(data);
}

}  // namespace

void postIdle(GMainContext* context, std::weak_ptr<void> owner, std::function<void()> work) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, runIdle, new IdleWork{std::move(owner), std::move(work)}, freeIdle);
  g_source_attach(source, context);
  // The context holds its own reference once the source is attached.
  g_source_unref(source);
}

}  // namespace vantorel::app::linux_backend
