#pragma once

#include <span>
#include <string_view>

namespace vantorel {

// The argument that makes the process the agent.
inline constexpr std::string_view agentFlag = "--agent";

enum class Mode { application, agent };

// Chooses the process's role from its whole argument list, program path included.
// Agent mode when any element equals agentFlag exactly (case-sensitive, no "=value"
// form); every other argument is then ignored. This choice comes first: only the
// application reads its other arguments (application_arguments.hpp).
Mode selectMode(std::span<const std::string_view> arguments);

// Convenience over main()'s argc/argv.
Mode selectMode(int argc, const char* const* argv);

}  // namespace vantorel
