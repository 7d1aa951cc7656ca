#pragma once

#include <cstdint>

#include "sensors/smc_block.hpp"

namespace vantorel::sensors {

// The controller's user-client call: one request block in, one response block out.
// Implementations answer the commands of SMCCommand exactly as the hardware would.
class SMCDriver {
 public:
  virtual ~SMCDriver() = default;

  // Returns 0 on success with `output` filled in; any other value is a failed call
  // (the response is then not looked at).
  virtual int callStructMethod(std::uint32_t selector, const SMCCallBlock& input,
                               SMCCallBlock& output) = 0;
};

}  // namespace vantorel::sensors
