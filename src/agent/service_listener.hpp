#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <memory>

#include "agent/peer_admission.hpp"

namespace vantorel::agent {

// Accepts connections on one listening Unix stream socket, asks the admission check
// about each peer before anything is read, closes the refused ones and hands the
// admitted ones on.
class ServiceListener : public std::enable_shared_from_this<ServiceListener> {
 public:
  using Socket = asio::local::stream_protocol::socket;
  using Deliver = std::function<void(const ServiceListener&, Socket)>;

  // Takes ownership of `listeningFd`. Nothing is accepted before resume().
  ServiceListener(const asio::any_io_executor& io, int listeningFd, ListenerPolicy policy,
                  std::shared_ptr<PeerAdmission> admission, Deliver deliver);

  ServiceListener(const ServiceListener&) = delete;
  ServiceListener& operator=(const ServiceListener&) = delete;

  void resume();

  const ListenerPolicy& policy() const { return policy_; }

 private:
  void acceptNext();
  void onAccepted(const std::error_code& error, Socket socket);

  asio::any_io_executor io_;
  asio::local::stream_protocol::acceptor acceptor_;
  asio::steady_timer retryTimer_;
  ListenerPolicy policy_;
  std::shared_ptr<PeerAdmission> admission_;
  Deliver deliver_;
};

}  // namespace vantorel::agent
