#pragma once

namespace vantorel {

// Application mode: loads the window module that lies beside the executable and runs
// the application from it. When the module cannot be loaded, says why on stderr and
// returns 1. `opensHistory`: the history window instead of the main one.
int runWindowModule(bool opensHistory);

}  // namespace vantorel
