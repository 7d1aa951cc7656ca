#pragma once

#include <string_view>

namespace vantorel::agent {

// The agent's own varlink interface and the service interface every varlink service
// offers.
inline constexpr std::string_view sensorsInterfaceName = "com.dostrevel.vantorel.sensors";
inline constexpr std::string_view serviceInterfaceName = "org.varlink.service";

// The description texts that GetInterfaceDescription answers. The sensors interface
// text is the shipped file com.dostrevel.vantorel.sensors.varlink, built in.
std::string_view sensorsInterfaceDescription();
std::string_view serviceInterfaceDescription();

// What GetInfo tells about this program.
inline constexpr std::string_view serviceVendor = "Dostrevel";
inline constexpr std::string_view serviceProduct = "vantorel-sensors";
std::string_view serviceProgramVersion();
inline constexpr std::string_view serviceUrl = "";

}  // namespace vantorel::agent
