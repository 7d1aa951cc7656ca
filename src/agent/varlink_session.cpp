#include "agent/varlink_session.hpp"

#include <asio/buffer.hpp>
#include <asio/defer.hpp>
#include <asio/write.hpp>
#include <utility>

namespace vantorel::agent {

VarlinkSession::VarlinkSession(Socket socket, RequestHandler handler)
    : socket_(std::move(socket)), handler_(std::move(handler)) {}

void VarlinkSession::start() {
  readMore();
}

void VarlinkSession::readMore() {
  const std::size_t inFlight = slots_.size() + outgoingReplies_ + writingReplies_;
  if (reading_ || inputEnded_ || closed_ || inFlight >= maxCallsInFlight) {
    return;
  }
  reading_ = true;
  socket_.async_read_some(
      asio::buffer(readBuffer_),
      [self = shared_from_this()](const std::error_code& error, std::size_t bytes) {
        self->onRead(error, bytes);
      });
}

void VarlinkSession::onRead(const std::error_code& error, std::size_t bytes) {
  reading_ = false;
  if (closed_) {
    return;
  }
  if (error) {
    // End of input, or the peer reset: an unterminated last message is dropped, the
    // replies already owed are still written when the peer can take them.
    inputEnded_ = true;
    if (error != asio::error::eof) {
      closeNow();
      return;
    }
    closeWhenDone();
    return;
  }
  framer_.append(std::string_view(readBuffer_.data(), bytes));
  takeMessages();
  if (framer_.overflowed()) {
    inputEnded_ = true;
  }
  closeWhenDone();
  readMore();
}

void VarlinkSession::takeMessages() {
  while (!inputEnded_ && slots_.size() + outgoingReplies_ + writingReplies_ < maxCallsInFlight) {
    auto message = framer_.next();
    if (!message) {
      return;
    }
    const std::uint64_t id = firstSlot_ + slots_.size();
    slots_.emplace_back();
    auto send = [self = shared_from_this(), id](std::optional<std::string> reply) {
      // Replies may come from any thread; the session's state lives on its strand.
      // Deferred: the thread that made the reply goes on to write it.
      asio::defer(self->socket_.get_executor(), [self, id, reply = std::move(reply)]() mutable {
        self->answer(id, std::move(reply));
      });
    };
    if (!handler_.handle(*message, send)) {
      // Not the protocol: nothing more from this peer is read or answered.
      slots_.pop_back();
      inputEnded_ = true;
      return;
    }
  }
}

void VarlinkSession::answer(std::uint64_t id, std::optional<std::string> reply) {
  if (id < firstSlot_ || id - firstSlot_ >= slots_.size()) {
    return;
  }
  Slot& slot = slots_[static_cast<std::size_t>(id - firstSlot_)];
  if (slot.answered) {
    return;
  }
  slot.answered = true;
  slot.reply = std::move(reply);
  flush();
  // Messages already read may have waited for room.
  takeMessages();
  closeWhenDone();
  readMore();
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
