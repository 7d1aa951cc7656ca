#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace vantorel::app {

// Keeps an observer registered for as long as it lives; destroying it (or calling
// reset) unregisters. Movable, not copyable. Outliving the observed object is fine.
class Subscription {
 public:
  Subscription() = default;
  Subscription(std::weak_ptr<std::function<void(std::uint64_t)>> unsubscribe, std::uint64_t id);
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();

  void reset();

 private:
  std::weak_ptr<std::function<void(std::uint64_t)>> unsubscribe_;
  std::uint64_t id_ = 0;
};

// A list of callbacks that hear about one kind of event. Single-threaded: subscribe,
// unsubscribe and notify all happen on the owner's thread. Callbacks may subscribe or
// unsubscribe while being notified; a callback removed during a notification is not called
// after its removal.
template <typename Event>
class ObserverList {
 public:
  ObserverList()
      : callbacks_(std::make_shared<Map>()),
        unsubscribe_(std::make_shared<std::function<void(std::uint64_t)>>(
            [callbacks = std::weak_ptr<Map>(callbacks_)](std::uint64_t id) {
              if (auto map = callbacks.lock()) {
                map->erase(id);
              }
            })) {}

  Subscription subscribe(std::function<void(const Event&)> callback) {
    const std::uint64_t id = ++lastId_;
    callbacks_->emplace(id, std::move(callback));
    return Subscription(unsubscribe_, id);
  }

  void notify(const Event& event) {
    // Walk by id so that callbacks may change the list while we go.
    std::uint64_t next = 0;
    for (;;) {
      auto it = callbacks_->upper_bound(next);
      if (it == callbacks_->end()) {
        return;
      }
      next = it->first;
      auto callback = it->second;  // a copy survives its own unsubscription
      callback(event);
    }
  }

 private:
  using Map = std::map<std::uint64_t, std::function<void(const Event&)>>;
  std::shared_ptr<Map> callbacks_;
  std::shared_ptr<std::function<void(std::uint64_t)>> unsubscribe_;
  std::uint64_t lastId_ = 0;
};

}  // namespace vantorel::app
