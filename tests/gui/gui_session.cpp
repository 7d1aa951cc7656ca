/*
 * Keeps one process-wide reason for the session being unavailable: absent until set, replaced by a
 * later call, without locking.
 */
#include "gui_session.hpp"

namespace vantorel::gui_testing {

namespace {

std::optional<std::string>& reasonStore() {
  static std::optional<std::string> reason;
  return reason;
}

}  // namespace

void setSessionUnavailable(std::string reason) {
  reasonStore() = std::move(reason);
}

const std::optional<std::string>& sessionUnavailable() {
  return reasonStore();
}

}  // namespace vantorel::gui_testing
