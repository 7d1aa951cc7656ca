#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-device.h>
#include <systemd/sd-event.h>

#include <optional>

namespace vantorel::platform::linux_backend {

// The functions of libsystemd that the programs use, each as it is declared in the
// sd-* headers. Listed once here, for the struct's members and for their lookup.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): one list for two expansions
#define VANTOREL_SYSTEMD_FUNCTIONS(X)                     \
  X(sd_bus_open_system)                                   \
  X(sd_bus_close_unref)                                   \
  X(sd_bus_add_match_async)                               \
  X(sd_bus_process)                                       \
  X(sd_bus_get_fd)                                        \
  X(sd_bus_get_events)                                    \
  X(sd_bus_get_timeout)                                   \
  X(sd_bus_slot_unref)                                    \
  X(sd_bus_call_async)                                    \
  X(sd_bus_message_new_method_call)                       \
  X(sd_bus_message_set_auto_start)                        \
  X(sd_bus_message_unref)                                 \
  X(sd_bus_message_get_bus)                               \
  X(sd_bus_message_get_path)                              \
  X(sd_bus_message_get_sender)                            \
  X(sd_bus_message_is_method_error)                       \
  X(sd_bus_message_is_signal)                             \
  X(sd_bus_message_enter_container)                       \
  X(sd_bus_message_exit_container)                        \
  X(sd_bus_message_peek_type)                             \
  X(sd_bus_message_read)                                  \
  X(sd_bus_message_read_basic)                            \
  X(sd_bus_message_skip)                                  \
  X(sd_event_new)                                         \
  X(sd_event_unref)                                       \
  X(sd_event_run)                                         \
  X(sd_event_source_get_io_fd)                            \
  X(sd_device_get_action)                                 \
  X(sd_device_monitor_new)                                \
  X(sd_device_monitor_unref)                              \
  X(sd_device_monitor_filter_add_match_subsystem_devtype) \
  X(sd_device_monitor_attach_event)                       \
  X(sd_device_monitor_start)                              \
  X(sd_device_monitor_get_event_source)

// libsystemd's functions, resolved from the loaded library: call them as `sd.sd_bus_process(…)`.
// The programs load it only where they talk to a bus or watch devices, so that a process
// that does neither never maps it and its dependencies.
struct SystemdLibrary {
  // NOLINTNEXTLINE(cppcoreguidelines-macro-usage,bugprone-macro-parentheses): a declaration
#define VANTOREL_SYSTEMD_MEMBER(name) decltype(&::name) name = nullptr;
  VANTOREL_SYSTEMD_FUNCTIONS(VANTOREL_SYSTEMD_MEMBER)
#undef VANTOREL_SYSTEMD_MEMBER
};

// libsystemd (libsystemd.so.0), loaded on the first call and kept for the process's life;
// null when the library, or any function listed above, cannot be had. Safe from any thread.
const SystemdLibrary* systemdLibrary();

// The library of that file name (as dlopen(3) finds it), with every function above; absent
// when it cannot be loaded or lacks one of them. A library found stays loaded for the rest
// of the process, since the functions returned point into it.
std::optional<SystemdLibrary> loadSystemdLibrary(const char* fileName);

}  // namespace vantorel::platform::linux_backend
