// A library a user could write and preload into a signed client (LD_PRELOAD): its code
// runs in the client before the client's own. The gate tests copy it into a folder of
// the unprivileged user they run as.
#include <cstdlib>

namespace {

// Runs as the library is loaded, before main: code nobody signed.
[[gnu::constructor]] void loaded() {
  ::setenv("VANTOREL_PRELOADED", "1", 1);
}

}  // namespace
