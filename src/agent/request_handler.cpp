/*
 * Turns one varlink message into one reply: the call's interface chooses between the built-in
 * service methods and the sensors interface, and its parameters are checked before any work is
 * asked for. The built-in methods and Hello are answered before handle returns. The other sensors
 * methods hand a callback to Answers, which delivers the value. Both ways go through the same two
 * lambdas, so a oneway call is treated alike everywhere.
 */
#include "agent/request_handler.hpp"

#include <nlohmann/json.hpp>

#include "agent/sensors_interface.hpp"
#include "agent/varlink_call.hpp"

namespace vantorel::agent {
namespace {

using nlohmann::json;

json invalidParameter(std::string_view name) {
  return json{{"parameter", name}};
}

// The name of the first parameter a method without parameters does not take, or
// absent when there is none.
std::optional<std::string> unexpectedParameter(const json& parameters) {
  // A value that is not an object has no key to report, so the error names "parameters" itself.
  if (!parameters.is_object()) {
    return std::string("parameters");
  }
  if (!parameters.empty()) {
    // nlohmann::json keeps object keys sorted by default, so "first" is by name, not by position
    // in the message: {"b":1,"a":2} reports "a".
    return parameters.begin().key();
  }
  return std::nullopt;
}

// The first parameter of an object other than `expected`, the one a method takes.
std::optional<std::string> parameterBeside(const json& parameters, std::string_view expected) {
  // Callers make sure beforehand that `parameters` is an object; for an array, items() would give
  // indices as keys.
  for (const auto& [key, value] : parameters.items()) {
    if (key != expected) {
      return key;
    }
  }
  return std::nullopt;
}

json serviceInfo() {
  // The interfaces listed here need a matching branch in descriptionOf and in handle, so the three
  // change together.
  return json{{"vendor", serviceVendor},
              {"product", serviceProduct},
              {"version", serviceProgramVersion()},
              {"url", serviceUrl},
              {"interfaces", json::array({serviceInterfaceName, sensorsInterfaceName})}};
}

std::optional<std::string_view> descriptionOf(std::string_view interface) {
  if (interface == serviceInterfaceName) {
    return serviceInterfaceDescription();
  }
  if (interface == sensorsInterfaceName) {
    return sensorsInterfaceDescription();
  }
  return std::nullopt;
}

// A member whose value is absent is left out: that is how the protocol says "none".
template <typename T>
json optionalMember(std::string_view name, const std::optional<T>& value) {
  // Starting from an object makes an absent value encode as {} and not as null. The test below is
  // for presence, not truth: an `enabled` of false is still sent as {"enabled":false}.
  json parameters = json::object();
  if (value) {
    parameters[std::string(name)] = *value;
  }
  return parameters;
}

}  // namespace

bool RequestHandler::handle(std::string_view message, const Send& send) {
  auto call = parseCall(message);
  if (!call) {
    return false;
  }
  const bool oneway = call->oneway;
  // `send` and the flag are captured by copy because Answers may call back after handle has
  // returned, when `call` and the caller's reference are gone. A oneway call still reaches `send`,
  // with no text, so the caller learns that the call is finished.
  auto reply = [send, oneway](const json& parameters) {
    send(oneway ? std::nullopt : std::optional(encodeReply(parameters)));
  };
  auto fail = [send, oneway](std::string_view error, const json& parameters) {
    send(oneway ? std::nullopt : std::optional(encodeError(error, parameters)));
  };

  // Tested before the method is looked up, so an upgrade request gets this error even when its
  // method is unknown.
  if (call->upgrade) {
    fail(varlink_error::invalidParameter, invalidParameter("upgrade"));
    return true;
  }

  const std::string_view interface = call->interfaceName();
  const std::string_view method = call->method;

  if (interface == serviceInterfaceName) {
    if (method == "org.varlink.service.GetInfo") {
      if (const auto unexpected = unexpectedParameter(call->parameters)) {
        fail(varlink_error::invalidParameter, invalidParameter(*unexpected));
      } else {
        reply(serviceInfo());
      }
    } else if (method == "org.varlink.service.GetInterfaceDescription") {
      const json& parameters = call->parameters;
      // For a non-object, end() only fills the variable; the condition below tests is_object first
      // and never dereferences it.
      const auto name = parameters.is_object() ? parameters.find("interface") : parameters.end();
      if (!parameters.is_object() || name == parameters.end() || !name->is_string()) {
        // A missing or non-string "interface" is reported ahead of any extra parameter.
        fail(varlink_error::invalidParameter, invalidParameter("interface"));
      } else if (const auto other = parameterBeside(parameters, "interface")) {
        fail(varlink_error::invalidParameter, invalidParameter(*other));
      } else if (const auto description = descriptionOf(name->get<std::string>())) {
        reply(json{{"description", *description}});
      } else {
        fail(varlink_error::interfaceNotFound, json{{"interface", *name}});
      }
    } else {
      fail(varlink_error::methodNotFound, json{{"method", method}});
    }
    return true;
  }

  if (interface != sensorsInterfaceName) {
    // With no interface to name, the error names the whole method instead.
    if (interface.empty()) {
      fail(varlink_error::methodNotFound, json{{"method", method}});
    } else {
      fail(varlink_error::interfaceNotFound, json{{"interface", interface}});
    }
    return true;
  }

  // Skips the interface and the one character that separates it from the method's name. The method
  // must be at least that long, or substr throws.
  const std::string_view name = method.substr(interface.size() + 1);
  if (name == "Hello") {
    // The connection's first call is its session's; a later one changes nothing.
    const json& parameters = call->parameters;
    // Only the presence and type of the nonce are checked at this point; its value does not affect
    // the reply.
    const auto nonce = parameters.is_object() ? parameters.find("nonce") : parameters.end();
    if (!parameters.is_object() || nonce == parameters.end() || !nonce->is_string()) {
      fail(varlink_error::invalidParameter, invalidParameter("nonce"));
    } else if (const auto other = parameterBeside(parameters, "nonce")) {
      fail(varlink_error::invalidParameter, invalidParameter(*other));
    } else {
      reply(json::object());
    }
    return true;
  }
  // This list and the branches below must agree. The last branch is a plain else, so a name added
  // only here would be answered with the release version.
  const bool known = name == "Version" || name == "ReadSensors" || name == "ReadActivationLock" ||
                     name == "ReleaseVersion";
  if (!known) {
    fail(varlink_error::methodNotFound, json{{"method", method}});
    return true;
  }
  // None of the remaining methods takes parameters, and checking here keeps a bad call from
  // starting a read or a look-up.
  if (const auto unexpected = unexpectedParameter(call->parameters)) {
    fail(varlink_error::invalidParameter, invalidParameter(*unexpected));
    return true;
  }

  if (name == "Version") {
    // The callback owns a copy of `reply`, and with it of `send`, so it needs neither this handler
    // nor the message to stay alive.
    answers_->versionWithReply([reply](std::int64_t version) {
      reply(json{{"version", version}});
    });
  } else if (name == "ReadSensors") {
    answers_->readSensorsWithReply([reply](const std::optional<std::string>& snapshot) {
      reply(optionalMember("snapshot", snapshot));
    });
  } else if (name == "ReadActivationLock") {
    answers_->readActivationLockWithReply(
        [reply](std::optional<bool> enabled) { reply(optionalMember("enabled", enabled)); });
  } else {
    answers_->releaseVersionWithReply([reply](const std::optional<std::string>& version) {
      reply(optionalMember("version", version));
    });
  }
  return true;
}

}  // namespace vantorel::agent
