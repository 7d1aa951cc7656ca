// A client's byte stream through the message framer and the call parser, cut into
// pieces at the points the first byte chooses, as reads from a socket would cut it; the
// first message also through the handshake's Hello reader, as a session's first is.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "agent/connection_greeting.hpp"
#include "agent/message_framer.hpp"
#include "agent/varlink_call.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);  // NOLINT
  // A limit far below libFuzzer's default input length (4096 bytes), so that messages
  // and unterminated tails beyond it, and with them the framer's overflow path, are
  // reached often.
  vantorel::agent::MessageFramer framer(256);
  bool first = true;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    framer.append(stream.substr(at, piece));
    while (const auto message = framer.next()) {
      if (std::exchange(first, false)) {
        (void)vantorel::agent::readHello(*message, "0123456789abcdef0123456789abcdef");
      }
      if (const auto call = vantorel::agent::parseCall(*message)) {
        (void)call->interfaceName();
        (void)vantorel::agent::encodeReply(call->parameters);
      }
    }
  }
  return 0;
}
