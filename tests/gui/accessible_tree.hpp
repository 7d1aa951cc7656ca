#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace vantorel::gui_testing {

// One object of an accessible tree as a screen reader gets it over AT-SPI.
struct AccessibleObject {
  int depth = 0;
  std::string role;  // AT-SPI's role name: "list item", "push button", "status bar"
  std::string name;
  std::string description;
  std::set<std::string> states;  // "focusable", "showing", "checked", ...
  // "labelled-by=Readings", "controller-for=..." (targets by name, joined by "|")
  std::vector<std::string> relations;

  bool has(const std::string& state) const { return states.contains(state); }
};

// One event as a screen reader hears it, with its source as it was then.
struct AccessibleEvent {
  std::string type;  // "object:state-changed:focused", ...
  int detail = 0;
  AccessibleObject source;
};

// Reads this process's accessible tree and events through a helper that uses libatspi,
// the library screen readers use. The GTK main loop keeps running meanwhile, since the
// helper asks this process's GTK for every answer. Needs the session's accessibility bus
// (XSession with accessibility).
class AccessibleTree {
 public:
  // Every object of the application of process `pid` (this one by default), depth first,
  // the application first.
  static std::vector<AccessibleObject> read(pid_t pid = getpid());
  // The same, or nothing while that application has not yet made itself known to the
  // accessibility bus (another program, a moment after its window shows).
  static std::optional<std::vector<AccessibleObject>> readOnceKnown(pid_t pid);

  // The objects with this role and, when given, this name.
  static std::vector<AccessibleObject> find(const std::vector<AccessibleObject>& tree,
                                            const std::string& role,
                                            const std::optional<std::string>& name = {});
};

// Records the events of this process's accessible objects from construction until
// finish().
class AccessibleEventRecording {
 public:
  AccessibleEventRecording();
  ~AccessibleEventRecording();
  AccessibleEventRecording(const AccessibleEventRecording&) = delete;
  AccessibleEventRecording& operator=(const AccessibleEventRecording&) = delete;

  // Whether the helper listens (it failed to start otherwise; see log()).
  bool listening() const { return listening_; }

  // Waits a moment for events still on their way, stops and returns all of them.
  std::vector<AccessibleEvent> finish();

  std::string log() const;

 private:
  std::filesystem::path folder_;
  std::unique_ptr<ChildProcess> helper_;
  bool listening_ = false;
};

// "role: name" of each object that took the focus among `events`, in order: what a screen
// reader says as the user moves through the window.
std::vector<std::string> focusStops(const std::vector<AccessibleEvent>& events);

// Runs the GTK main loop until `child` ends or `timeout` passes; its exit status.
std::optional<int> pumpUntilExit(ChildProcess& child, std::chrono::milliseconds timeout);

}  // namespace vantorel::gui_testing
