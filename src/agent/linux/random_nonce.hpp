#pragma once

#include <optional>

#include "agent/connection_greeting.hpp"

namespace vantorel::agent::linux_backend {

// Fresh bytes from the kernel's random source (getrandom); absent only when the kernel
// will not give any.
std::optional<NonceBytes> randomNonce();

}  // namespace vantorel::agent::linux_backend
