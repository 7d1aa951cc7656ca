#pragma once

#include <string>
#include <string_view>

#include "agent/identity/refusal_reason.hpp"

namespace vantorel::agent {

// The error a refused client is sent before its connection is closed.
inline constexpr std::string_view clientRefusedError =
    "com.dostrevel.vantorel.sensors.ClientRefused";

// The varlink error message telling a client why it was refused, without terminator:
//   {"error":"com.dostrevel.vantorel.sensors.ClientRefused","parameters":{"reason":"unsigned"}}
std::string clientRefusedMessage(identity::RefusalReason reason);

// Writes `message` and its terminator to the connection `fd` without blocking, for a
// message sent unasked before anything is read: the send buffer of a fresh connection
// is empty, so a short message fits. Returns whether all of it was written.
bool sendUnasked(int fd, std::string_view message);

// Writes the refusal, terminator included, to the freshly accepted socket `fd` without
// reading from it and without blocking: the socket's send buffer is empty, so the
// short message fits. A client that sends its first call afterwards reads the refusal
// as that call's reply. Returns whether all of it was written.
bool sendClientRefusal(int fd, identity::RefusalReason reason);

}  // namespace vantorel::agent
