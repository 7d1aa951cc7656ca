#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::agent {

// Every connection the agent serves opens with a handshake. Once the client has been
// admitted, and only when nothing it sent is waiting yet, the agent writes its
// greeting, a reply to no call: {"parameters":{"nonce":"<32 hex digits>"}}. The first
// call of the connection must be Hello with that nonce; only calls after it are
// served. What was sent before the greeting cannot carry the nonce, so nothing queued
// by a program that ran in the admitted process before it was checked is ever served.

inline constexpr std::size_t nonceBytes = 16;
using NonceBytes = std::array<unsigned char, nonceBytes>;

// The error a client is sent, in place of the greeting or as the reply to its first
// call, when it did not wait for the greeting or its first call was no Hello with the
// nonce; the connection is then closed.
inline constexpr std::string_view helloExpectedError =
    "com.dostrevel.vantorel.sensors.HelloExpected";

// The nonce as it travels: lower-case hexadecimal, two digits a byte.
std::string nonceText(const NonceBytes& nonce);

// The greeting and the HelloExpected error, without terminator.
std::string greetingMessage(std::string_view nonce);
std::string helloExpectedMessage();

// For the first message of a connection: whether it is a call of Hello with exactly
// `nonce` and no other parameter, and if so whether it wants its (empty) reply.
struct Hello {
  bool oneway = false;
};
std::optional<Hello> readHello(std::string_view message, std::string_view nonce);

}  // namespace vantorel::agent
