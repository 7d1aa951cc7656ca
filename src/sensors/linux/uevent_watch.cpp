#include "sensors/linux/uevent_watch.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/linux/systemd_library.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

// Messages taken in one call at most; more waiting than that counts as a change.
constexpr int maximumRounds = 64;

class UeventWatch final : public DeviceChangeWatch {
 public:
  explicit UeventWatch(const platform::linux_backend::SystemdLibrary& systemd)
      : systemd_(systemd) {}
  UeventWatch(const UeventWatch&) = delete;
  UeventWatch& operator=(const UeventWatch&) = delete;
  ~UeventWatch() override {
    systemd_.sd_device_monitor_unref(monitor_);
    systemd_.sd_event_unref(event_);
  }

  // False when the monitor could not be set up.
  bool start() {
    if (systemd_.sd_event_new(&event_) < 0 || systemd_.sd_device_monitor_new(&monitor_) < 0 ||
        systemd_.sd_device_monitor_filter_add_match_subsystem_devtype(monitor_, "hwmon", nullptr) <
            0 ||
        systemd_.sd_device_monitor_filter_add_match_subsystem_devtype(monitor_, "power_supply",
                                                                      nullptr) < 0 ||
        systemd_.sd_device_monitor_filter_add_match_subsystem_devtype(monitor_, "thermal",
                                                                      nullptr) < 0 ||
        // Whole disks, for the drives that are asked for only once a SATA disk is there.
        systemd_.sd_device_monitor_filter_add_match_subsystem_devtype(monitor_, "block", "disk") <
            0 ||
        systemd_.sd_device_monitor_attach_event(monitor_, event_) < 0 ||
        systemd_.sd_device_monitor_start(monitor_, &UeventWatch::onDevice, this) < 0) {
      return false;
    }
    fd_ = systemd_.sd_event_source_get_io_fd(systemd_.sd_device_monitor_get_event_source(monitor_));
    return fd_ >= 0;
  }

  std::uint64_t changeCount() override {
    const std::lock_guard lock(mutex_);
    if (broken_) {
      return ++count_;
    }
    // Polling the monitor's own socket first keeps a quiet call to one poll(2); the event
    // loop runs only when a message is there.
    for (int round = 0;; ++round) {
      pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
      const int ready = ::poll(&waiting, 1, 0);
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      if (ready < 0 || (waiting.revents & (POLLNVAL | POLLHUP)) != 0) {
        broken_ = true;
        return ++count_;
      }
      if (ready == 0) {
        break;
      }
      if ((waiting.revents & POLLERR) != 0) {
        ++count_;  // ENOBUFS: the kernel dropped messages; the next receive clears it
      }
      if (round == maximumRounds) {
        ++count_;
        break;
      }
      if (systemd_.sd_event_run(event_, 0) < 0) {
        broken_ = true;
        return ++count_;
      }
    }
    return count_;
  }

 private:
  static int onDevice(sd_device_monitor* /*monitor*/, sd_device* device, void* userdata) {
    auto* self = static_cast<UeventWatch*>(userdata);
    sd_device_action_t action{};
    if (self->systemd_.sd_device_get_action(device, &action) < 0 || action == SD_DEVICE_ADD ||
        action == SD_DEVICE_REMOVE || action == SD_DEVICE_MOVE) {
      ++self->count_;  // called from changeCount, under its lock
    }
    return 0;
  }

  const platform::linux_backend::SystemdLibrary& systemd_;
  std::mutex mutex_;
  sd_event* event_ = nullptr;
  sd_device_monitor* monitor_ = nullptr;
  int fd_ = -1;
  std::uint64_t count_ = 0;
  bool broken_ = false;
};

}  // namespace

std::shared_ptr<DeviceChangeWatch> openUeventWatch(const char* udevControl) {
  if (::access(udevControl, F_OK) != 0) {
    return nullptr;
  }
  const auto* sd = platform::linux_backend::systemdLibrary();
  if (sd == nullptr) {
    return nullptr;
  }
  auto watch = std::make_shared<UeventWatch>(*sd);
  if (!watch->start()) {
    return nullptr;
  }
  return watch;
}

}  // namespace vantorel::sensors::linux_backend
