#include "agent/varlink_session.hpp"

#include "agent/client_refusal.hpp"
#include "agent/connection_greeting.hpp"
#include "agent/linux/sender_credentials.hpp"

#include <asio/buffer.hpp>
#include <asio/defer.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <utility>

#include "agent/varlink_call.hpp"

namespace vantorel::agent {
namespace {

// The session whose calls this thread is handing to the handler right now. A reply made
// meanwhile on this thread for that session is made at once, inside the handler: it is
// only recorded, and goes out with the others of the same chunk.
thread_local const VarlinkSession* sessionTakingMessages = nullptr;

// Marks a session as taking messages on this thread for as long as it lives.
class TakingMessages {
 public:
  explicit TakingMessages(const VarlinkSession* session)
      : outer_(std::exchange(sessionTakingMessages, session)) {}
  TakingMessages(const TakingMessages&) = delete;
  TakingMessages& operator=(const TakingMessages&) = delete;
  ~TakingMessages() { sessionTakingMessages = outer_; }

 private:
  const VarlinkSession* outer_;
};

}  // namespace

VarlinkSession::VarlinkSession(Socket socket, RequestHandler handler, std::string nonce,
                               std::shared_ptr<SenderGuard> senders)
    : socket_(std::move(socket)),
      handler_(std::move(handler)),
      nonce_(std::move(nonce)),
      senders_(std::move(senders)) {}

void VarlinkSession::start() {
  std::error_code ignored;
  // Reads happen when the socket is readable, without blocking, with the sender's
  // credentials beside the data.
  socket_.non_blocking(true, ignored);
  // A connection that waited for the agent to start may predate the listening socket's
  // SO_PASSCRED; from here on, whatever the peer sends carries its sender.
  linux_backend::askForSenderCredentials(socket_.native_handle());
  // The client has been checked by now. Whatever it sent already may have been written
  // before that, by whatever the process ran then: none of it is served.
  if (linux_backend::hasQueuedInput(socket_.native_handle())) {
    sendUnasked(socket_.native_handle(), helloExpectedMessage());
    inputEnded_ = true;
    closeNow();
    return;
  }
  outgoing_ = greetingMessage(nonce_);
  outgoing_ += '\0';
  flush();
  readMore();
}

void VarlinkSession::readMore() {
  const std::size_t inFlight = slots_.size() + outgoingReplies_ + writingReplies_;
  if (reading_ || inputEnded_ || closed_ || inFlight >= maxCallsInFlight) {
    return;
  }
  reading_ = true;
  socket_.async_wait(Socket::wait_read, [self = shared_from_this()](const std::error_code& error) {
    self->onReadable(error);
  });
}

void VarlinkSession::onReadable(const std::error_code& error) {
  reading_ = false;
  if (closed_) {
    return;
  }
  if (error) {
    inputEnded_ = true;
    closeNow();
    return;
  }
  auto chunk = linux_backend::receiveChunk(socket_.native_handle(), readBuffer_);
  if (chunk.bytes < 0) {
    if (chunk.error == EAGAIN || chunk.error == EWOULDBLOCK) {
      readMore();
      return;
    }
    // The peer reset the connection: nothing more can be delivered.
    inputEnded_ = true;
    closeNow();
    return;
  }
  if (chunk.bytes == 0) {
    // End of input: an unterminated last message is dropped, the replies already owed
    // are still written when the peer can take them.
    inputEnded_ = true;
    closeWhenDone();
    return;
  }
  // The kernel ends a receive where the sender changes, so the chunk is one sender's.
  // Every chunk sent after the greeting carries its sender (see start()); one from
  // anyone but the admitted process may have
  // been written by code nobody checked, and whoever holds the connection now gets
  // nothing more.
  if (senders_ && !(chunk.sender && senders_->admits(*chunk.sender))) {
    inputEnded_ = true;
    closeNow();
    return;
  }
  take(std::string_view(readBuffer_.data(), static_cast<std::size_t>(chunk.bytes)));
}

void VarlinkSession::take(std::string_view chunk) {
  framer_.append(chunk);
  takeMessages();
  if (framer_.overflowed()) {
    inputEnded_ = true;
  }
  closeWhenDone();
  readMore();
}

void VarlinkSession::takeMessages() {
  {
    const TakingMessages taking(this);
    takeEach();
  }
  // The replies made at once go out together, in one write where they fit.
  flush();
}

void VarlinkSession::takeEach() {
  while (!inputEnded_ && slots_.size() + outgoingReplies_ + writingReplies_ < maxCallsInFlight) {
    auto message = framer_.next();
    if (!message) {
      break;
    }
    if (!greeted_) {
      if (!takeHello(*message)) {
        break;
      }
      continue;
    }
    const std::uint64_t id = firstSlot_ + slots_.size();
    slots_.emplace_back();
    auto send = [self = shared_from_this(), id](std::optional<std::string> reply) {
      if (sessionTakingMessages == self.get()) {
        // Answered at once (Version and the like): no trip through the loop's queue.
        self->record(id, std::move(reply));
        return;
      }
      // Replies may come from any thread; the session's state lives on its loop.
      // Deferred: the thread that made the reply goes on to write it.
      asio::defer(self->socket_.get_executor(), [self, id, reply = std::move(reply)]() mutable {
        self->answer(id, std::move(reply));
      });
    };
    if (!handler_.handle(*message, send)) {
      // Not the protocol: nothing more from this peer is read or answered.
      slots_.pop_back();
      inputEnded_ = true;
      break;
    }
  }
}

bool VarlinkSession::takeHello(std::string_view message) {
  const auto hello = readHello(message, nonce_);
  const std::uint64_t id = firstSlot_ + slots_.size();
  if (!hello) {
    // Not the handshake: told so, and nothing more is read or answered.
    slots_.emplace_back();
    record(id, helloExpectedMessage());
    inputEnded_ = true;
    return false;
  }
  greeted_ = true;
  if (!hello->oneway) {
    slots_.emplace_back();
    record(id, encodeReply(nlohmann::json::object()));
  }
  return true;
}

void VarlinkSession::answer(std::uint64_t id, std::optional<std::string> reply) {
  if (!record(id, std::move(reply))) {
    return;
  }
  flush();
  // Messages already read may have waited for room.
  takeMessages();
  closeWhenDone();
  readMore();
}

bool VarlinkSession::record(std::uint64_t id, std::optional<std::string> reply) {
  if (id < firstSlot_ || id - firstSlot_ >= slots_.size()) {
    return false;
  }
  Slot& slot = slots_[static_cast<std::size_t>(id - firstSlot_)];
  if (slot.answered) {
    return false;
  }
  slot.answered = true;
  slot.reply = std::move(reply);
  return true;
}

void VarlinkSession::flush() {
  while (!slots_.empty() && slots_.front().answered) {
    if (slots_.front().reply && !closed_) {
      outgoing_ += *slots_.front().reply;
      outgoing_ += '\0';
      ++outgoingReplies_;
    }
    slots_.pop_front();
    ++firstSlot_;
  }
  if (writeInProgress_ || outgoing_.empty() || closed_) {
    return;
  }
  writeInProgress_ = true;
  writing_ = std::exchange(outgoing_, {});
  writingReplies_ = std::exchange(outgoingReplies_, 0);
  asio::async_write(socket_, asio::buffer(writing_),
                    [self = shared_from_this()](const std::error_code& error, std::size_t) {
                      self->onWritten(error);
                    });
}

void VarlinkSession::onWritten(const std::error_code& error) {
  writeInProgress_ = false;
  writing_.clear();
  writingReplies_ = 0;
  if (error) {
    // The peer has gone: replies still being worked on will find the session closed.
    inputEnded_ = true;
    closeNow();
    return;
  }
  flush();
  takeMessages();
  closeWhenDone();
  readMore();
}

void VarlinkSession::closeWhenDone() {
  if (inputEnded_ && slots_.empty() && outgoing_.empty() && !writeInProgress_) {
    closeNow();
  }
}

void VarlinkSession::closeNow() {
  if (closed_) {
    return;
  }
  closed_ = true;
  outgoing_.clear();
  outgoingReplies_ = 0;
  std::error_code ignored;
  socket_.shutdown(Socket::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace vantorel::agent
