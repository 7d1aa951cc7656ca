#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>

#include "app/main_executor.hpp"

namespace vantorel::app::gtk {

// The model's main thread in the application: work runs as sources of a GLib main
// context, the one GTK's main loop iterates. Posting is safe from any thread.
class GlibMainExecutor final : public MainExecutor {
 public:
  // Over the process's default main context, the one Gtk::Application runs.
  GlibMainExecutor();
  // Over `context`, which the caller iterates on its own thread.
  explicit GlibMainExecutor(GMainContext* context);
  ~GlibMainExecutor() override;

  GlibMainExecutor(const GlibMainExecutor&) = delete;
  GlibMainExecutor& operator=(const GlibMainExecutor&) = delete;

  // Queues `work` behind everything posted before it and wakes the context. All queued
  // work runs in one dispatch, in posting order, at default priority.
  void post(std::function<void()> work) override;

  // Runs `work` once `delay` has passed on the monotonic clock.
  void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

  // The queue and the context, shared with the sources still attached to the context.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vantorel::app::gtk
