#include "agent/service_listener.hpp"

#include <asio/post.hpp>
#include <chrono>

#include "agent/client_refusal.hpp"
#include "agent/linux/sender_credentials.hpp"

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
                                 Deliver deliver, std::shared_ptr<DescriptorBudget> descriptors,
                                 std::shared_ptr<LoopRotation> connectionLoops)
    : io_(io),
      strand_(asio::make_strand(io)),
      acceptor_(strand_, asio::local::stream_protocol(), listeningFd),
      retryTimer_(strand_),
      policy_(std::move(policy)),
      admission_(std::move(admission)),
      deliver_(std::move(deliver)),
      descriptors_(std::move(descriptors)),
      connectionLoops_(std::move(connectionLoops)) {
  // Every chunk a connection receives then carries its sender, from the first on.
  linux_backend::askForSenderCredentials(listeningFd);
}

void ServiceListener::resume() {
  asio::post(strand_, [self = shared_from_this()] { self->acceptNext(); });
}

void ServiceListener::acceptNext() {
  if (accepting_ || waiting_ || checksInProgress_ >= maxChecksInProgress) {
    // A check that ends calls again.
    return;
  }
  if (descriptors_ && !descriptors_->roomForAnother()) {
    retryLater();
    return;
  }
  accepting_ = true;
  acceptor_.async_accept(nextConnectionExecutor(),
                         [self = shared_from_this()](const std::error_code& error, Socket socket) {
                           self->onAccepted(error, std::move(socket));
                         });
}

asio::any_io_executor ServiceListener::nextConnectionExecutor() {
  if (!connectionLoops_ || connectionLoops_->empty()) {
    // A strand of its own: its replies come back from other threads.
    return asio::make_strand(io_);
  }
  return connectionLoops_->next();
}

void ServiceListener::retryLater() {
  waiting_ = true;
  retryTimer_.expires_after(retryDelay);
  retryTimer_.async_wait([self = shared_from_this()](const std::error_code& waitError) {
    self->waiting_ = false;
    if (!waitError) {
      self->acceptNext();
    }
  });
}

void ServiceListener::onAccepted(const std::error_code& error, Socket socket) {
  accepting_ = false;
  if (error == asio::error::operation_aborted) {
    return;
  }
  if (error && !isPeerSide(error)) {
    retryLater();
    return;
  }
  if (!error) {
    ++checksInProgress_;
    auto held = std::make_shared<Socket>(std::move(socket));
    const int fd = held->native_handle();
    admission_->admit(fd, policy_, [self = shared_from_this(), held](AdmissionVerdict verdict) {
      asio::post(self->strand_, [self, held, verdict = std::move(verdict)]() mutable {
        self->onDecided(held, std::move(verdict));
      });
    });
  }
  acceptNext();
}

void ServiceListener::onDecided(const std::shared_ptr<Socket>& socket, AdmissionVerdict verdict) {
  --checksInProgress_;
  switch (verdict.outcome) {
    case AdmissionVerdict::Outcome::admitted:
      deliver_(*this, std::move(*socket), std::move(verdict.senders));
      break;
    case AdmissionVerdict::Outcome::refused:
      // Said once, unasked; whatever the client sent stays unread.
      sendClientRefusal(socket->native_handle(), verdict.reason);
      [[fallthrough]];
    case AdmissionVerdict::Outcome::unavailable: {
      std::error_code ignored;
      socket->close(ignored);
      break;
    }
  }
  acceptNext();
}

}  // namespace vantorel::agent
