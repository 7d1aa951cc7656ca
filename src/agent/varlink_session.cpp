#include "agent/varlink_session.hpp"

#include "agent/linux/sender_credentials.hpp"

#include <asio/buffer.hpp>
#include <asio/defer.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <utility>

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

VarlinkSession::VarlinkSession(Socket socket, RequestHandler handler,
                               std::shared_ptr<SenderGuard> senders)
    : socket_(std::move(socket)), handler_(std::move(handler)), senders_(std::move(senders)) {}

void VarlinkSession::start() {
  std::error_code ignored;
  // Reads happen when the socket is readable, without blocking, with the sender's
  // credentials beside the data.
  socket_.non_blocking(true, ignored);
  readMore();
}

void VarlinkSession::readMore() {
  const std::size_t inFlight = slots_.size() + outgoingReplies_ + writingReplies_;
  if (reading_ || checkingSender_ || inputEnded_ || closed_ || inFlight >= maxCallsInFlight) {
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
  // The admitted process's own chunks are known by their pid; only another sender's
  // chunk is received with the kernel's pidfd of that sender, which costs the kernel a
  // file per chunk.
  std::optional<identity::SenderCredentials> next;
  bool knownSender = false;
  if (senders_) {
    next = linux_backend::peekSender(socket_.native_handle());
    knownSender = next && senders_->admits(*next);
  }
  auto chunk = linux_backend::receiveChunk(socket_.native_handle(), readBuffer_,
                                           senders_ != nullptr && !knownSender);
  // The kernel ends a receive where the sender changes, so the chunk is the one peeked
  // at; should it ever not be, it is checked like any other.
  if (knownSender &&
      (!chunk.sender || chunk.sender->pid != next->pid || chunk.sender->uid != next->uid)) {
    knownSender = false;
  }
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
  const std::string_view data(readBuffer_.data(), static_cast<std::size_t>(chunk.bytes));
  if (senders_ && !chunk.sender) {
    // Sent before the listening socket was asked for credentials (a connection that
    // waited for the agent to start): only the process that connected can be meant.
    chunk.sender = linux_backend::connectingProcess(socket_.native_handle());
    if (!chunk.sender) {
      closeNow();
      return;
    }
  }
  if (senders_ && !knownSender && !senders_->admits(*chunk.sender)) {
    checkingSender_ = true;
    held_.assign(data);
    senders_->check(std::move(*chunk.sender), [self = shared_from_this()](bool admitted) {
      asio::post(self->socket_.get_executor(),
                 [self, admitted] { self->onSenderChecked(admitted); });
    });
    return;
  }
  take(data);
}

void VarlinkSession::onSenderChecked(bool admitted) {
  checkingSender_ = false;
  if (closed_) {
    return;
  }
  if (!admitted) {
    // Nothing more goes to whoever holds the connection now.
    closeNow();
    return;
  }
  const std::string chunk = std::exchange(held_, {});
  take(chunk);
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
