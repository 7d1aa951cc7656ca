/*
 * Makes one call to the agent and prints its reply as a line of text. The short service name is
 * turned into a socket name, a client is connected to it, and the method name picks the request to
 * send. A client failure, whether from connecting or from the request, goes through one helper
 * that words it on the error stream and yields status 1. The method name is compared after
 * connecting, so an unknown method is reported only once a connection stands.
 */
#include "ctl/call_command.hpp"

#include <nlohmann/json.hpp>
#include <ostream>

#include "agent/service_endpoints.hpp"
#include "client/sensors_client.hpp"

namespace vantorel::ctl {
namespace {

template <typename T>
int fail(const client::Result<T>& result, std::ostream& err) {
  const client::ClientError& failure = result.failure();
  // The refusal is itself optional, so its presence is tested before it is dereferenced; a
  // clientRefused failure without one gets the general line below.
  if (failure.kind == client::FailureKind::clientRefused && failure.refusal) {
    err << "vantorel-sensorsctl: the agent refused this program: "
        << client::describeRefusal(*failure.refusal)
        << " (reason: " << client::refusalReasonName(*failure.refusal) << ")\n";
    return 1;
  }
  err << "vantorel-sensorsctl: " << result.error() << '\n';
  return 1;
}

template <typename T>
std::string jsonOrNull(const std::optional<T>& value) {
  // The test is for presence, not truth: an optional holding false prints false, and an empty
  // string prints as a quoted pair. The replace handler substitutes invalid UTF-8, where the
  // default handler would make dump throw.
  return value
             ? nlohmann::json(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
             : "null";
}

}  // namespace

std::optional<std::string_view> serviceNameFor(std::string_view service) {
  if (service == "app") {
    return agent::appServiceName;
  }
  if (service == "widgets") {
    return agent::widgetsServiceName;
  }
  return std::nullopt;
}

int runCall(std::string_view service, std::string_view method, std::ostream& out,
            std::ostream& err) {
  const auto serviceName = serviceNameFor(service);
  if (!serviceName) {
    err << "vantorel-sensorsctl: unknown service \"" << service << "\" (expected app or widgets)\n";
    return 1;
  }
  auto connected = client::SensorsClient::connect(*serviceName);
  if (!connected) {
    return fail(connected, err);
  }
  auto client = std::move(connected).value();

  if (method == "Version") {
    const auto reply = client.version();
    if (!reply) {
      return fail(reply, err);
    }
    out << reply.value() << '\n';
  } else if (method == "ReadSensors") {
    // The snapshot is printed exactly as the agent wrote it: it is already JSON.
    const auto reply = client.readSensorsJSON();
    if (!reply) {
      return fail(reply, err);
    }
    out << (reply.value() ? *reply.value() : std::string("null")) << '\n';
  } else if (method == "ReadActivationLock") {
    const auto reply = client.readActivationLock();
    if (!reply) {
      return fail(reply, err);
    }
    out << jsonOrNull(reply.value()) << '\n';
  } else if (method == "ReleaseVersion") {
    const auto reply = client.releaseVersion();
    if (!reply) {
      return fail(reply, err);
    }
    out << jsonOrNull(reply.value()) << '\n';
  } else {
    err << "vantorel-sensorsctl: unknown method \"" << method
        << "\" (expected Version, ReadSensors, ReadActivationLock or ReleaseVersion)\n";
    return 1;
  }
  return 0;
}

}  // namespace vantorel::ctl
