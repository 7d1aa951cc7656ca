/*
 * Searches the arguments for the agent flag; the argc/argv form only gathers views and passes them
 * on.
 */
#include "mode_selection.hpp"

#include <algorithm>
#include <vector>

namespace vantorel {

Mode selectMode(std::span<const std::string_view> arguments) {
  const bool agent = std::ranges::find(arguments, agentFlag) != arguments.end();
  return agent ? Mode::agent : Mode::application;
}

Mode selectMode(int argc, const char* const* argv) {
  std::vector<std::string_view> arguments;
  arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) {
    // Building a string_view from a null pointer is undefined, so null entries are skipped.
    if (argv[i] != nullptr) {
      arguments.emplace_back(argv[i]);
    }
  }
  return selectMode(arguments);
}

}  // namespace vantorel
