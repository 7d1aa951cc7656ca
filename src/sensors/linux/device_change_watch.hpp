#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace vantorel::sensors::linux_backend {

// Tells whether hwmon chips, power supplies, thermal zones or disks may have come or gone,
// so that the class folders (and the disks) need listing only then.
class DeviceChangeWatch {
 public:
  virtual ~DeviceChangeWatch() = default;

  // A count that moves whenever a device may have been added or removed: each change it
  // saw, and every call once it can no longer tell. Never blocks; safe from any thread.
  virtual std::uint64_t changeCount() = 0;
};

// The watch of a reader that reads once, straight after it found the devices: it counts
// no change, so that the read takes the class folders as the discovery listed them rather
// than listing them again a moment later. Not for a reader that reads again.
class SingleReadWatch final : public DeviceChangeWatch {
 public:
  std::uint64_t changeCount() override { return 0; }
};

// A watch that its owner polls once at the start of each read, for sources that share
// it within the read: they see the count of that poll and cost no poll of their own.
class OncePerReadWatch : public DeviceChangeWatch {
 public:
  explicit OncePerReadWatch(std::shared_ptr<DeviceChangeWatch> watch)
      : watch_(std::move(watch)), count_(watch_->changeCount()) {}

  void poll() { count_.store(watch_->changeCount(), std::memory_order_relaxed); }

  std::uint64_t changeCount() override { return count_.load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<DeviceChangeWatch> watch_;
  std::atomic<std::uint64_t> count_;
};

// Decides, read by read, whether one reader of the class folders must list them again.
// Without a watch it always must; with one, only after the watch counted a change since
// the last time it had to (or since it was made: make it before the first listing, so
// that a device that comes meanwhile is listed).
class ListingSchedule {
 public:
  explicit ListingSchedule(std::shared_ptr<DeviceChangeWatch> watch = nullptr)
      : watch_(std::move(watch)), seen_(watch_ ? watch_->changeCount() : 0) {}
  // With the count the watch gave before the listing it starts from.
  ListingSchedule(std::shared_ptr<DeviceChangeWatch> watch, std::uint64_t seen)
      : watch_(std::move(watch)), seen_(seen) {}

  bool listingDue() {
    if (!watch_) {
      return true;
    }
    const std::uint64_t count = watch_->changeCount();
    if (count == seen_) {
      return false;
    }
    seen_ = count;
    return true;
  }

  bool watched() const { return watch_ != nullptr; }

 private:
  std::shared_ptr<DeviceChangeWatch> watch_;
  std::uint64_t seen_;
};

}  // namespace vantorel::sensors::linux_backend
