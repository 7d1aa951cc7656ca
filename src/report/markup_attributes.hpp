#pragma once

#include <cstddef>
#include <string_view>

namespace vantorel::report {

// The number of attribute assignments in the markup of an XML text, counting no further
// than just past `limit`: the "=" signs inside tags and declarations that are not part
// of a quoted value. Comments, CDATA sections and processing instructions (the XML
// declaration among them) are skipped whole, and text between tags is not looked at.
// Malformed markup is counted as well as it can be; the XML parser refuses it anyway.
std::size_t countMarkupAttributes(std::string_view xml, std::size_t limit);

}  // namespace vantorel::report
