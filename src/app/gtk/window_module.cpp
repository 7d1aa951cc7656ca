// The window lives in a module of its own so that the agent, which shares the program's
// executable, never loads GTK: the program opens this module only in application mode.
#include "app/sensors_app.hpp"
#include "window_module_entry.hpp"

extern "C" __attribute__((visibility("default"))) int vantorel_run_application(int opensHistory) {
  return vantorel::app::runApplication(opensHistory != 0);
}
