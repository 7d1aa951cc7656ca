/*
 * Speaks the agent's JSON protocol over a MessageTransport and turns each reply into a typed value
 * or a ClientError. Connecting opens the socket within an AdmissionWindow, waits for the greeting
 * and answers it with Hello; only then does a SensorsClient exist to make calls. A reply passes
 * through parametersOf, which sorts out transport failures and error replies, and then through a
 * check of the one member the call is about. readSensorsCall and readSensorsReply offer the two
 * halves of readSensors to a caller that does its own sending and waiting.
 */
#include "client/sensors_client.hpp"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "client/linux/admission_window.hpp"
#include "client/linux/unix_socket_transport.hpp"
#include "sensors/snapshot_json.hpp"

namespace vantorel::client {
namespace {

using nlohmann::json;

constexpr std::string_view interfaceName = "com.dostrevel.vantorel.sensors";
constexpr std::string_view clientRefusedError = "com.dostrevel.vantorel.sensors.ClientRefused";

ClientError malformed(std::string_view method, std::string_view what) {
  return ClientError{"the agent's reply to " + std::string(method) + " " + std::string(what),
                     FailureKind::badReply};
}

// The agent's ClientRefused error: {"reason": "<name>"}.
ClientError refused(const json& document) {
  // Stays unknown when the reason is missing, not text or not in the table, so a badly formed
  // refusal is still reported as a refusal.
  RefusalReason reason = RefusalReason::unknown;
  if (const auto parameters = document.find("parameters");
      parameters != document.end() && parameters->is_object()) {
    if (const auto name = parameters->find("reason");
        name != parameters->end() && name->is_string()) {
      reason = refusalReasonFromName(name->get<std::string>());
    }
  }
  return ClientError{"the agent refused this program: " + std::string(describeRefusal(reason)),
                     FailureKind::clientRefused, reason};
}

// The parameters of a reply; an error reply of the agent ({"error": "...",
// "parameters": {...}}) is a failure naming the error.
Result<json> parametersOf(const Result<std::string>& reply, std::string_view method) {
  // A transport failure passes through unchanged, so callers can hand over the result of exchange
  // or receive without checking it first.
  if (!reply) {
    return reply.failure();
  }
  // The false makes the parser return a discarded value for bad JSON instead of throwing.
  const json document = json::parse(reply.value(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    return malformed(method, "is not a JSON object");
  }
  // Looked at before the parameters, because an error reply may carry parameters too and would
  // otherwise pass for a successful one.
  if (const auto error = document.find("error"); error != document.end()) {
    if (error->is_string() && error->get<std::string>() == clientRefusedError) {
      return refused(document);
    }
    // For Version, an error "X" with the parameters {"a":1} reads: the agent refused Version: X
    // {"a":1}.
    std::string text = "the agent refused " + std::string(method) + ": " +
                       (error->is_string() ? error->get<std::string>() : error->dump());
    if (const auto parameters = document.find("parameters");
        parameters != document.end() && parameters->is_object() && !parameters->empty()) {
      text += " " + parameters->dump(-1, ' ', false, json::error_handler_t::replace);
    }
    return ClientError{std::move(text), FailureKind::badReply};
  }
  const auto parameters = document.find("parameters");
  // Left-out parameters count as an empty object, so a reply with nothing in it means "no value"
  // to optionalMember rather than a failure.
  if (parameters == document.end() || parameters->is_null()) {
    return json::object();
  }
  if (!parameters->is_object()) {
    return malformed(method, "has parameters that are not an object");
  }
  return *parameters;
}

// A call without parameters, as it goes on the wire.
std::string callMessage(std::string_view method) {
  // "Version" goes out as {"method":"com.dostrevel.vantorel.sensors.Version"}.
  const json message{{"method", std::string(interfaceName) + "." + std::string(method)}};
  return message.dump();
}

// Sends one call and returns the parameters of its reply.
Result<json> call(MessageTransport& transport, std::string_view method) {
  return parametersOf(transport.exchange(callMessage(method)), method);
}

// A reply member that may be left out (or null) for "no value"; present, it must have
// the right type.
template <typename T, typename Check>
Result<std::optional<T>> optionalMember(std::string_view method, const Result<json>& parameters,
                                        const char* name, Check isRightType) {
  if (!parameters) {
    return parameters.failure();
  }
  const json& object = parameters.value();
  const auto member = object.find(name);
  // Absent is a success with an empty optional. A member that is present but false or "" is a
  // value and comes back as such.
  if (member == object.end() || member->is_null()) {
    return std::optional<T>();
  }
  // Checked before get, which throws on a member of another type.
  if (!isRightType(*member)) {
    return malformed(method, std::string("holds a \"") + name + "\" of the wrong type");
  }
  return std::optional<T>(member->get<T>());
}

// The snapshot text a ReadSensors reply holds.
Result<std::optional<std::string>> snapshotText(const Result<std::string>& reply) {
  return optionalMember<std::string>("ReadSensors", parametersOf(reply, "ReadSensors"), "snapshot",
                                     [](const json& value) { return value.is_string(); });
}

}  // namespace

SensorsClient::SensorsClient(std::unique_ptr<MessageTransport> transport)
    : transport_(std::move(transport)) {}

// Takes over the transport, so a failure here also destroys it. The greeting is read like a reply,
// which lets a refusal at this point come back as clientRefused with its reason.
Result<SensorsClient> SensorsClient::greeted(std::unique_ptr<MessageTransport> transport) {
  const auto greeting = parametersOf(transport->receive(), "the greeting");
  if (!greeting) {
    return greeting.failure();
  }
  const auto nonce = greeting.value().find("nonce");
  if (nonce == greeting.value().end() || !nonce->is_string()) {
    // A message without a nonce cannot be answered, so the connection is of no use for calls.
    return ClientError{"the agent did not open the connection with a greeting",
                       FailureKind::badReply};
  }
  // Oneway: it goes out with the first call, which needs no wait for it.
  const json hello{{"method", std::string(interfaceName) + ".Hello"},
                   {"parameters", {{"nonce", nonce->get<std::string>()}}},
                   {"oneway", true}};
  if (auto sent = transport->post(hello.dump()); !sent) {
    return sent.failure();
  }
  return SensorsClient(std::move(transport));
}

Result<SensorsClient> SensorsClient::connect(std::string_view serviceName,
                                             std::chrono::milliseconds timeout) {
  auto path = linux_backend::serviceSocketPath(serviceName);
  if (!path) {
    return path.failure();
  }
  return connectTo(path.value(), timeout);
}

Result<SensorsClient> SensorsClient::connectTo(const std::filesystem::path& socketPath,
                                               std::chrono::milliseconds timeout) {
  linux_backend::UnixSocketTransport* socket = nullptr;
  return connectTo(socketPath, timeout, socket);
}

Result<SensorsClient> SensorsClient::connectTo(const std::filesystem::path& socketPath,
                                               std::chrono::milliseconds timeout,
                                               linux_backend::UnixSocketTransport*& socket) {
  // Cleared first, so the caller holds no stale pointer after a failure.
  socket = nullptr;
  // Dumpable while the agent looks at this process, not after its greeting.
  const linux_backend::AdmissionWindow admission;
  auto transport = linux_backend::UnixSocketTransport::connect(socketPath, timeout);
  if (!transport) {
    return transport.failure();
  }
  auto owned = std::make_unique<linux_backend::UnixSocketTransport>(std::move(transport).value());
  // The transport lives on the heap, so moving its owner into the client leaves this address valid
  // for as long as the client keeps the transport.
  auto* const kept = owned.get();
  auto client = greeted(std::move(owned));
  // When greeted fails it has already destroyed the transport, and `kept` must not be handed out.
  if (client) {
    socket = kept;
  }
  return client;
}

Result<std::int64_t> SensorsClient::version() {
  const auto parameters = call(*transport_, "Version");
  if (!parameters) {
    return parameters.failure();
  }
  const auto member = parameters.value().find("version");
  // A non-negative number is read as unsigned; beyond the signed range it is no
  // protocol version, and converting it would turn it negative.
  if (member == parameters.value().end() || !member->is_number_integer() ||
      (member->is_number_unsigned() &&
       member->get<std::uint64_t>() >
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    return malformed("Version", "holds no signed 64-bit integer \"version\"");
  }
  return member->get<std::int64_t>();
}

// Hands on the snapshot text as it came, without decoding it, so text that readSensors would
// reject is still returned here.
Result<std::optional<std::string>> SensorsClient::readSensorsJSON() {
  return snapshotText(transport_->exchange(readSensorsCall()));
}

Result<std::optional<sensors::MacSensors>> SensorsClient::readSensors() {
  return readSensorsReply(transport_->exchange(readSensorsCall()));
}

std::string SensorsClient::readSensorsCall() {
  return callMessage("ReadSensors");
}

Result<std::optional<sensors::MacSensors>> SensorsClient::readSensorsReply(
    const Result<std::string>& reply) {
  auto text = snapshotText(reply);
  if (!text) {
    return text.failure();
  }
  // No snapshot is a successful answer, kept apart from one that is there but cannot be decoded,
  // which is a badReply below.
  if (!text.value()) {
    return std::optional<sensors::MacSensors>();
  }
  auto snapshot = sensors::decodeSnapshot(*text.value());
  if (!snapshot) {
    return malformed("ReadSensors", "holds a snapshot that cannot be read");
  }
  return std::optional<sensors::MacSensors>(std::move(*snapshot));
}

// An empty optional means the agent gave no answer on the lock; false means it said the lock is
// off.
Result<std::optional<bool>> SensorsClient::readActivationLock() {
  return optionalMember<bool>("ReadActivationLock", call(*transport_, "ReadActivationLock"),
                              "enabled", [](const json& value) { return value.is_boolean(); });
}

// The member is called "version" as in the Version reply, but has to be text here, not an integer.
Result<std::optional<std::string>> SensorsClient::releaseVersion() {
  return optionalMember<std::string>("ReleaseVersion", call(*transport_, "ReleaseVersion"),
                                     "version",
                                     [](const json& value) { return value.is_string(); });
}

}  // namespace vantorel::client
