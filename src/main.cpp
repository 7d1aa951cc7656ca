#include "agent/run_agent.hpp"
#include "mode_selection.hpp"
#include "window_module.hpp"

int main(int argc, char** argv) {
  if (vantorel::selectMode(argc, argv) == vantorel::Mode::agent) {
    return vantorel::agent::runAgent();
  }
  return vantorel::runWindowModule();
}
