#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantorel::agent {

class SensorsAgent;

// The protocol version that Version answers; unrelated to a snapshot's own "version".
inline constexpr std::int64_t serviceVersion = 1;

// Carries out the four requests of one accepted connection. Every operation calls its
// reply exactly once, at once or later from another thread; an absent value means the
// request has no value to give, never an error text.
class Answers {
 public:
  Answers(std::shared_ptr<SensorsAgent> agent, bool readsActivationLock);

  // serviceVersion, at once, on the calling thread.
  void versionWithReply(const std::function<void(std::int64_t)>& reply);

  // The snapshot JSON of a fresh reading, taken on the agent's reader executor by a read
  // that starts after this request came (possibly shared with other requests that
  // waited meanwhile). Absent when the reading holds no value at all or cannot be
  // encoded. Counts as work until the reply has been made, even when the connection
  // has gone meanwhile.
  void readSensorsWithReply(std::function<void(std::optional<std::string>)> reply);

  // Whether Activation Lock is enabled. Absent at once, without counting as work, on a
  // connection that may not ask or when the agent has no way to find out; otherwise
  // looked up on a background thread while counting as work.
  void readActivationLockWithReply(std::function<void(std::optional<bool>)> reply);

  // The bundle's release version text, or absent; at once, on the calling thread.
  void releaseVersionWithReply(const std::function<void(std::optional<std::string>)>& reply);

  bool readsActivationLock() const { return readsActivationLock_; }

 private:
  std::shared_ptr<SensorsAgent> agent_;
  bool readsActivationLock_;
};

}  // namespace vantorel::agent
