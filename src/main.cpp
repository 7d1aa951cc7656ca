#include <cstdio>

#include "agent/run_agent.hpp"
#include "mode_selection.hpp"

int main(int argc, char** argv) {
  if (vantorel::selectMode(argc, argv) == vantorel::Mode::agent) {
    return vantorel::agent::runAgent();
  }
  std::fputs("vantorel-sensors: the window is not built yet\n", stderr);
  return 1;
}
