#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::agent {

// The errors every varlink service defines in org.varlink.service.
namespace varlink_error {
inline constexpr std::string_view interfaceNotFound = "org.varlink.service.InterfaceNotFound";
inline constexpr std::string_view methodNotFound = "org.varlink.service.MethodNotFound";
inline constexpr std::string_view methodNotImplemented = "org.varlink.service.MethodNotImplemented";
inline constexpr std::string_view invalidParameter = "org.varlink.service.InvalidParameter";
}  // namespace varlink_error

// One method call as a client sends it:
//   {"method": "<interface>.<Method>", "parameters": {...}, "oneway": bool,
//    "more": bool, "upgrade": bool}
// Only "method" is required. Members this service does not know are ignored.
struct VarlinkCall {
  std::string method;
  // The call's parameters; an empty object when the call has none (or null).
  nlohmann::json parameters = nlohmann::json::object();
  // The client wants no reply at all.
  bool oneway = false;
  // The client accepts several replies; these methods always send one.
  bool more = false;
  // The client asks to switch the connection to another protocol.
  bool upgrade = false;

  // The text before the last point of `method` (empty when it has none).
  std::string_view interfaceName() const;
};

// Reads one message. Absent when it is not a varlink call: not JSON, not an object,
// "method" missing or not a string, or one of the flags present but not a boolean.
// Such a peer does not speak the protocol and its connection is ended.
std::optional<VarlinkCall> parseCall(std::string_view message);

// The reply text {"parameters": {...}}, without the NUL terminator.
std::string encodeReply(const nlohmann::json& parameters);

// The error text {"error": "<name>", "parameters": {...}}, without the terminator.
std::string encodeError(std::string_view error, const nlohmann::json& parameters);

}  // namespace vantorel::agent
