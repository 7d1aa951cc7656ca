/*
 * Turns the two socket activation variables into a descriptor count, accepting them only if both
 * parse in full and the pid is the caller's.
 */
#include "agent/listen_fds.hpp"

#include <charconv>
#include <limits>

namespace vantorel::agent {
namespace {

std::optional<long> decimal(std::optional<std::string_view> text) {
  if (!text || text->empty()) {
    return std::nullopt;
  }
  long value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  // from_chars stops at the first character that is no digit, so "3x" leaves stop before end and
  // is rejected.
  if (error != std::errc{} || stop != end || value < 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<int> listenFdCount(std::optional<std::string_view> listenPid,
                                 std::optional<std::string_view> listenFds, long self) {
  const auto pid = decimal(listenPid);
  const auto count = decimal(listenFds);
  // The upper bound keeps firstListenFd plus the count within int.
  if (!pid || *pid != self || !count || *count == 0 ||
      *count > std::numeric_limits<int>::max() - firstListenFd) {
    return std::nullopt;
  }
  return static_cast<int>(*count);
}

}  // namespace vantorel::agent
