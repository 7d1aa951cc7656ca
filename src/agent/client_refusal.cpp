/*
 * Builds the refusal as JSON text and sends it in one non-blocking write, closed by a zero byte.
 */
#include "agent/client_refusal.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <nlohmann/json.hpp>

namespace vantorel::agent {

std::string clientRefusedMessage(identity::RefusalReason reason) {
  nlohmann::ordered_json message;
  message["error"] = clientRefusedError;
  message["parameters"] = {{"reason", identity::refusalReasonName(reason)}};
  return message.dump();
}

bool sendUnasked(int fd, std::string_view message) {
  std::string framed(message);
  framed += '\0';
  ssize_t sent = -1;
  do {
    // MSG_NOSIGNAL makes a connection the peer has closed an error here instead of a SIGPIPE,
    // which by default ends the process.
    sent = ::send(fd, framed.data(), framed.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(framed.size());
}

bool sendClientRefusal(int fd, identity::RefusalReason reason) {
  return sendUnasked(fd, clientRefusedMessage(reason));
}

}  // namespace vantorel::agent
