#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace vantorel::agent::linux_backend {

// Why the process whose /proc folder is open on `processDir` may run code that nobody
// signed, or absent when it runs none: it is being traced (a tracer can change its
// code at will), or it maps code from a file that is neither `executable` (its own
// signed executable, as open) nor owned by root and writable by nobody else (an
// LD_PRELOAD library of the user's, a file changed or deleted since it was mapped), or
// it has executable memory backed by no file. Read while the process may still be
// traced by its user, that is before it makes itself non-dumpable; fails closed.
std::optional<std::string> unsignedCodeIn(int processDir, const struct stat& executable);

}  // namespace vantorel::agent::linux_backend
