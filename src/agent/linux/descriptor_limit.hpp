#pragma once

#include <cstddef>
#include <string>

namespace vantorel::agent::linux_backend {

// Raises this process's soft limit on open descriptors (RLIMIT_NOFILE) to its hard
// limit, as a service that holds one descriptor per client should. Returns the soft
// limit in force afterwards; `problem` says why it could not be raised, if it could
// not.
std::size_t raiseDescriptorLimit(std::string& problem);

// The number of descriptors this process has open, from /proc/self/fd (the folder's
// own descriptor not counted).
std::size_t countOpenDescriptors();

}  // namespace vantorel::agent::linux_backend
