/*
 * Reads the accessible objects and events of a process by running a Python probe as a child and
 * parsing the tab-separated lines it prints. For a tree the probe runs once and exits; for a
 * recording it listens from the constructor until finish() or the destructor creates a stop file.
 * All waits keep this process's GLib main loop turning, because a recording listens to this very
 * process, which must go on handling its own events meanwhile.
 */
#include "accessible_tree.hpp"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "x_session.hpp"

namespace vantorel::gui_testing {

namespace {

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) {
    fields.push_back(field);
  }
  // getline reports no empty field after a final tab: "a\tb\t" would give two fields instead of
  // three. An empty line still gives none.
  if (!line.empty() && line.back() == '\t') {
    fields.emplace_back();
  }
  return fields;
}

// Empty items are dropped, so an empty text gives an empty list and "a,,b" gives two items.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) {
    if (!item.empty()) {
      items.push_back(item);
    }
  }
  return items;
}

// role, name, description, states, relations from `fields` at `first`.
AccessibleObject objectFrom(const std::vector<std::string>& fields, std::size_t first) {
  AccessibleObject object;
  // A field beyond the end of the line reads as empty, so a short line gives an object with blanks
  // instead of an access out of range.
  const auto field = [&](std::size_t index) {
    return first + index < fields.size() ? fields[first + index] : std::string();
  };
  object.role = field(0);
  object.name = field(1);
  object.description = field(2);
  for (auto& state : splitList(field(3))) {
    object.states.insert(std::move(state));
  }
  object.relations = splitList(field(4));
  return object;
}

// The process id separates test processes, the counter separates calls within one, as in
// "4711-tree-1". Nothing here deletes the folder.
std::filesystem::path freshFolder(const std::string& what) {
  static std::atomic<int> counter{0};
  auto folder = artifactsFolder() / "atspi" /
                (std::to_string(getpid()) + "-" + what + "-" + std::to_string(++counter));
  std::filesystem::create_directories(folder);
  return folder;
}

std::vector<std::string> probeCommand(std::initializer_list<std::string> arguments) {
  std::vector<std::string> command{VANTOREL_SYSTEM_PYTHON, VANTOREL_ATSPI_PROBE};
  command.insert(command.end(), arguments);
  return command;
}

}  // namespace

// Detail 1 means that the object gained the focus; the event for losing it is passed over. Stops
// keep the order of the events, repeats included.
std::vector<std::string> focusStops(const std::vector<AccessibleEvent>& events) {
  std::vector<std::string> stops;
  for (const auto& event : events) {
    if (event.type == "object:state-changed:focused" && event.detail == 1) {
      stops.push_back(event.source.role + ": " + event.source.name);
    }
  }
  return stops;
}

// Asks for the child's status without waiting, then handles all pending main loop events, then
// sleeps briefly. Blocking on the child instead could hang: a probe that asks this process
// something would wait for an answer that only the main loop gives. After the timeout the result
// is empty and the child is not stopped here.
std::optional<int> pumpUntilExit(ChildProcess& child, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto status = child.waitForExit(std::chrono::milliseconds(0))) {
      return status;
    }
    while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

std::vector<AccessibleObject> AccessibleTree::read(pid_t pid) {
  auto tree = readOnceKnown(pid);
  if (!tree) {
    throw std::runtime_error(
        "reading the accessible tree failed: no accessible application "
        "with process " +
        std::to_string(pid));
  }
  // `*tree` is not a plain local variable, so without the move the whole vector would be copied.
  return std::move(*tree);
}

std::optional<std::vector<AccessibleObject>> AccessibleTree::readOnceKnown(pid_t pid) {
  // The probe's status when the desktop lists no application of that process.
  constexpr int unknownApplication = 3;
  const auto folder = freshFolder("tree");
  ChildProcess helper(probeCommand({"tree", std::to_string(pid)}), {}, folder / "probe");
  const auto status = pumpUntilExit(helper, std::chrono::seconds(30));
  if (status == unknownApplication) {
    return std::nullopt;
  }
  // The status is an optional, and an empty one is unequal to 0, so a probe that is not done after
  // 30 seconds ends up here as well.
  if (status != 0) {
    throw std::runtime_error("reading the accessible tree failed: " + helper.standardError());
  }
  std::vector<AccessibleObject> tree;
  std::istringstream lines(helper.standardOutput());
  for (std::string line; std::getline(lines, line);) {
    const auto fields = splitFields(line);
    if (fields.empty()) {
      continue;
    }
    AccessibleObject object = objectFrom(fields, 1);
    // The list is flat and only the depth tells the nesting. It is the first field, which is why
    // the object's own fields start at 1.
    object.depth = std::stoi(fields[0]);
    tree.push_back(std::move(object));
  }
  return tree;
}

// Without a name every object of the role matches; an empty name matches only objects whose name
// is empty. The results are copies in tree order.
std::vector<AccessibleObject> AccessibleTree::find(const std::vector<AccessibleObject>& tree,
                                                   const std::string& role,
                                                   const std::optional<std::string>& name) {
  std::vector<AccessibleObject> found;
  for (const auto& object : tree) {
    if (object.role == role && (!name || object.name == *name)) {
      found.push_back(object);
    }
  }
  return found;
}

AccessibleEventRecording::AccessibleEventRecording() : folder_(freshFolder("events")) {
  const auto ready = folder_ / "ready";
  helper_ =
      std::make_unique<ChildProcess>(probeCommand({"listen", std::to_string(getpid()),
                                                   ready.string(), (folder_ / "stop").string()}),
                                     EnvironmentChanges{}, folder_ / "probe");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Ends when the probe has created the ready file, when it has exited, or after 20 seconds. Only
  // the first sets listening_; the other two do not throw.
  while (std::chrono::steady_clock::now() < deadline &&
         !helper_->waitForExit(std::chrono::milliseconds(0))) {
    if (std::filesystem::exists(ready)) {
      listening_ = true;
      break;
    }
    while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Let the registration reach GTK, which sends only events someone listens to.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < settled) {
    while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Covers a recording that was dropped without finish(): the probe is told to stop and gets up to 5
// seconds, so that it does not go on listening.
AccessibleEventRecording::~AccessibleEventRecording() {
  if (helper_ && !helper_->waitForExit(std::chrono::milliseconds(0))) {
    std::ofstream(folder_ / "stop").flush();
    pumpUntilExit(*helper_, std::chrono::seconds(5));
  }
}

std::vector<AccessibleEvent> AccessibleEventRecording::finish() {
  // Events travel through the accessibility bus; give the last ones time to arrive.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < settled) {
    while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The file's existence is the signal, its content stays empty. The probe was given this path
  // when it started.
  std::ofstream(folder_ / "stop").flush();
  pumpUntilExit(*helper_, std::chrono::seconds(10));
  std::vector<AccessibleEvent> events;
  std::istringstream lines(helper_->standardOutput());
  for (std::string line; std::getline(lines, line);) {
    const auto fields = splitFields(line);
    // Takes only event lines that have at least a type and a detail; the object's fields follow
    // from index 3 and may be missing.
    if (fields.size() < 3 || fields[0] != "event") {
      continue;
    }
    AccessibleEvent event;
    event.type = fields[1];
    event.detail = std::stoi(fields[2]);
    event.source = objectFrom(fields, 3);
    events.push_back(std::move(event));
  }
  return events;
}

// What the probe wrote to standard error, to explain a recording that went wrong.
std::string AccessibleEventRecording::log() const {
  return helper_ ? helper_->standardError() : std::string();
}

}  // namespace vantorel::gui_testing
