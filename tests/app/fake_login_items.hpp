#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/login_item_service.hpp"

namespace vantorel::app::testing {

// A login-item service in memory whose answers wait until the test gives them, in the
// order asked. Registering succeeds by moving to `statusAfterRegister` unless
// `registerError` (as it was when asked) is set; the same for unregistering. A status
// answer tells `current` as it is when answered. Every request is logged.
class FakeLoginItems final : public LoginItemService {
 public:
  LoginItemStatus current = LoginItemStatus::notRegistered;
  LoginItemStatus statusAfterRegister = LoginItemStatus::enabled;
  LoginItemStatus statusAfterUnregister = LoginItemStatus::notRegistered;
  std::optional<std::string> registerError;
  std::optional<std::string> unregisterError;
  std::vector<std::string> calls;

  void status(StatusAnswer answer) override {
    calls.emplace_back("status");
    pending_.emplace_back([this, answer = std::move(answer)] { answer(current); });
  }
  void registerAgent(ChangeAnswer answer) override {
    calls.emplace_back("register");
    pending_.emplace_back([this, error = registerError, answer = std::move(answer)] {
      if (!error) {
        current = statusAfterRegister;
      }
      answer(error);
    });
  }
  void unregisterAgent(ChangeAnswer answer) override {
    calls.emplace_back("unregister");
    pending_.emplace_back([this, error = unregisterError, answer = std::move(answer)] {
      if (!error) {
        current = statusAfterUnregister;
      }
      answer(error);
    });
  }

  // Answers the oldest request; false when none waits.
  bool answerOne() {
    if (pending_.empty()) {
      return false;
    }
    auto answer = std::move(pending_.front());
    pending_.pop_front();
    answer();
    return true;
  }

  // Answers every request, also those the answers make; returns how many.
  std::size_t answerAll() {
    std::size_t count = 0;
    while (answerOne()) {
      ++count;
    }
    return count;
  }

  std::size_t waiting() const { return pending_.size(); }

  int count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) {
      n += c == call ? 1 : 0;
    }
    return n;
  }

 private:
  std::deque<std::function<void()>> pending_;
};

}  // namespace vantorel::app::testing
