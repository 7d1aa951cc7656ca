#include "app/gtk/glib_main_executor.hpp"

#include <glib.h>

#include <deque>
#include <limits>
#include <mutex>
#include <utility>

namespace vantorel::app::gtk {

// Shared with every source still attached, so that a source dispatched after the
// executor is gone finds the state alive and closed instead of freed.
struct GlibMainExecutor::State {
  GMainContext* context = nullptr;
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool wakeScheduled = false;
  bool closed = false;
};

namespace {

using StatePtr = std::shared_ptr<GlibMainExecutor::State>;

struct DelayedWork {
  StatePtr state;
  std::function<void()> work;
};

void destroyState(gpointer data) {
  delete static_cast<StatePtr*>(data);
}

void destroyDelayed(gpointer data) {
  delete static_cast<DelayedWork*>(data);
}

gboolean drainQueue(gpointer data) {
  auto& state = *static_cast<StatePtr*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(state->mutex);
    state->wakeScheduled = false;
    if (state->closed) {
      return G_SOURCE_REMOVE;
    }
    batch.swap(state->queue);
  }
  // Work posted while this batch runs lands in the queue again and gets a wake-up of its
  // own, so one long chain of posts cannot starve the other sources of the loop.
  for (auto& work : batch) {
    work();
  }
  return G_SOURCE_REMOVE;
}

gboolean runDelayed(gpointer data) {
  auto& delayed = *static_cast<DelayedWork*>(data);
  {
    std::lock_guard lock(delayed.state->mutex);
    if (delayed.state->closed) {
      return G_SOURCE_REMOVE;
    }
  }
  delayed.work();
  return G_SOURCE_REMOVE;
}

void attach(GSource* source, GMainContext* context) {
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace

GlibMainExecutor::GlibMainExecutor() : GlibMainExecutor(g_main_context_default()) {}

GlibMainExecutor::GlibMainExecutor(GMainContext* context) : state_(std::make_shared<State>()) {
  state_->context = g_main_context_ref(context);
}

GlibMainExecutor::~GlibMainExecutor() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->queue.clear();
  }
  g_main_context_unref(state_->context);
}

void GlibMainExecutor::post(std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(work));
    if (state_->wakeScheduled) {
      return;
    }
    state_->wakeScheduled = true;
  }
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, drainQueue, new StatePtr(state_), destroyState);
  attach(source, state_->context);
}

void GlibMainExecutor::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
  const auto count = delay.count();
  const auto milliseconds = count <= 0
                                ? 0u
                                : static_cast<guint>(std::min<std::chrono::milliseconds::rep>(
                                      count, std::numeric_limits<guint>::max()));
  GSource* source = g_timeout_source_new(milliseconds);
  g_source_set_callback(source, runDelayed, new DelayedWork{state_, std::move(work)},
                        destroyDelayed);
  attach(source, state_->context);
}

}  // namespace vantorel::app::gtk
