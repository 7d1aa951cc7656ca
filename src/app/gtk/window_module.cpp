// The window lives in a module of its own so that the agent, which shares the program's
// executable, never loads GTK: the program opens this module only in application mode.
#include "app/sensors_app.hpp"
#include "platform/linux/glibc_heap.hpp"
#include "window_module_entry.hpp"

extern "C" __attribute__((visibility("default"))) int vantorel_run_application(int opensHistory) {
  // Set before the toolkit starts its threads. Besides the main thread the window has a
  // reader and a recorder that wake every few seconds and the toolkit's loaders at start:
  // sharing one arena they never wait on each other for long, and what one frees the
  // others reuse instead of each keeping its own free memory resident.
  vantorel::platform::linux_backend::useOneHeapArena();
  return vantorel::app::runApplication(opensHistory != 0);
}
