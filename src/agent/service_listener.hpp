#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <cstddef>
#include <functional>
#include <memory>

#include "agent/descriptor_budget.hpp"
#include "agent/event_loops.hpp"
#include "agent/peer_admission.hpp"

namespace vantorel::agent {

// Checks of new connections one listener has under way at once; while that many are,
// it accepts no more, and clients wait in the socket's backlog. Twice what the
// admission lets wait for a costly check (it turns away unknown clients beyond its own
// bound), so that a known client is still taken and decided at once; low enough that
// the checks' descriptors (two each while waiting) fit in the descriptor reserve.
inline constexpr std::size_t maxChecksInProgress = 64;

// Accepts connections on one listening Unix stream socket, asks the admission check
// about each peer before anything is read, tells the refused ones why and closes them,
// and hands the admitted ones on. Stops accepting while too few descriptors are left
// for the connection and its check, or while too many checks are under way.
class ServiceListener : public std::enable_shared_from_this<ServiceListener> {
 public:
  using Socket = asio::local::stream_protocol::socket;
  using Deliver = std::function<void(const ServiceListener&, Socket, std::shared_ptr<SenderGuard>)>;

  // Takes ownership of `listeningFd`. Nothing is accepted before resume(). Without a
  // budget, descriptors are not watched. Accepted connections belong to the
  // single-threaded loops that `connectionLoops` gives out in turn, or without any to a
  // strand of their own over `io`.
  ServiceListener(const asio::any_io_executor& io, int listeningFd, ListenerPolicy policy,
                  std::shared_ptr<PeerAdmission> admission, Deliver deliver,
                  std::shared_ptr<DescriptorBudget> descriptors = nullptr,
                  std::shared_ptr<LoopRotation> connectionLoops = nullptr);

  ServiceListener(const ServiceListener&) = delete;
  ServiceListener& operator=(const ServiceListener&) = delete;

  void resume();

  const ListenerPolicy& policy() const { return policy_; }

 private:
  void acceptNext();
  asio::any_io_executor nextConnectionExecutor();
  void retryLater();
  void onAccepted(const std::error_code& error, Socket socket);
  void onDecided(const std::shared_ptr<Socket>& socket, AdmissionVerdict verdict);

  asio::any_io_executor io_;
  // The listener's own state is touched only here.
  asio::strand<asio::any_io_executor> strand_;
  asio::local::stream_protocol::acceptor acceptor_;
  asio::steady_timer retryTimer_;
  ListenerPolicy policy_;
  std::shared_ptr<PeerAdmission> admission_;
  Deliver deliver_;
  std::shared_ptr<DescriptorBudget> descriptors_;
  std::shared_ptr<LoopRotation> connectionLoops_;
  std::size_t checksInProgress_ = 0;
  bool accepting_ = false;
  bool waiting_ = false;
};

}  // namespace vantorel::agent
