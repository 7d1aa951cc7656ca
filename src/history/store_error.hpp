#pragma once

#include <string>

namespace vantorel::history {

// Why the store could not do what was asked.
enum class StoreProblem {
  // The file is not a database, fails its integrity check or is cut short: it is set
  // aside and a new one started.
  damaged,
  // The file or its folder cannot be written or read now (full disk, read-only folder,
  // another program holding the lock too long): recording waits and tries again.
  unavailable,
  // The file was written by a newer version of the program; it is left as it is.
  newerFormat,
  // libsqlite3 cannot be loaded.
  noLibrary,
};

struct StoreError {
  StoreProblem problem = StoreProblem::unavailable;
  // One line, without a newline, for the user.
  std::string message;
};

}  // namespace vantorel::history
