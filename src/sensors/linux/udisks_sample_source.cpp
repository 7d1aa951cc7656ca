/*
 * Keeps a table of UDisks2 drives current on a background thread and hands readers copies under a
 * mutex. The thread subscribes to signals, asks for all managed objects, then alternates between
 * sd_bus_process and poll. sd-bus runs the static callbacks inside sd_bus_process, so they share
 * that thread and lock only for what readers see. Messages are parsed into local values first and
 * applied under the lock afterwards. A change of the service's owner empties the table and starts
 * a new read.
 */
#include "sensors/linux/udisks_sample_source.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/linux/systemd_library.hpp"
#include "platform/unique_fd.hpp"
#include "sensors/linux/udisks_drive_table.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

using Sd = platform::linux_backend::SystemdLibrary;

constexpr const char* serviceName = "org.freedesktop.UDisks2";
constexpr const char* managerPath = "/org/freedesktop/UDisks2";
constexpr const char* objectManager = "org.freedesktop.DBus.ObjectManager";
// The bus driver's signals carry this well-known name as sender, not a unique one, so
// onOwnerChanged can compare against it directly.
constexpr const char* busDriver = "org.freedesktop.DBus";

// The bus filters by these; the handlers check the sender again against the service's
// current owner, since a match on a well-known name is only as good as the name's owner.
constexpr const char* interfacesAddedMatch =
    "type='signal',sender='org.freedesktop.UDisks2',path='/org/freedesktop/UDisks2',"
    "interface='org.freedesktop.DBus.ObjectManager',member='InterfacesAdded'";
constexpr const char* interfacesRemovedMatch =
    "type='signal',sender='org.freedesktop.UDisks2',path='/org/freedesktop/UDisks2',"
    "interface='org.freedesktop.DBus.ObjectManager',member='InterfacesRemoved'";
// path_namespace covers the whole subtree, so one match serves drives that appear later too.
constexpr const char* propertiesChangedMatch =
    "type='signal',sender='org.freedesktop.UDisks2',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',path_namespace='/org/freedesktop/UDisks2/drives'";
constexpr const char* nameOwnerChangedMatch =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.freedesktop.UDisks2'";

// Nobody waits on this call (open() stops waiting much earlier); it only bounds how long
// a UDisks2 that never answers keeps a reply slot.
constexpr std::uint64_t callTimeoutMicroseconds = 10'000'000;

std::optional<UDisksInterface> interfaceOf(std::string_view name) {
  if (name == "org.freedesktop.UDisks2.Drive") {
    return UDisksInterface::drive;
  }
  if (name == "org.freedesktop.UDisks2.Drive.Ata") {
    return UDisksInterface::ata;
  }
  return std::nullopt;
}

// The read position must be at the variant, and `type` must be one basic type that fits Value: "i"
// needs a 32-bit integer, "d" a double, "s" a const char*, which then points into the message.
template <typename Value>
int readVariant(const Sd& sd, sd_bus_message* m, const char* type, Value& value) {
  int r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, type);
  if (r < 0) {
    return r;
  }
  r = sd.sd_bus_message_read_basic(m, type[0], &value);
  if (r < 0) {
    return r;
  }
  return sd.sd_bus_message_exit_container(m);
}

// a{sv}: the properties the table needs, each only when of the type UDisks2 gives it.
int readProperties(const Sd& sd, sd_bus_message* m, UDisksProperties& properties) {
  int r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
  if (r < 0) {
    return r;
  }
  // Entering returns 0 at the end of the array and a negative value on error; the check after the
  // loop tells the two apart.
  while ((r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
    const char* rawName = nullptr;
    r = sd.sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &rawName);
    if (r < 0) {
      return r;
    }
    // Peeking gives the variant's content signature without moving the read position, so a
    // property of an unexpected type is skipped instead of failing the whole message.
    const char* contents = nullptr;
    r = sd.sd_bus_message_peek_type(m, nullptr, &contents);
    if (r < 0) {
      return r;
    }
    const std::string_view name(rawName);
    const std::string_view type(contents != nullptr ? contents : "");
    if (name == "Model" && type == "s") {
      const char* model = nullptr;
      r = readVariant(sd, m, "s", model);
      properties.model = model != nullptr ? model : "";
    } else if (name == "RotationRate" && type == "i") {
      std::int32_t rate = 0;
      r = readVariant(sd, m, "i", rate);
      properties.rotationRate = rate;
    } else if (name == "SmartTemperature" && type == "d") {
      double kelvin = 0;
      r = readVariant(sd, m, "d", kelvin);
      properties.smartTemperatureKelvin = kelvin;
    } else {
      // The value must be consumed even when unwanted: a container can be left only once all of
      // its elements are read.
      r = sd.sd_bus_message_skip(m, "v");
    }
    if (r < 0) {
      return r;
    }
    r = sd.sd_bus_message_exit_container(m);
    if (r < 0) {
      return r;
    }
  }
  if (r < 0) {
    return r;
  }
  return sd.sd_bus_message_exit_container(m);
}

// Holds one parsed interface until its surroundings are parsed too, so a signal that turns out
// malformed further on has not touched the shared table.
struct InterfaceValues {
  UDisksInterface which;
  UDisksProperties properties;
};

// a{sa{sv}}: the drive interfaces among an object's interfaces.
int readInterfaces(const Sd& sd, sd_bus_message* m, std::vector<InterfaceValues>& out) {
  // An object with Drive, Drive.Ata and Block interfaces adds two entries to `out`. After a
  // negative result `out` may be partly filled, and the callers discard it.
  int r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}");
  if (r < 0) {
    return r;
  }
  while ((r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}")) > 0) {
    const char* name = nullptr;
    r = sd.sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &name);
    if (r < 0) {
      return r;
    }
    if (const auto which = interfaceOf(name)) {
      InterfaceValues values{.which = *which, .properties = {}};
      r = readProperties(sd, m, values.properties);
      out.push_back(std::move(values));
    } else {
      r = sd.sd_bus_message_skip(m, "a{sv}");
    }
    if (r < 0) {
      return r;
    }
    r = sd.sd_bus_message_exit_container(m);
    if (r < 0) {
      return r;
    }
  }
  if (r < 0) {
    return r;
  }
  return sd.sd_bus_message_exit_container(m);
}

// as
int readNames(const Sd& sd, sd_bus_message* m, std::vector<std::string>& out) {
  int r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s");
  if (r < 0) {
    return r;
  }
  const char* name = nullptr;
  while ((r = sd.sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &name)) > 0) {
    out.emplace_back(name);
  }
  if (r < 0) {
    return r;
  }
  return sd.sd_bus_message_exit_container(m);
}

// Turns sd-bus's deadline, an absolute CLOCK_MONOTONIC time in microseconds, into poll's relative
// milliseconds: -1 waits without limit, 0 means already due.
int pollTimeout(const Sd& sd, sd_bus* bus) {
  std::uint64_t until = 0;
  if (sd.sd_bus_get_timeout(bus, &until) < 0 ||
      until == std::numeric_limits<std::uint64_t>::max()) {
    return -1;
  }
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto nowMicroseconds = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
                               static_cast<std::uint64_t>(now.tv_nsec) / 1000;
  if (until <= nowMicroseconds) {
    return 0;
  }
  // Rounded up: 1500 microseconds left give (1500 + 999) / 1000 = 2 ms. Rounding down would wake
  // poll before the deadline and spin until it passes.
  const std::uint64_t milliseconds = (until - nowMicroseconds + 999) / 1000;
  return static_cast<int>(std::min<std::uint64_t>(milliseconds, std::numeric_limits<int>::max()));
}

}  // namespace

// The thread and what it shares with the readers. Only the thread touches the bus and
// owner_; table_, activity_ and start_ are guarded by mutex_.
class UDisksSampleSource::Watch {
 public:
  // Leaves `pending` once and never returns to it. `connected` also covers an error reply and a
  // connection lost after setup; only `failed` makes begin() return false.
  enum class Start : std::uint8_t { pending, connected, failed };

  explicit Watch(const Sd& sd) : sd_(sd), stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  // The thread uses this object's members, so it must be joined before they are destroyed. Nothing
  // reads the eventfd back, so it stays readable and the stop is seen even if the thread is not
  // yet in poll.
  ~Watch() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      // The one write this eventfd ever gets: it cannot overflow, so it cannot fail.
      [[maybe_unused]] const auto written = ::write(stop_.get(), &one, sizeof one);
      thread_.join();
    }
  }

  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Running out of time is not a failure: with a wait of 250 ms and an answer after 400 ms, this
  // returns true at 250 ms with an empty table, which the thread fills later.
  bool begin(std::chrono::milliseconds startWait) {
    if (!stop_) {
      return false;
    }
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;  // no thread to spare: no drives, the rest of the reader works on
    }
    std::unique_lock lock(mutex_);
    // The predicate is tested under the lock before sleeping, so an outcome set before this point
    // is not missed.
    started_.wait_for(lock, startWait, [this] { return start_ != Start::pending; });
    return start_ != Start::failed;
  }

  std::vector<TemperatureService> services() const {
    const std::lock_guard lock(mutex_);
    return table_.services();
  }

  Activity activity() const {
    const std::lock_guard lock(mutex_);
    return activity_;
  }

 private:
  // The deleter carries the function table because sd-bus is called through it, not linked
  // directly.
  struct BusClose {
    const Sd* sd;
    void operator()(sd_bus* bus) const { sd->sd_bus_close_unref(bus); }
  };

  void run() {
    sd_bus* raw = nullptr;
    if (sd_.sd_bus_open_system(&raw) < 0) {
      setStart(Start::failed);
      return;
    }
    const std::unique_ptr<sd_bus, BusClose> bus(raw, BusClose{&sd_});
    // Matches first: the bus applies them before it passes on the call that follows, so
    // no change falls between the objects read and the signals followed.
    for (const char* match :
         {interfacesAddedMatch, interfacesRemovedMatch, propertiesChangedMatch}) {
      // The null slot argument ties each match to the bus object, so closing the bus removes it.
      if (sd_.sd_bus_add_match_async(bus.get(), nullptr, match, &Watch::onDriveSignal, nullptr,
                                     this) < 0) {
        setStart(Start::failed);
        return;
      }
    }
    if (sd_.sd_bus_add_match_async(bus.get(), nullptr, nameOwnerChangedMatch,
                                   &Watch::onOwnerChanged, nullptr, this) < 0 ||
        requestObjects(bus.get()) < 0) {
      setStart(Start::failed);
      return;
    }
    loop(bus.get());
    // Releasing the slot cancels an unanswered read while the bus still exists; with null it does
    // nothing.
    sd_.sd_bus_slot_unref(std::exchange(pendingRead_, nullptr));
    const std::lock_guard lock(mutex_);
    table_.clear();
    if (start_ == Start::pending) {
      start_ = Start::connected;  // connected, then lost: no drives, and no more waiting
      started_.notify_all();
    }
  }

  // Until stopped or the connection ends (a failed match also ends it).
  void loop(sd_bus* bus) {
    // One sd_bus_process call handles at most one message. Messages already buffered by sd-bus do
    // not make the socket readable, so poll may be entered only after a result of 0.
    for (;;) {
      const int processed = sd_.sd_bus_process(bus, nullptr);
      if (processed < 0) {
        return;
      }
      if (processed > 0) {
        continue;
      }
      const int fd = sd_.sd_bus_get_fd(bus);
      // Asked again each round because the answer changes, for instance to include POLLOUT while
      // output is queued.
      const int events = sd_.sd_bus_get_events(bus);
      if (fd < 0 || events < 0) {
        return;
      }
      std::array<pollfd, 2> fds{{{.fd = fd, .events = static_cast<short>(events), .revents = 0},
                                 {.fd = stop_.get(), .events = POLLIN, .revents = 0}}};
      // After EINTR the zeroed revents are unchanged, so the stop check below is false and the
      // loop goes round again.
      if (::poll(fds.data(), fds.size(), pollTimeout(sd_, bus)) < 0 && errno != EINTR) {
        return;
      }
      if (fds[1].revents != 0) {
        return;
      }
    }
  }

  // Only the first outcome counts, so later reads may call this freely. It locks mutex_, which is
  // not recursive: callers must not hold it.
  void setStart(Start state) {
    const std::lock_guard lock(mutex_);
    if (start_ == Start::pending) {
      start_ = state;
      started_.notify_all();
    }
  }

  // GetManagedObjects, without starting UDisks2 when it is not running. A read still
  // waiting is dropped: its answer would be older than the new one.
  int requestObjects(sd_bus* bus) {
    sd_bus_message* call = nullptr;
    int r = sd_.sd_bus_message_new_method_call(bus, &call, serviceName, managerPath, objectManager,
                                               "GetManagedObjects");
    if (r < 0) {
      return r;
    }
    r = sd_.sd_bus_message_set_auto_start(call, 0);
    if (r >= 0) {
      // Dropping the old slot cancels its callback, so onObjects runs for the latest request only.
      sd_.sd_bus_slot_unref(std::exchange(pendingRead_, nullptr));
      r = sd_.sd_bus_call_async(bus, &pendingRead_, call, &Watch::onObjects, this,
                                callTimeoutMicroseconds);
    }
    // Drops this function's own reference; sd-bus keeps one for as long as it needs the queued
    // call.
    sd_.sd_bus_message_unref(call);
    return r;
  }

  static int onObjects(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    const Sd& sd = static_cast<Watch*>(userdata)->sd_;
    auto* watch = static_cast<Watch*>(userdata);
    // Filled apart and swapped in whole: readers never see half an answer, and drives absent from
    // the new answer disappear.
    UDisksDriveTable table;
    const char* sender = sd.sd_bus_message_get_sender(reply);
    // An error (UDisks2 not running, refused, timed out) or a malformed answer: no drives.
    if (sd.sd_bus_message_is_method_error(reply, nullptr) == 0 && sender != nullptr &&
        readObjects(sd, reply, table) >= 0) {
      // Until an owner is known, fromOwner rejects signals. Nothing is lost on the first read: the
      // bus keeps one sender's messages in order, so signals ahead of this reply are already
      // reflected in it.
      watch->owner_ = sender;
    } else {
      table.clear();
    }
    {
      const std::lock_guard lock(watch->mutex_);
      watch->table_ = std::move(table);
      // Error and malformed replies are counted too.
      ++watch->activity_.objectReads;
    }
    // Comes after the table is stored, so a begin() woken by it finds the drives in place.
    watch->setStart(Start::connected);
    return 0;
  }

  // a{oa{sa{sv}}}
  static int readObjects(const Sd& sd, sd_bus_message* m, UDisksDriveTable& table) {
    int r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}");
    if (r < 0) {
      return r;
    }
    while ((r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}")) > 0) {
      const char* path = nullptr;
      std::vector<InterfaceValues> interfaces;
      if ((r = sd.sd_bus_message_read_basic(m, SD_BUS_TYPE_OBJECT_PATH, &path)) < 0 ||
          (r = readInterfaces(sd, m, interfaces)) < 0 ||
          (r = sd.sd_bus_message_exit_container(m)) < 0) {
        return r;
      }
      // Reached only once the object's entry is fully parsed; `path` points into the message,
      // which outlives this loop.
      for (const auto& values : interfaces) {
        table.addInterface(path, values.which, values.properties);
      }
    }
    if (r < 0) {
      return r;
    }
    return sd.sd_bus_message_exit_container(m);
  }

  // Compares unique names: once ":1.57" has replaced ":1.42" as owner, a late signal from ":1.42"
  // is dropped.
  bool fromOwner(sd_bus_message* m) const {
    const char* sender = sd_.sd_bus_message_get_sender(m);
    return !owner_.empty() && sender != nullptr && owner_ == sender;
  }

  static int onDriveSignal(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    const Sd& sd = static_cast<Watch*>(userdata)->sd_;
    auto* watch = static_cast<Watch*>(userdata);
    if (!watch->fromOwner(m)) {
      return 0;
    }
    // A malformed signal changes nothing.
    if (sd.sd_bus_message_is_signal(m, objectManager, "InterfacesAdded") > 0) {
      watch->interfacesAdded(m);
    } else if (sd.sd_bus_message_is_signal(m, objectManager, "InterfacesRemoved") > 0) {
      watch->interfacesRemoved(m);
    } else if (sd.sd_bus_message_is_signal(m, "org.freedesktop.DBus.Properties",
                                           "PropertiesChanged") > 0) {
      watch->propertiesChanged(m);
    }
    return 0;
  }

  void interfacesAdded(sd_bus_message* m) {
    const char* path = nullptr;
    std::vector<InterfaceValues> interfaces;
    if (sd_.sd_bus_message_read_basic(m, SD_BUS_TYPE_OBJECT_PATH, &path) < 0 ||
        readInterfaces(sd_, m, interfaces) < 0) {
      return;
    }
    // Locked only after parsing, so readers wait for the table update alone.
    const std::lock_guard lock(mutex_);
    for (const auto& values : interfaces) {
      table_.addInterface(path, values.which, values.properties);
    }
    ++activity_.signalsApplied;
  }

  void interfacesRemoved(sd_bus_message* m) {
    const char* path = nullptr;
    std::vector<std::string> names;
    if (sd_.sd_bus_message_read_basic(m, SD_BUS_TYPE_OBJECT_PATH, &path) < 0 ||
        readNames(sd_, m, names) < 0) {
      return;
    }
    const std::lock_guard lock(mutex_);
    for (const auto& name : names) {
      if (const auto which = interfaceOf(name)) {
        table_.removeInterface(path, *which);
      }
    }
    // Counted even when none of the names was a drive interface.
    ++activity_.signalsApplied;
  }

  // The body is sa{sv}as, and its parts must be read in that order. The object is not in the body
  // but is the signal's own path. Signals for other interfaces are neither applied nor counted.
  void propertiesChanged(sd_bus_message* m) {
    const char* path = sd_.sd_bus_message_get_path(m);
    const char* name = nullptr;
    if (path == nullptr || sd_.sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &name) < 0) {
      return;
    }
    const auto which = interfaceOf(name);
    UDisksProperties values;
    std::vector<std::string> invalidated;
    if (!which || readProperties(sd_, m, values) < 0 || readNames(sd_, m, invalidated) < 0) {
      return;
    }
    const std::lock_guard lock(mutex_);
    table_.changeProperties(path, *which, values, invalidated);
    ++activity_.signalsApplied;
  }

  // NameOwnerChanged(name, old owner, new owner) of org.freedesktop.UDisks2: what the old
  // owner said no longer holds; a new owner is asked again.
  static int onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    const Sd& sd = static_cast<Watch*>(userdata)->sd_;
    auto* watch = static_cast<Watch*>(userdata);
    const char* sender = sd.sd_bus_message_get_sender(m);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    // The order matters: the names are valid to look at only after the read has succeeded.
    if (sender == nullptr || std::string_view(sender) != busDriver ||
        sd.sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 ||
        std::string_view(name) != serviceName) {
      return 0;
    }
    // Empty when the service stopped: fromOwner then rejects its signals, and no new read is
    // requested below.
    watch->owner_ = newOwner;
    {
      const std::lock_guard lock(watch->mutex_);
      watch->table_.clear();
    }
    if (!watch->owner_.empty()) {
      watch->requestObjects(sd.sd_bus_message_get_bus(m));
    }
    return 0;
  }

  const Sd& sd_;
  platform::UniqueFd stop_;
  std::thread thread_;
  // Owned reference to the latest GetManagedObjects call, used by the bus thread only; it stays
  // set after the reply, until the next request or the thread's end.
  sd_bus_slot* pendingRead_ = nullptr;
  std::string owner_;  // unique name of the service's owner; empty: none known

  mutable std::mutex mutex_;
  // Notified when start_ leaves `pending`; begin() waits on it.
  std::condition_variable started_;
  Start start_ = Start::pending;
  UDisksDriveTable table_;
  Activity activity_;
};

UDisksSampleSource::UDisksSampleSource(std::unique_ptr<Watch> watch) : watch_(std::move(watch)) {}

// Defined here because Watch is incomplete in the header and unique_ptr needs the full type to
// delete it. That deletion stops and joins the thread.
UDisksSampleSource::~UDisksSampleSource() = default;

std::unique_ptr<UDisksSampleSource> UDisksSampleSource::open(std::chrono::milliseconds startWait) {
  // No libsystemd to talk to the bus with: no drives, as without a bus.
  const Sd* sd = platform::linux_backend::systemdLibrary();
  if (sd == nullptr) {
    return nullptr;
  }
  auto watch = std::make_unique<Watch>(*sd);
  if (!watch->begin(startWait)) {
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<UDisksSampleSource>(new UDisksSampleSource(std::move(watch)));
}

std::optional<std::vector<TemperatureService>> UDisksSampleSource::copyServices() {
  return watch_->services();
}

UDisksSampleSource::Activity UDisksSampleSource::activity() const {
  return watch_->activity();
}

std::unique_ptr<TemperatureSampleSource> openUDisksSampleSource(
    std::chrono::milliseconds startWait) {
  return UDisksSampleSource::open(startWait);
}

}  // namespace vantorel::sensors::linux_backend
