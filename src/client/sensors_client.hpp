#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/message_transport.hpp"
#include "client/result.hpp"
#include "sensors/mac_sensors.hpp"

namespace vantorel::client {

namespace linux_backend {
class UnixSocketTransport;
}

// How long a call may wait for its reply by default. An Activation Lock request may run
// the system profiler for up to 20 seconds.
inline constexpr std::chrono::seconds defaultCallTimeout{30};

// A client of the vantorel-sensors agent: the four requests of its varlink interface
// com.dostrevel.vantorel.sensors, each answered once. Replies that may be absent come as
// std::optional; an absent value is a valid answer, not an error. One connection, one
// call at a time; not safe for concurrent use.
//
// A connection opens with the agent's handshake: the client sends nothing until the
// agent's greeting has come, and then answers it with Hello and the greeting's nonce.
// Connecting makes the process non-dumpable once the agent has looked at it (see
// linux/admission_window.hpp).
class SensorsClient {
 public:
  // Over a connection whose handshake is done.
  explicit SensorsClient(std::unique_ptr<MessageTransport> transport);

  // Over a fresh connection: waits for the agent's greeting and answers it. A refusal
  // in its place is a failure of kind clientRefused.
  static Result<SensorsClient> greeted(std::unique_ptr<MessageTransport> transport);

  // Connects to the socket of `serviceName` in $XDG_RUNTIME_DIR, for example
  // "5KD2WX7TMR.com.dostrevel.vantorel.sensors.widgets".
  static Result<SensorsClient> connect(std::string_view serviceName,
                                       std::chrono::milliseconds timeout = defaultCallTimeout);

  // Connects to the agent's socket at `socketPath`.
  static Result<SensorsClient> connectTo(const std::filesystem::path& socketPath,
                                         std::chrono::milliseconds timeout = defaultCallTimeout);

  // The same, also handing out the socket under the client (owned by the client and gone
  // with it), for a caller that waits for replies in its own event loop.
  static Result<SensorsClient> connectTo(const std::filesystem::path& socketPath,
                                         std::chrono::milliseconds timeout,
                                         linux_backend::UnixSocketTransport*& socket);

  // The agent's protocol version.
  Result<std::int64_t> version();

  // The exact JSON text of a live snapshot; absent when the agent could read nothing.
  Result<std::optional<std::string>> readSensorsJSON();

  // The same snapshot, decoded. A snapshot text that does not decode is an error.
  Result<std::optional<sensors::MacSensors>> readSensors();

  // The ReadSensors call as it goes on the wire (without its terminator), and what a
  // reply to it says, as readSensors() returns it: for a caller that sends the call and
  // waits for the reply in its own event loop rather than blocking.
  static std::string readSensorsCall();
  static Result<std::optional<sensors::MacSensors>> readSensorsReply(
      const Result<std::string>& reply);

  // Whether Activation Lock is enabled; absent when the agent does not say (always on
  // the widgets service).
  Result<std::optional<bool>> readActivationLock();

  // The agent's release version; absent when its bundle states none.
  Result<std::optional<std::string>> releaseVersion();

 private:
  std::unique_ptr<MessageTransport> transport_;
};

}  // namespace vantorel::client
