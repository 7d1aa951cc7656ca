#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantorel::app::linux_backend {

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A method call's outcome: the reply, or the failure as the user is to read it.
struct CallOutcome {
  VariantPtr reply;
  std::optional<std::string> error;
  // The D-Bus name of the failure ("org.freedesktop.DBus.Error.AccessDenied"); empty
  // on success or when the failure had none.
  std::string errorName;
  // The call failed because the connection is closed.
  bool connectionLost = false;
};

struct MethodCall {
  const char* destination;
  const char* path;
  const char* interface;
  const char* member;
  // Floating or owned: the call sinks it. May be null (no arguments).
  GVariant* parameters = nullptr;
  // Whether the bus may start the destination for the call.
  bool mayStartService = true;
};

// Calls `call` on `bus` asynchronously; `done` runs on the calling thread's main context
// once the reply is in, unless `owner` has expired by then (its object is gone, which
// must not be touched) or the call was cancelled.
void callMethod(GDBusConnection* bus, MethodCall call, GCancellable* cancellable,
                std::weak_ptr<void> owner, std::function<void(CallOutcome)> done);

// The text of a failure for the user: the remote side's own message without GIO's
// "GDBus.Error:<name>: " prefix; the error's name when it has no message.
std::string failureText(const GError& error);

// Runs `work` on `context` from an idle source: later, never inside the caller. Dropped
// when `owner` has expired by then.
void postIdle(GMainContext* context, std::weak_ptr<void> owner, std::function<void()> work);

}  // namespace vantorel::app::linux_backend
