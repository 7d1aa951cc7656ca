#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>

#include "menubar/linux/agent_connection.hpp"
#include "menubar/read_outcome.hpp"

namespace vantorel::menubar::linux_backend {

// Reads the agent one read at a time: the first at start(), each next one `pause` after
// the previous one has answered, so that no read is started while one still waits.
// Outcomes are handed to `onOutcome` on the thread that runs the default GLib main
// context.
//
// On the kept connection a read is a call sent and a reply awaited by the main context
// itself, so that a poll costs the process no more than the pause's end and the reply's
// arrival. Connecting (the agent's greeting, and a fresh connection after the agent has
// ended itself) blocks, and runs on a worker thread.
class SensorsPoller {
 public:
  using OutcomeHandler = std::function<void(const ReadOutcome&)>;

  SensorsPoller(AgentConnection connection, std::chrono::seconds pause, OutcomeHandler onOutcome);
  ~SensorsPoller();
  SensorsPoller(const SensorsPoller&) = delete;
  SensorsPoller& operator=(const SensorsPoller&) = delete;

  void start();

 private:
  struct Shared;

  static void readOnWorker(GTask* task, gpointer source, gpointer data, GCancellable*);
  static void readFinished(GObject* source, GAsyncResult* result, gpointer self);
  static gboolean pauseEnded(gpointer self);
  static gboolean replyReady(gint fd, GIOCondition condition, gpointer self);
  static gboolean replyTimedOut(gpointer self);
  void startRead();
  void startReadOnWorker();
  // Ends the wait for the reply on the kept connection.
  void stopWaitingForReply();
  void finishRead(const ReadOutcome& outcome);

  std::shared_ptr<Shared> shared_;
  std::chrono::seconds pause_;
  OutcomeHandler onOutcome_;
  GCancellable* cancellable_;
  guint timer_ = 0;
  guint replyWatch_ = 0;
  guint replyTimeout_ = 0;
  bool reading_ = false;
};

}  // namespace vantorel::menubar::linux_backend
