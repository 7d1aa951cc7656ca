#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>
#include <system_error>

namespace vantorel::app::linux_backend {

// The user's service manager on the session bus.
inline constexpr const char* managerService = "org.freedesktop.systemd1";
inline constexpr const char* managerPath = "/org/freedesktop/systemd1";
inline constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";

struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd_bus_error that frees itself.
class BusError {
 public:
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&error_); }

  sd_bus_error* get() { return &error_; }
  bool is(const char* name) const { return sd_bus_error_has_name(&error_, name) != 0; }

  // The message the bus gave, else the text of the errno the call returned.
  std::string text(int result) const {
    if (error_.message != nullptr && error_.message[0] != '\0') {
      return error_.message;
    }
    if (error_.name != nullptr && error_.name[0] != '\0') {
      return error_.name;
    }
    return std::system_category().message(-result);
  }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

}  // namespace vantorel::app::linux_backend
