/*
 * Writes and checks the nonce handshake: the bytes become hex text, the greeting carries that text
 * out, and the first message passes only if it brings the same text back.
 */
#include "agent/connection_greeting.hpp"

#include <nlohmann/json.hpp>

#include "agent/sensors_interface.hpp"
#include "agent/varlink_call.hpp"

namespace vantorel::agent {

std::string nonceText(const NonceBytes& nonce) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text;
  text.reserve(nonce.size() * 2);
  for (const unsigned char byte : nonce) {
    // High half first, so the byte 0xa7 becomes "a7".
    text += digits[byte >> 4U];
    text += digits[byte & 0x0fU];
  }
  return text;
}

std::string greetingMessage(std::string_view nonce) {
  return encodeReply(nlohmann::json{{"nonce", nonce}});
}

std::string helloExpectedMessage() {
  return encodeError(helloExpectedError, nlohmann::json::object());
}

std::optional<Hello> readHello(std::string_view message, std::string_view nonce) {
  const auto call = parseCall(message);
  // substr throws when its start lies past the end of the method, so the interface name has to be
  // compared before it.
  if (!call || call->upgrade || call->interfaceName() != sensorsInterfaceName ||
      call->method.substr(sensorsInterfaceName.size()) != ".Hello") {
    return std::nullopt;
  }
  const nlohmann::json& parameters = call->parameters;
  if (!parameters.is_object() || parameters.size() != 1) {
    return std::nullopt;
  }
  const auto given = parameters.find("nonce");
  // The type is tested first because get throws on a value that is not a string.
  if (given == parameters.end() || !given->is_string() || given->get<std::string>() != nonce) {
    return std::nullopt;
  }
  return Hello{call->oneway};
}

}  // namespace vantorel::agent
