#include "agent/run_agent.hpp"
#include "app/sensors_app.hpp"
#include "mode_selection.hpp"

int main(int argc, char** argv) {
  if (vantorel::selectMode(argc, argv) == vantorel::Mode::agent) {
    return vantorel::agent::runAgent();
  }
  return vantorel::app::runApplication();
}
