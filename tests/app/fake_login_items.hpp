#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/login_item_service.hpp"

namespace vantorel::app::testing {

// A login-item service in memory. Registering succeeds by moving to `statusAfterRegister`
// unless `registerError` is set; the same for unregistering. Every call is logged.
class FakeLoginItems final : public LoginItemService {
 public:
  LoginItemStatus current = LoginItemStatus::notRegistered;
  LoginItemStatus statusAfterRegister = LoginItemStatus::enabled;
  LoginItemStatus statusAfterUnregister = LoginItemStatus::notRegistered;
  std::optional<std::string> registerError;
  std::optional<std::string> unregisterError;
  std::vector<std::string> calls;

  LoginItemStatus status() override {
    calls.emplace_back("status");
    return current;
  }
  std::optional<std::string> registerAgent() override {
    calls.emplace_back("register");
    if (!registerError) {
      current = statusAfterRegister;
    }
    return registerError;
  }
  std::optional<std::string> unregisterAgent() override {
    calls.emplace_back("unregister");
    if (!unregisterError) {
      current = statusAfterUnregister;
    }
    return unregisterError;
  }

  int count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) {
      n += c == call ? 1 : 0;
    }
    return n;
  }
};

}  // namespace vantorel::app::testing
