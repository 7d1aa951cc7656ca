#include <cstdio>

#include "mode_selection.hpp"

int main(int argc, char** argv) {
  if (vantorel::selectMode(argc, argv) == vantorel::Mode::agent) {
    std::fputs("vantorel-sensors: the agent is not built yet\n", stderr);
    return 1;
  }
  std::fputs("vantorel-sensors: the window is not built yet\n", stderr);
  return 1;
}
