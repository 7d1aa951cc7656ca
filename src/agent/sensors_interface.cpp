/*
 * Supplies the texts a varlink service describes itself with, as string views, so a caller that
 * needs its own copy must make one.
 */
#include "agent/sensors_interface.hpp"

#include "agent/sensors_interface_text.hpp"

namespace vantorel::agent {

std::string_view sensorsInterfaceDescription() {
  return sensorsInterfaceText;
}

std::string_view serviceInterfaceDescription() {
  // The raw literal has static storage, so the view stays valid for the whole run. Every character
  // between the parentheses is sent: the text starts right after the opening one to avoid a blank
  // first line, and its last line keeps its line break.
  return R"(# The Varlink Service Interface is provided by every varlink service. It
# describes the service and the interfaces it implements.
interface org.varlink.service

# Get a list of all the interfaces a service provides and information
# about the implementation.
method GetInfo() -> (
  vendor: string,
  product: string,
  version: string,
  url: string,
  interfaces: []string
)

# Get the description of an interface that is implemented by this service.
method GetInterfaceDescription(interface: string) -> (description: string)

# The requested interface was not found.
error InterfaceNotFound (interface: string)

# The requested method was not found
error MethodNotFound (method: string)

# The interface defines the requested method, but the service does not
# implement it.
error MethodNotImplemented (method: string)

# One of the passed parameters is invalid.
error InvalidParameter (parameter: string)
)";
}

std::string_view serviceProgramVersion() {
  return programVersion;
}

}  // namespace vantorel::agent
