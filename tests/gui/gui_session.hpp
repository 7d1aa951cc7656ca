#pragma once

#include <optional>
#include <string>

namespace vantorel::gui_testing {

// Set by the test entry when the X server, the bus or GTK could not be brought up; the
// window tests skip with this reason then.
void setSessionUnavailable(std::string reason);
const std::optional<std::string>& sessionUnavailable();

}  // namespace vantorel::gui_testing
