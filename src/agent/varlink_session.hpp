#pragma once

#include <array>
#include <asio/local/stream_protocol.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "agent/message_framer.hpp"
#include "agent/peer_admission.hpp"
#include "agent/request_handler.hpp"

namespace vantorel::agent {

// The most calls of one connection that may wait for their replies at once; the
// connection is not read further until some have been written. Keeps a client that
// sends faster than it reads from growing the agent without bound.
inline constexpr std::size_t maxCallsInFlight = 64;

// One client connection: greets it, then reads NUL-terminated calls, hands each to the
// request handler and writes the replies back in the order of the calls, also when
// later calls are answered first. Each call is answered once.
//
// The connection opens with the handshake of connection_greeting.hpp: when anything
// is waiting to be read before the greeting goes out, the client is sent HelloExpected
// and the connection is closed unread; so is a connection whose first call is not
// Hello with the greeting's nonce. With a sender guard, every chunk received must come
// from the process admitted on the connection; a chunk from anyone else ends the
// connection at once, unanswered, replies still owed included. A message that is not
// a varlink call, one that outgrows the message limit, or the peer's end of input
// stops the reading; the replies still owed are written, then the connection is
// closed. The session keeps itself alive while reads, writes or replies are
// outstanding.
class VarlinkSession : public std::enable_shared_from_this<VarlinkSession> {
 public:
  using Socket = asio::local::stream_protocol::socket;

  // `socket`'s executor must be a strand or a single-threaded context: the session's
  // loop, where all its steps run. `nonce` is the greeting's (see nonceText). Without
  // a guard, any sender is served.
  VarlinkSession(Socket socket, RequestHandler handler, std::string nonce,
                 std::shared_ptr<SenderGuard> senders = nullptr);

  VarlinkSession(const VarlinkSession&) = delete;
  VarlinkSession& operator=(const VarlinkSession&) = delete;

  // Starts reading; call it on the session's loop.
  void start();

  Socket::executor_type executor() { return socket_.get_executor(); }

 private:
  struct Slot {
    bool answered = false;
    std::optional<std::string> reply;
  };

  void readMore();
  void onReadable(const std::error_code& error);
  void take(std::string_view chunk);
  void takeMessages();
  void takeEach();
  bool takeHello(std::string_view message);
  void answer(std::uint64_t id, std::optional<std::string> reply);
  bool record(std::uint64_t id, std::optional<std::string> reply);
  void flush();
  void onWritten(const std::error_code& error);
  void closeWhenDone();
  void closeNow();

  Socket socket_;
  RequestHandler handler_;
  std::string nonce_;
  std::shared_ptr<SenderGuard> senders_;
  MessageFramer framer_;
  std::array<char, 4096> readBuffer_{};

  // Calls in arrival order, from id firstSlot_ on, waiting for their replies.
  std::deque<Slot> slots_;
  std::uint64_t firstSlot_ = 0;
  // Replies whose turn has come, not yet handed to the socket, and the one write in
  // progress (with the number of replies it carries).
  std::string outgoing_;
  std::size_t outgoingReplies_ = 0;
  std::string writing_;
  std::size_t writingReplies_ = 0;
  bool writeInProgress_ = false;

  // The first call, Hello with the nonce, has come.
  bool greeted_ = false;
  bool reading_ = false;
  bool inputEnded_ = false;
  bool closed_ = false;
};

}  // namespace vantorel::agent
