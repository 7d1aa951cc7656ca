/*
 * Turns message text into a checked VarlinkCall and builds the JSON text of replies and errors.
 * Malformed input yields an absent result, not an exception, and both encoders share one dump
 * helper.
 */
#include "agent/varlink_call.hpp"

namespace vantorel::agent {
namespace {

using nlohmann::json;

// A flag member: absent or a boolean; anything else is a malformed call.
bool readFlag(const json& call, const char* name, bool& flag) {
  const auto member = call.find(name);
  // The flag is left untouched, so the default in VarlinkCall stands.
  if (member == call.end()) {
    return true;
  }
  if (!member->is_boolean()) {
    return false;
  }
  flag = member->get<bool>();
  return true;
}

// Control characters are escaped, so a NUL inside a string cannot end the message early.
std::string dump(const json& value) {
  // Echoed names come from the peer; replace rather than fail on bad UTF-8.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string_view VarlinkCall::interfaceName() const {
  const auto point = method.rfind('.');
  if (point == std::string::npos) {
    return {};
  }
  // For "org.varlink.service.GetInfo" the last point is at 19, giving "org.varlink.service". The
  // view points into `method` and must not outlive it.
  return std::string_view(method).substr(0, point);
}

std::optional<VarlinkCall> parseCall(std::string_view message) {
  const json call = json::parse(message, nullptr, false);
  if (call.is_discarded() || !call.is_object()) {
    return std::nullopt;
  }
  const auto method = call.find("method");
  if (method == call.end() || !method->is_string()) {
    return std::nullopt;
  }
  VarlinkCall parsed;
  parsed.method = method->get<std::string>();
  if (!readFlag(call, "oneway", parsed.oneway) || !readFlag(call, "more", parsed.more) ||
      !readFlag(call, "upgrade", parsed.upgrade)) {
    return std::nullopt;
  }
  // An explicit null counts as absent and keeps the empty object; any other type is copied
  // unchanged.
  if (const auto parameters = call.find("parameters");
      parameters != call.end() && !parameters->is_null()) {
    parsed.parameters = *parameters;
  }
  return parsed;
}

std::string encodeReply(const json& parameters) {
  return dump(json{{"parameters", parameters}});
}

std::string encodeError(std::string_view error, const json& parameters) {
  return dump(json{{"error", error}, {"parameters", parameters}});
}

}  // namespace vantorel::agent
