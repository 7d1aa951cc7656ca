#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>

namespace vantorel::ctl {

// The services a call can go to, by their short names "app" and "widgets", and the
// methods that can be called.
inline constexpr std::string_view callServices[] = {"app", "widgets"};
inline constexpr std::string_view callMethods[] = {"Version", "ReadSensors", "ReadActivationLock",
                                                   "ReleaseVersion"};

// The socket name of a service's short name; absent for any other text.
std::optional<std::string_view> serviceNameFor(std::string_view service);

// Calls `method` on the agent's `service` and writes the reply as one JSON line to
// `out`: the version number, the snapshot document, true or false, the release version
// as a JSON string, or null for an absent value. Returns 0, or 1 with the reason on
// `err` when the call could not be made or answered.
int runCall(std::string_view service, std::string_view method, std::ostream& out,
            std::ostream& err);

}  // namespace vantorel::ctl
