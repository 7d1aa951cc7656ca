// A client process's /proc/<pid>/maps and status texts through their readers: the
// kernel writes them, but the paths in them are names the client chose.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/process_maps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);  // NOLINT
  if (const auto mappings = vantorel::agent::codeMappings(text)) {
    for (const auto& mapping : *mappings) {
      (void)mapping.kernelCode();
      (void)mapping.anonymous();
    }
  }
  (void)vantorel::agent::tracerPid(text);
  return 0;
}
