#include "menubar/linux/sensors_poller.hpp"

#include <glib-unix.h>

#include <utility>

namespace vantorel::menubar::linux_backend {

// The connection and the outcome of a read on the worker. The worker holds it too, so a
// read that ends after the poller is gone still has what it works on. The main context
// uses the connection only while no read runs on the worker.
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
  stopWaitingForReply();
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
  AgentConnection& connection = shared_->connection;
  if (!connection.sendRead()) {
    startReadOnWorker();
    return;
  }
  replyWatch_ = g_unix_fd_add(connection.replyHandle(),
                              static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                              &SensorsPoller::replyReady, this);
  replyTimeout_ = g_timeout_add(static_cast<guint>(connection.timeout().count()),
                                &SensorsPoller::replyTimedOut, this);
}

gboolean SensorsPoller::replyReady(gint /*fd*/, GIOCondition /*condition*/, gpointer self) {
  auto* poller = static_cast<SensorsPoller*>(self);
  AgentConnection& connection = poller->shared_->connection;
  const auto outcome = connection.takeReply();
  if (!outcome && connection.connected()) {
    return G_SOURCE_CONTINUE;  // more of the reply to come
  }
  poller->replyWatch_ = 0;
  poller->stopWaitingForReply();
  if (outcome) {
    poller->finishRead(*outcome);
  } else {
    poller->startReadOnWorker();  // the kept connection failed: a fresh one
  }
  return G_SOURCE_REMOVE;
}

gboolean SensorsPoller::replyTimedOut(gpointer self) {
  auto* poller = static_cast<SensorsPoller*>(self);
  poller->replyTimeout_ = 0;
  poller->stopWaitingForReply();
  poller->shared_->connection.drop();
  poller->startReadOnWorker();
  return G_SOURCE_REMOVE;
}

void SensorsPoller::stopWaitingForReply() {
  if (replyWatch_ != 0) {
    g_source_remove(std::exchange(replyWatch_, 0));
  }
  if (replyTimeout_ != 0) {
    g_source_remove(std::exchange(replyTimeout_, 0));
  }
}

void SensorsPoller::startReadOnWorker() {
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
  poller->finishRead(poller->shared_->outcome);
}

void SensorsPoller::finishRead(const ReadOutcome& outcome) {
  reading_ = false;
  timer_ =
      g_timeout_add_seconds(static_cast<guint>(pause_.count()), &SensorsPoller::pauseEnded, this);
  onOutcome_(outcome);
}

gboolean SensorsPoller::pauseEnded(gpointer self) {
  auto* poller = static_cast<SensorsPoller*>(self);
  poller->timer_ = 0;
  poller->startRead();
  return G_SOURCE_REMOVE;
}

}  // namespace vantorel::menubar::linux_backend
