#include "agent/message_framer.hpp"

namespace vantorel::agent {

void MessageFramer::append(std::string_view bytes) {
  if (overflowed_) {
    return;
  }
  // Drop the consumed front before growing, so the buffer never holds more than one
  // limit's worth of unread messages plus the new piece.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string> MessageFramer::next() {
  if (overflowed_) {
    return std::nullopt;
  }
  const auto end = buffer_.find('\0', scanned_);
  if (end == std::string::npos) {
    scanned_ = buffer_.size();
    if (buffer_.size() - start_ > limit_) {
      overflowed_ = true;
      buffer_.clear();
      start_ = scanned_ = 0;
    }
    return std::nullopt;
  }
  if (end - start_ > limit_) {
    overflowed_ = true;
    buffer_.clear();
    start_ = scanned_ = 0;
    return std::nullopt;
  }
  std::string message = buffer_.substr(start_, end - start_);
  start_ = scanned_ = end + 1;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = scanned_ = 0;
  }
  return message;
}

}  // namespace vantorel::agent
