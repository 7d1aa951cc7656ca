#include "app/agent_units.hpp"

namespace vantorel::app {

AgentUnits agentUnitsForPlist(std::string_view plistName) {
  constexpr std::string_view suffix = ".plist";
  std::string_view base = plistName;
  if (base.size() > suffix.size() && base.substr(base.size() - suffix.size()) == suffix) {
    base.remove_suffix(suffix.size());
  }
  return {std::string(base) + ".socket", std::string(base) + ".service"};
}

int loginItemStatusForUnitFileState(std::string_view state) {
  return state == "enabled" || state == "enabled-runtime" ? 1 : 0;
}

}  // namespace vantorel::app
