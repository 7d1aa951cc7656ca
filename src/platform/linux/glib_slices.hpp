#pragma once

namespace vantorel::platform::linux_backend {

// While it lives, GLib's slice allocator, set up as GLib is loaded, hands the small blocks
// of GObject, GTK and Pango to malloc instead of keeping slabs of pages and per-thread
// caches for each block size apart from malloc's arenas (GLib 2.74; from 2.76 on GLib
// always does so, and ignores the setting). It is GLib's own G_SLICE=always-malloc,
// present in the environment only for as long as the object lives, so that no program
// started later inherits it; a G_SLICE of the user's own stays as it is. Under
// AddressSanitizer it does nothing: there malloc is the sanitizer's, and its leak check
// would report each block that GLib and GTK keep until exit, which their slabs hide.
class GLibSlicesFromMalloc {
 public:
  // False where the object does nothing.
  static bool takesEffect();

  GLibSlicesFromMalloc();
  ~GLibSlicesFromMalloc();
  GLibSlicesFromMalloc(const GLibSlicesFromMalloc&) = delete;
  GLibSlicesFromMalloc& operator=(const GLibSlicesFromMalloc&) = delete;

 private:
  bool setHere_ = false;
};

}  // namespace vantorel::platform::linux_backend
