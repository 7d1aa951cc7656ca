/*
 * Ties a registration to an object's lifetime: the id and a weak reference to the unsubscribe
 * function move together, and reset() uses them at most once.
 */
#include "app/observers.hpp"

#include <utility>

namespace vantorel::app {

Subscription::Subscription(std::weak_ptr<std::function<void(std::uint64_t)>> unsubscribe,
                           std::uint64_t id)
    : unsubscribe_(std::move(unsubscribe)), id_(id) {}

Subscription::Subscription(Subscription&& other) noexcept
    : unsubscribe_(std::move(other.unsubscribe_)), id_(std::exchange(other.id_, 0)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // The registration held so far ends before the other one is taken over.
    reset();
    unsubscribe_ = std::move(other.unsubscribe_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Subscription::~Subscription() {
  reset();
}

void Subscription::reset() {
  // Id 0 means nothing is held; ObserverList numbers from 1. A failed lock means the list is gone.
  if (auto unsubscribe = unsubscribe_.lock(); unsubscribe && id_ != 0) {
    (*unsubscribe)(id_);
  }
  unsubscribe_.reset();
  id_ = 0;
}

}  // namespace vantorel::app
