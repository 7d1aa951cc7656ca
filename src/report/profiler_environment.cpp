/*
 * Copies the parent's entries in order without the two locale variables, then appends both with a
 * fixed value, so each is assigned exactly once.
 */
#include "report/profiler_environment.hpp"

#include <array>
#include <string_view>

namespace vantorel::report {

std::vector<std::string> profilerEnvironment(const char* const* parent) {
  static constexpr std::array<std::string_view, 2> forced{"LANG", "LC_ALL"};
  std::vector<std::string> environment;
  for (const char* const* entry = parent; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    // A bare "LANG" without "=" has a name as long as the entry itself, so it is kept.
    if (name.size() < text.size() && (name == forced[0] || name == forced[1])) {
      continue;
    }
    environment.emplace_back(text);
  }
  for (const std::string_view name : forced) {
    environment.push_back(std::string(name) + "=en_US.UTF-8");
  }
  return environment;
}

}  // namespace vantorel::report
