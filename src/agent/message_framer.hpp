#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::agent {

// The largest message either side of the connection may send, in bytes, its NUL
// terminator not counted. A call of this service is a few hundred bytes; a connection
// that sends more than this without a terminator is closed.
inline constexpr std::size_t maxMessageBytes = std::size_t{64} * 1024;

// Splits a byte stream into varlink messages: each message is the text before a NUL
// byte. Bytes arrive in arbitrary pieces; a message may span pieces and one piece may
// hold several messages.
class MessageFramer {
 public:
  explicit MessageFramer(std::size_t limit = maxMessageBytes) : limit_(limit) {}

  // Takes the next bytes read from the peer.
  void append(std::string_view bytes);

  // The next complete message, without its terminator, or absent when none is
  // complete yet or the stream has overflowed.
  std::optional<std::string> next();

  // True once a message (complete or not) has grown past the limit; the stream cannot
  // be resynchronised and nothing more is returned.
  bool overflowed() const { return overflowed_; }

  // True when bytes of an unterminated message are waiting.
  bool hasPartial() const { return start_ < buffer_.size(); }

 private:
  std::size_t limit_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;
  bool overflowed_ = false;
};

}  // namespace vantorel::agent
