#include "menubar/linux/sensors_poller.hpp"

#include <utility>

namespace vantorel::menubar::linux_backend {

// The connection and the outcome of the read in flight. The worker holds it too, so a
// read that ends after the poller is gone still has what it works on.
struct SensorsPoller::Shared {
  explicit Shared(AgentConnection agent) : connection(std::move(agent)) {}

  AgentConnection connection;
  ReadOutcome outcome{ReadProblem::agentNotAnswering};
};

SensorsPoller::SensorsPoller(AgentConnection connection, std::chrono::seconds pause,
                             OutcomeHandler onOutcome)
    : shared_(std::make_shared<Shared>(std::move(connection))),
      pause_(pause),
      onOutcome_(std::move(onOutcome)),
      cancellable_(g_cancellable_new()) {}

SensorsPoller::~SensorsPoller() {
  if (timer_ != 0) {
    g_source_remove(timer_);
  }
  // A read still running finishes on its worker; its completion is dropped.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
}

void SensorsPoller::start() {
  if (!reading_ && timer_ == 0) {
    startRead();
  }
}

void SensorsPoller::startRead() {
  reading_ = true;
  GTask* task = g_task_new(nullptr, cancellable_, &SensorsPoller::readFinished, this);
  // The completion is dropped once the poller is gone, not delivered to it.
  g_task_set_check_cancellable(task, TRUE);
  g_task_set_return_on_cancel(task, FALSE);
  g_task_set_task_data(task, new std::shared_ptr<Shared>(shared_),
                       [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
  g_task_run_in_thread(task, &SensorsPoller::readOnWorker);
  g_object_unref(task);
}

void SensorsPoller::readOnWorker(GTask* task, gpointer /*source*/, gpointer data,
                                 GCancellable* /*cancellable*/) {
  auto& shared = *static_cast<std::shared_ptr<Shared>*>(data);
  shared->outcome = shared->connection.read();
  g_task_return_boolean(task, TRUE);
}

void SensorsPoller::readFinished(GObject* /*source*/, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  const gboolean done = g_task_propagate_boolean(G_TASK(result), &error);
  if (!done) {
    // Cancelled: the poller that started it is being destroyed.
    g_error_free(error);
    return;
  }
  auto* poller = static_cast<SensorsPoller*>(self);
  poller->reading_ = false;
  poller->timer_ = g_timeout_add_seconds(static_cast<guint>(poller->pause_.count()),
                                         &SensorsPoller::pauseEnded, poller);
  poller->onOutcome_(poller->shared_->outcome);
}

gboolean SensorsPoller::pauseEnded(gpointer self) {
  auto* poller = static_cast<SensorsPoller*>(self);
  poller->timer_ = 0;
  poller->startRead();
  return G_SOURCE_REMOVE;
}

}  // namespace vantorel::menubar::linux_backend
