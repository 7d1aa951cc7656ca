#include <CLI/CLI.hpp>
#include <iostream>

#include "ctl/snapshot_command.hpp"
#include "sensors/sensor_reader.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Reads this machine's temperature sensors and fans, and talks to the agent."};
  app.require_subcommand(1);

  auto* snapshot = app.add_subcommand("snapshot", "Print one snapshot as JSON");

  CLI11_PARSE(app, argc, argv);

  if (snapshot->parsed()) {
    vantorel::sensors::SensorReader reader;
    return vantorel::ctl::runSnapshot(reader, std::cout, std::cerr);
  }
  return 1;
}
