#pragma once

#include <array>
#include <span>
#include <string_view>

namespace vantorel::agent {

// The developer team that signs the product family; prefix of both service names.
inline constexpr std::string_view teamIdentifier = "5KD2WX7TMR";

// The main app's service: it may read Activation Lock.
inline constexpr std::string_view appServiceName = "5KD2WX7TMR.com.dostrevel.vantorel.sensors";
inline constexpr std::array<std::string_view, 1> appClientIdentifiers{"com.dostrevel.vantorel"};

// The widgets' and menu bar's service: sensors and versions only.
inline constexpr std::string_view widgetsServiceName =
    "5KD2WX7TMR.com.dostrevel.vantorel.sensors.widgets";
inline constexpr std::array<std::string_view, 2> widgetsClientIdentifiers{
    "com.dostrevel.vantorel.macwidgets", "com.dostrevel.vantorel.menubar"};

// One listening endpoint as the agent configures it, in creation order.
struct Endpoint {
  std::string_view serviceName;
  std::span<const std::string_view> allowedIdentifiers;
  bool readsActivationLock = false;
};

inline constexpr std::array<Endpoint, 2> endpoints{{
    {appServiceName, appClientIdentifiers, true},
    {widgetsServiceName, widgetsClientIdentifiers, false},
}};

}  // namespace vantorel::agent
