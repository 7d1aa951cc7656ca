// Calls ReadSensors on the agent's app socket COUNT times over one connection, as a
// long-lived client does; the process benchmark signs a copy of it so that the real
// agent admits it. Exits 1 with the reason on the first failed call.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent/service_endpoints.hpp"
#include "client/sensors_client.hpp"

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
  auto client = vantorel::client::SensorsClient::connect(vantorel::agent::appServiceName);
  if (!client) {
    std::fprintf(stderr, "agent_calls: %s\n", client.error().c_str());
    return 1;
  }
  auto connected = std::move(client).value();
  for (long i = 0; i < count; ++i) {
    const auto snapshot = connected.readSensorsJSON();
    if (!snapshot) {
      std::fprintf(stderr, "agent_calls: call %ld: %s\n", i + 1, snapshot.error().c_str());
      return 1;
    }
  }
  return 0;
}
