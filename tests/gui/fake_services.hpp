#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/login_item_service.hpp"
#include "app/main_executor.hpp"
#include "app/user_defaults.hpp"

namespace vantorel::gui_testing {

// A login-item service whose status and failures the test sets.
class FakeLoginItems final : public app::LoginItemService {
 public:
  app::LoginItemStatus currentStatus = app::LoginItemStatus::notRegistered;
  // When present, register (or unregister) fails with this text and changes nothing.
  std::optional<std::string> registerFailure;
  std::optional<std::string> unregisterFailure;
  std::vector<std::string> calls;

  app::LoginItemStatus status() override { return currentStatus; }
  std::optional<std::string> registerAgent() override {
    calls.emplace_back("register");
    if (registerFailure) {
      return registerFailure;
    }
    currentStatus = app::LoginItemStatus::enabled;
    return std::nullopt;
  }
  std::optional<std::string> unregisterAgent() override {
    calls.emplace_back("unregister");
    if (unregisterFailure) {
      return unregisterFailure;
    }
    currentStatus = app::LoginItemStatus::notRegistered;
    return std::nullopt;
  }
};

class MemoryDefaults final : public app::UserDefaults {
 public:
  std::map<std::string, bool, std::less<>> values;

  bool boolForKey(std::string_view key) override {
    const auto found = values.find(key);
    return found != values.end() && found->second;
  }
  std::optional<std::string> setBool(std::string_view key, bool value) override {
    values[std::string(key)] = value;
    return std::nullopt;
  }
  std::optional<std::string> stringForKey(std::string_view key) override {
    const auto found = texts.find(key);
    return found == texts.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<std::string> setString(std::string_view key, std::string_view value) override {
    texts[std::string(key)] = std::string(value);
    return std::nullopt;
  }
  std::map<std::string, std::string, std::less<>> texts;
};

// Background work that runs only when the test says so, on the test's thread.
class HeldSerialExecutor final : public app::SerialExecutor {
 public:
  void submit(std::function<void()> work) override { queue_.push_back(std::move(work)); }
  // Runs what is queued now; returns how many pieces ran.
  std::size_t runQueued() {
    std::deque<std::function<void()>> batch;
    batch.swap(queue_);
    for (auto& work : batch) {
      work();
    }
    return batch.size();
  }

 private:
  std::deque<std::function<void()>> queue_;
};

}  // namespace vantorel::gui_testing
