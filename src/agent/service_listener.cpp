#include "agent/service_listener.hpp"

#include <asio/strand.hpp>
#include <chrono>

namespace vantorel::agent {
namespace {

// A peer that gave up before its connection was taken: the next one may be waiting.
bool isPeerSide(const std::error_code& error) {
  return error == asio::error::connection_aborted || error == asio::error::interrupted ||
         error == asio::error::try_again;
}

// Anything else (out of descriptors, out of kernel memory) would fail again at once and
// spin; connections wait in the backlog meanwhile.
constexpr std::chrono::milliseconds retryDelay{100};

}  // namespace

ServiceListener::ServiceListener(const asio::any_io_executor& io, int listeningFd,
                                 ListenerPolicy policy, std::shared_ptr<PeerAdmission> admission,
                                 Deliver deliver)
    : io_(io),
      acceptor_(io, asio::local::stream_protocol(), listeningFd),
      retryTimer_(io),
      policy_(std::move(policy)),
      admission_(std::move(admission)),
      deliver_(std::move(deliver)) {}

void ServiceListener::resume() {
  acceptNext();
}

void ServiceListener::acceptNext() {
  // Each connection gets its own strand: its replies come back from other threads.
  acceptor_.async_accept(asio::make_strand(io_),
                         [self = shared_from_this()](const std::error_code& error, Socket socket) {
                           self->onAccepted(error, std::move(socket));
                         });
}

void ServiceListener::onAccepted(const std::error_code& error, Socket socket) {
  if (error == asio::error::operation_aborted) {
    return;
  }
  if (error && !isPeerSide(error)) {
    retryTimer_.expires_after(retryDelay);
    retryTimer_.async_wait([self = shared_from_this()](const std::error_code& waitError) {
      if (!waitError) {
        self->acceptNext();
      }
    });
    return;
  }
  if (!error) {
    if (admission_->admit(socket.native_handle(), policy_)) {
      deliver_(*this, std::move(socket));
    } else {
      std::error_code ignored;
      socket.close(ignored);
    }
  }
  acceptNext();
}

}  // namespace vantorel::agent
