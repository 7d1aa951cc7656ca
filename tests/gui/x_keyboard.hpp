#pragma once

#include <string>
#include <vector>

#include "x_windows.hpp"

namespace vantorel::gui_testing {

// Gives `window` the keyboard focus and types one chord on the X server's keyboard, as
// a user would: presses the keys named by their keysyms in order ("Control_L", "q"),
// then lets go of them in reverse. False when the server has no XTEST extension or a
// name is not a key.
bool typeChord(XWindowId window, const std::vector<std::string>& keysyms);

}  // namespace vantorel::gui_testing
